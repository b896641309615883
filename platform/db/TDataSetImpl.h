#pragma once
// The inner state of a dataset, shared by the dataset and its fields.
#include <QMetaObject>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/DateTimeNumber.h"
#include "platform/db/FieldTypeTraits.h"
#include "platform/db/TBackgroundLoad.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"
#include "platform/db/TFilter.h"
#include "platform/db/TRecordStore.h"

// A value on its way into the store, already converted to the field's kind.
// Text is a view: the bytes must outlive the write (the store copies them).
struct TStoreValue {
    bool null = true;
    std::int64_t i = 0;
    double f = 0;
    std::string_view text;
    static TStoreValue Null() { return {}; }
    static TStoreValue Int(std::int64_t v) { return {false, v, 0, {}}; }
    static TStoreValue Float(double v) { return {false, 0, v, {}}; }
    static TStoreValue Text(std::string_view v) { return {false, 0, 0, v}; }
    static TStoreValue Text(const QByteArray& v) {
        return Text(std::string_view(v.constData(), static_cast<size_t>(v.size())));
    }
};

struct TDataSet::Impl {
    explicit Impl(TDataSet* owner) : q(owner) {}

    TDataSet* q;
    std::vector<std::unique_ptr<TField>> persistent;  // added by AddField
    std::vector<std::unique_ptr<TField>> defaults;    // made from the result's columns
    std::vector<TField*> fields;                      // the active field list
    std::uint64_t fieldListStamp = NewFieldListStamp();
    static std::uint64_t NewFieldListStamp() {
        static std::atomic<std::uint64_t> last{0};  // 0 is never handed out
        return ++last;
    }

    bool active = false;
    TDataSetState state = dsInactive;
    TRecordStore store;
    std::vector<std::int32_t> order;  // record ids in dataset order
    std::vector<std::int32_t> rows;   // the records passing the filter, when filterOn
    bool filterOn = false;

    QString filterText;
    bool filtered = false;
    std::unique_ptr<TFilterProgram> filter;

    int cur = -1;  // current row
    bool bof = true, eof = true;
    int scopeRow = -1;     // row of a TRowScope
    int calcRecord = -1;   // record whose calculated fields are being computed
    int forceRecord = -1;  // record read by filter and search loops
    bool readOld = false;  // the edited record's stored values, not the edit buffer
    int scratch = -1;      // edit buffer record
    int editRecord = -1;   // record being edited or inserted
    bool modified = false;
    bool initializing = false;  // new record set-up: no notifications
    int disableCount = 0;
    bool activeChangedWhileDisabled = false;
    std::vector<TDataSource*> sources;

    // Calculated and lookup values are computed on first read and kept.
    bool hasCalc = false;
    std::vector<std::uint64_t> calcValid;
    std::vector<QMetaObject::Connection> lookupConnections;

    // Record id to row and to position in `order`, rebuilt when stale.
    mutable std::vector<std::int32_t> rowOf;
    mutable std::vector<std::int32_t> posOf;
    mutable bool rowOfStale = true, posOfStale = true;
    // Entries read by look-ups answered without the maps since they went stale.
    mutable std::size_t rowScans = 0, posScans = 0;

    // Hash index for Lookup and Locate on one field, rebuilt when stale.
    // Keys are mostly small whole numbers: a multiply and a shift spread
    // them well and cost far less than hashing the bytes.
    struct TNumberHash {
        size_t operator()(double v) const {
            const std::uint64_t bits = v == 0 ? 0 : std::bit_cast<std::uint64_t>(v);  // -0 == 0
            const std::uint64_t h = bits * 0x9E3779B97F4A7C15u;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    struct TKeyIndex {
        bool numeric = true;
        std::unordered_map<double, std::int32_t, TNumberHash> numbers;
        std::unordered_map<std::string, std::int32_t> texts;
    };
    mutable std::unordered_map<TField*, TKeyIndex> keyIndexes;
    const TKeyIndex& KeyIndex(TField* f) const;

    // Lookup fields with one key read the lookup dataset's store directly.
    struct TLookupPlan {
        bool resolved = false;
        TField* key = nullptr;
        TField* lookupKey = nullptr;
        TField* lookupResult = nullptr;
        const TKeyIndex* index = nullptr;  // the lookup dataset's, while its generation holds
        std::uint64_t generation = 0;
        // By lookup record: the slot of its result text once stored in this
        // dataset's store, so every record showing it shares the one copy.
        std::vector<std::uint64_t> textAt;
        static constexpr std::uint64_t kNoText = ~std::uint64_t(0);
    };
    std::vector<TLookupPlan> lookupPlans;  // by field index
    bool FastLookup(TField* f, int rec);
    // FastLookup's steps: the field's plan with its index (null when the
    // lookup cannot go that way), the lookup record a record shows (-1:
    // none; reads only, any thread) and storing its result.
    TLookupPlan* FastLookupPlan(TField* f);
    int FastLookupRecord(const TField* f, const TLookupPlan& plan, int rec) const;
    void PutFastLookup(const TField* f, TLookupPlan& plan, int rec, int lrec);
    // Works out the calculated values of many records with the lookup
    // records found on several threads, when every calculated field is a
    // lookup FastLookup can do and no handler calculates; false (nothing
    // done) otherwise.
    bool FastLookupsInParallel(const std::vector<int>& records);

    // Constraint programs of fields, compiled on first use after an open.
    std::unordered_map<const TField*, std::unique_ptr<TFilterProgram>> constraints;

    // --- rows and records
    int RowCount() const { return static_cast<int>(filterOn ? rows.size() : order.size()); }
    int RowRecord(int row) const {
        return filterOn ? rows[static_cast<size_t>(row)] : order[static_cast<size_t>(row)];
    }
    int RowOfRecord(int rec) const;
    int PosOfRecord(int rec) const;
    void Changed() {
        rowOfStale = posOfStale = true;
        rowScans = posScans = 0;
        keyIndexes.clear();
        ++generation;
    }
    std::uint64_t generation = 0;  // counts changes of the records or rows
    bool Editing() const { return state == dsEdit || state == dsInsert; }

    // The record a field reads now; -1 when there is none. Browsing the
    // current record is the common case and stays inline.
    int ReadRecord(const TField* f) {
        if (state == dsBrowse && calcRecord < 0 && forceRecord < 0 && scopeRow < 0) {
            if (cur < 0)
                return load ? ReadRecordSlow(f) : -1;  // the first rows may be on their way
            const int rec = RowRecord(cur);
            if (f->FieldKind != fkData)
                EnsureCalc(rec);
            return rec;
        }
        return ReadRecordSlow(f);
    }
    int ReadRecordSlow(const TField* f);
    void EnsureCalc(int rec);
    void ComputeCalc(int rec);
    void InvalidateCalc();
    void GrowCalcValid();

    // Cached updates not applied yet, in the order of each record's first
    // change: the record, the kind of change and the record as read (a copy
    // kept in the store; -1 for an insert). Kept flat, with a position per
    // record, because a paste can cache millions of inserts.
    struct TCachedChange {
        int rec;
        TUpdateKind kind;
        int original;
    };
    TPodArray<TCachedChange> cachedOrder;
    TPodArray<int> cachedAt;  // by record: its place in cachedOrder, or -1
    void CacheChange(TUpdateKind kind, int rec);

    // --- changes
    void WriteValue(TField* f, const TStoreValue& v);
    void PutValue(const TField* f, int rec, const TStoreValue& v);
    void CheckConstraint(TField* f);
    void ClearRecord(int rec);
    void ApplyDefaults();

    // --- filter and search
    void BindProgram(TFilterProgram& program, const TField* self = nullptr);
    void RebuildRows();
    int FindRow(const QList<TField*>& keys, const QVariantList& values, TLocateOptions options);
    // The row of "F1;F2" = values; a count that does not match raises when
    // strict, else finds nothing.
    int FindKeys(const QString& keyFields, const QVariant& keyValues, TLocateOptions options,
                 bool strict);
    bool ValueMatches(TField* f, int rec, const QVariant& key, TLocateOptions options);

    // --- notifications
    void NotifyActiveChanged();
    void NotifyDataSetChanged();
    void NotifyScrolled(int distance);
    void NotifyRecordChanged(TField* f);
    void NotifyEditingChanged();
    void NotifyUpdateData();

    void CheckActive() const;
    void CheckModifiable();
    // A record for Insert and Append, once the dataset may take one.
    int AddNewRecord();
    void ResetRecords();
    void SetCursor(int row);
    // The cursor on the row (clamped), with Bof and Eof as a move there leaves them.
    void PlaceCursor(int row);
    // After the filter changed: the rows again, the cursor on the first.
    void RefilterFromTop();

    // --- a result read in the background (TDataSetLoad.cpp). Until the
    // whole result is in, the records are its first rows, or none yet;
    // whatever needs more waits for them.
    std::unique_ptr<TBackgroundLoad> load;
    bool openInBackground = false;  // Open's reading may go to the background
    enum class TAnnounce : std::uint8_t { None, FirstRows, All };
    TAnnounce announce = TAnnounce::None;  // records taken, not yet told
    // Starts the reading; false when it cannot run in the background.
    bool StartLoad(TDbEngine& engine, const QString& sql, const TDbValues& params,
                   const QStringList& names, const std::vector<TReadStep>& plan);
    void TakeLoaded();
    void AdoptStore(TRecordStore&& loaded, bool whole);
    void AnnounceLoad();
    // At least n rows, or every row the result has.
    void NeedRows(long long n);
    // Until the first rows are in, nobody can tell whether there are any.
    void NeedFirstRows() {
        if (load && RowCount() == 0)
            NeedRows(1);
    }
    void NeedAll() {
        if (load)
            NeedRows(std::numeric_limits<int>::max());
    }
    void StopLoad() {
        load.reset();
        announce = TAnnounce::None;
    }
};
