// Searching a dataset by key: Locate, Lookup, their hash index over one
// field, and lookup fields that read the lookup dataset's store directly.
#include <QScopedValueRollback>
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/core/Exceptions.h"
#include "platform/core/TryStartThread.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TDataSetImpl.h"

// Tests one record against one key value. The guard points forceRecord at rec, so the field's own
// readers return that record's values without moving the cursor, and puts the old value back on
// every way out.
bool TDataSet::Impl::ValueMatches(TField* f, int rec, const QVariant& key, TLocateOptions options) {
    const QScopedValueRollback<int> restore(forceRecord, rec);
    // A null key finds null fields. An empty string counts as null too, except for text fields,
    // where it goes on to be compared as text.
    if (key.isNull() || (key.typeId() == QMetaType::QString && key.toString().isEmpty() &&
                         StoreKindOf(f->DataType()) != TStoreKind::Text))
        return f->IsNull();
    if (f->IsNull())
        return false;
    // Case-insensitive and partial matching work on text, so either option makes even a number
    // compare by its displayed form: with loPartialKey, the key 12 matches a field showing 123.
    const bool textual = StoreKindOf(f->DataType()) == TStoreKind::Text ||
                         (options & (loCaseInsensitive | loPartialKey));
    if (textual) {
        QString have = f->AsString();
        QString want = key.toString();
        if (key.typeId() == QMetaType::Bool)
            want = key.toBool() ? "True" : "False";
        Qt::CaseSensitivity cs =
            options & loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options & loPartialKey ? have.startsWith(want, cs) : have.compare(want, cs) == 0;
    }
    double want;
    if (IsDateType(f->DataType())) {
        if (key.typeId() == QMetaType::QDateTime || key.typeId() == QMetaType::QDate)
            want = DateTimeToNumber(key.toDateTime());
        else if (!ParseDateTimeText(key.toString(), want))
            want = key.toDouble();
    } else if (key.typeId() == QMetaType::QString) {
        // Surrounding blanks are ignored, so " 42 " matches 42. Text that is no number matches no
        // numeric field.
        bool ok = false;
        want = key.toString().trimmed().toDouble(&ok);
        if (!ok) {
            if (f->DataType() == ftBoolean)
                want = key.toString().compare("True", Qt::CaseInsensitive) == 0 ? 1 : 0;
            else
                return false;
        }
    } else {
        want = key.toDouble();
    }
    return f->AsFloat() == want;
}

// Maps each key value of a field to a row, not a record id, so an entry is good only while the
// filtered rows stay as they are; Changed() drops all indexes for that reason. The returned
// reference stays usable until then, even when indexes for other fields are added.
const TDataSet::Impl::TKeyIndex& TDataSet::Impl::KeyIndex(TField* f) const {
    // An index over part of the records would miss keys.
    const_cast<Impl*>(this)->NeedAll();
    auto it = keyIndexes.find(f);
    if (it != keyIndexes.end())
        return it->second;
    TKeyIndex idx;
    idx.numeric = StoreKindOf(f->DataType()) != TStoreKind::Text;
    const int c = f->column_;
    // Walking from the last row to the first lets the lowest row win for duplicate keys: if rows 2
    // and 5 both hold 7, row 5 is entered first and then overwritten by 2. That is the row a scan
    // from the top would find. Null keys get no entry.
    for (int r = RowCount() - 1; r >= 0; --r) {
        int rec = RowRecord(r);
        if (store.IsNull(c, rec))
            continue;
        if (!idx.numeric)
            idx.texts[std::string(store.Text(c, rec))] = r;
        else
            idx.numbers[store.Kind(c) == TStoreKind::Int ? static_cast<double>(store.Int(c, rec))
                                                         : store.Float(c, rec)] = r;
    }
    return keyIndexes.emplace(f, std::move(idx)).first->second;
}

// Resolves the field names once per plan and refreshes the index when the lookup dataset has
// changed. May build an index and resize lookupPlans, so it must run on one thread, before any
// parallel search starts.
TDataSet::Impl::TLookupPlan* TDataSet::Impl::FastLookupPlan(TField* f) {
    // Sized for all fields at once, so pointers returned for earlier fields stay valid while the
    // plans of the others are fetched.
    if (lookupPlans.size() < fields.size())
        lookupPlans.resize(fields.size());
    TLookupPlan& plan = lookupPlans[static_cast<size_t>(f->index_)];
    Impl* l = f->LookupDataSet->d.get();
    if (!plan.resolved) {
        plan = TLookupPlan{};
        plan.resolved = true;
        if (!f->KeyFields.contains(';') && !f->LookupKeyFields.contains(';') &&
            !f->LookupResultField.contains(';')) {
            plan.key = q->FindField(f->KeyFields.trimmed());
            plan.lookupKey = f->LookupDataSet->FindField(f->LookupKeyFields.trimmed());
            plan.lookupResult = f->LookupDataSet->FindField(f->LookupResultField.trimmed());
        }
        // Both keys must be text or both non-text, because an index holds only one of the two;
        // whole and floating numbers may mix, since both are looked up as double. The result kinds
        // must be the same, because PutFastLookup picks the setter by the lookup column's kind and
        // writes to this field's column.
        bool usable = plan.key && plan.lookupKey && plan.lookupResult &&
                      plan.key->FieldKind == fkData && plan.lookupKey->FieldKind == fkData &&
                      plan.lookupResult->FieldKind == fkData &&
                      (StoreKindOf(plan.key->DataType()) == TStoreKind::Text) ==
                          (StoreKindOf(plan.lookupKey->DataType()) == TStoreKind::Text) &&
                      StoreKindOf(plan.lookupResult->DataType()) == StoreKindOf(f->DataType());
        // A null key in a resolved plan records that the fast way is impossible, so later calls
        // return at once without searching for the names again.
        if (!usable)
            plan.key = nullptr;
    }
    if (!plan.key)
        return nullptr;
    // A different generation means rows or records changed and the old index pointer may dangle,
    // so it must not be used before this test. The generation is noted after KeyIndex returns,
    // because KeyIndex may first wait for the remaining records.
    if (!plan.index || plan.generation != l->generation) {
        plan.index = &l->KeyIndex(plan.lookupKey);
        plan.generation = l->generation;
        plan.textAt.clear();  // the lookup records may hold other values now
    }
    return &plan;
}

// Goes from the record's key through the index to a row of the lookup dataset, then to its record
// id. Only rows passing the lookup dataset's filter can be found.
int TDataSet::Impl::FastLookupRecord(const TField* f, const TLookupPlan& plan, int rec) const {
    const int kc = plan.key->column_;
    if (store.IsNull(kc, rec))
        return -1;
    const TKeyIndex& idx = *plan.index;
    int row;
    if (idx.numeric) {
        double v = store.Kind(kc) == TStoreKind::Int ? static_cast<double>(store.Int(kc, rec))
                                                     : store.Float(kc, rec);
        auto hit = idx.numbers.find(v);
        row = hit == idx.numbers.end() ? -1 : hit->second;
    } else {
        auto hit = idx.texts.find(std::string(store.Text(kc, rec)));
        row = hit == idx.texts.end() ? -1 : hit->second;
    }
    if (row < 0)
        return -1;
    const Impl* l = f->LookupDataSet->d.get();
    const int lrec = l->RowRecord(row);
    // A null result is reported like a missing key, so callers have a single case in which there
    // is nothing to store.
    return l->store.IsNull(plan.lookupResult->column_, lrec) ? -1 : lrec;
}

// Copies the result into this dataset's own store. Needs an lrec from FastLookupRecord that is not
// -1, and must not run on several threads, since it writes both the store and the plan.
void TDataSet::Impl::PutFastLookup(const TField* f, TLookupPlan& plan, int rec, int lrec) {
    const Impl* l = f->LookupDataSet->d.get();
    const int rc = plan.lookupResult->column_;
    switch (l->store.Kind(rc)) {
        case TStoreKind::Int:
            store.SetInt(f->column_, rec, l->store.Int(rc, lrec));
            break;
        case TStoreKind::Float:
            store.SetFloat(f->column_, rec, l->store.Float(rc, lrec));
            break;
        case TStoreKind::Text: {
            // Many records show the same few texts; strings never change in
            // place, so their cells can point at one copy.
            if (plan.textAt.size() <= static_cast<size_t>(lrec))
                plan.textAt.resize(static_cast<size_t>(l->store.RecordCount()),
                                   TLookupPlan::kNoText);
            // The first record to show a lookup text stores it and notes its slot; the following
            // ones only point their cell there. A thousand orders of one customer thus keep one
            // copy of the name.
            std::uint64_t& at = plan.textAt[static_cast<size_t>(lrec)];
            if (at != TLookupPlan::kNoText) {
                store.SetCell(f->column_, rec, {at, false});
                break;
            }
            // Also from this store's own buffer (a lookup into the same dataset).
            store.SetText(f->column_, rec, l->store.Text(rc, lrec));
            at = store.Cell(f->column_, rec).slot;
            break;
        }
    }
}

// True means the lookup was dealt with, not that a value was found: without a match the cell is
// left untouched. False asks the caller to go another way.
bool TDataSet::Impl::FastLookup(TField* f, int rec) {
    TLookupPlan* plan = FastLookupPlan(f);
    if (!plan)
        return false;
    const int lrec = FastLookupRecord(f, *plan, rec);
    if (lrec >= 0)
        PutFastLookup(f, *plan, rec, lrec);
    return true;
}

bool TDataSet::Impl::FastLookupsInParallel(const std::vector<int>& records) {
    // Worth the threads only for many records, and only when every
    // calculated value is a lookup found through an index, with no handler
    // to run: finding the lookup records then reads and changes nothing, and
    // only storing the results (here, in the records' order) writes.
    constexpr std::size_t ParallelMin = 16384;
    if (records.size() < ParallelMin || q->OnCalcFields)
        return false;
    std::vector<std::pair<TField*, TLookupPlan*>> lookups;
    // All plans and indexes are made here, on the calling thread, so the helpers later only read
    // them. A single calculated field that does not fit sends the whole batch back before any
    // value is stored.
    for (TField* f : fields) {
        if (f->FieldKind == fkData)
            continue;
        if (f->FieldKind != fkLookup || !f->LookupDataSet)
            return false;
        // An inactive lookup dataset leaves the value null.
        TLookupPlan* plan = f->LookupDataSet->Active() ? FastLookupPlan(f) : nullptr;
        if (f->LookupDataSet->Active() && !plan)
            return false;
        lookups.push_back({f, plan});
    }
    GrowCalcValid();
    std::vector<int> todo;
    todo.reserve(records.size());
    // Skips records whose values are already worked out. The flags are packed 64 to a word: record
    // 200 is bit 8 of word 3.
    for (const int rec : records)
        if (!((calcValid[static_cast<size_t>(rec) >> 6] >> (rec & 63)) & 1))
            todo.push_back(rec);
    // By record of todo and lookup: the lookup record, -1 for none.
    const std::size_t n = lookups.size();
    std::vector<int> found(todo.size() * n);
    std::atomic<bool> failed{false};  // a text key found no memory
    const auto find = [&](std::size_t from, std::size_t to) {
        try {
            for (std::size_t i = from; i < to; ++i)
                for (std::size_t k = 0; k < n; ++k)
                    found[i * n + k] =
                        lookups[k].second
                            ? FastLookupRecord(lookups[k].first, *lookups[k].second, todo[i])
                            : -1;
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it becomes a flag
            // that is read after the joins.
            failed = true;
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; the lower bound keeps the
    // division below valid.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // Rounded up so the parts cover everything. With 10 records and 8 threads a part is 2, and the
    // loop stops after five parts because 5 * 2 reaches the end.
    const std::size_t part = (todo.size() + threads - 1) / threads;
    {
        std::vector<std::thread> helpers;
        // With the room reserved, push_back cannot fail while helper holds a running thread, whose
        // destruction would end the program.
        helpers.reserve(threads);
        std::size_t started = 1;  // parts: the first is this thread's
        for (; started < threads && started * part < todo.size(); ++started) {
            const std::size_t from = started * part;
            std::thread helper;
            // No more threads: the parts left are done here.
            if (!TryStartThread(helper, [&find, from, part, &todo] {
                    find(from, std::min(todo.size(), from + part));
                }))
                break;
            helpers.push_back(std::move(helper));
        }
        find(0, std::min(todo.size(), part));
        // Does the parts for which no thread could be started; when all were started the range is
        // empty.
        find(std::min(todo.size(), started * part), todo.size());
        for (std::thread& helper : helpers)
            helper.join();
    }
    // Nothing is stored yet: the usual way then does it all.
    if (failed)
        return false;
    // From here on a single thread writes, after all helpers have been joined.
    for (std::size_t i = 0; i < todo.size(); ++i) {
        const int rec = todo[i];
        calcValid[static_cast<size_t>(rec) >> 6] |= std::uint64_t(1) << (rec & 63);
        // Storing a value sets the whole cell: only a value not found is
        // made null.
        for (std::size_t k = 0; k < n; ++k) {
            if (found[i * n + k] >= 0)
                PutFastLookup(lookups[k].first, *lookups[k].second, rec, found[i * n + k]);
            else
                store.SetNull(lookups[k].first->column_, rec);
        }
    }
    return true;
}

// Returns the first matching row, or -1. Expects as many values as keys, which FindKeys checks.
int TDataSet::Impl::FindRow(const QList<TField*>& keys, const QVariantList& values,
                            TLocateOptions options) {
    const int n = RowCount();
    // A null key must take the scan, because the index leaves out null values. So must calculated
    // and lookup fields, whose values may not be in the store until they are first read.
    if (keys.size() == 1 && options == 0 && keys[0]->FieldKind == fkData && !values[0].isNull()) {
        // One exact key: a hash index over the filtered rows.
        TField* f = keys[0];
        const TKeyIndex& idx = KeyIndex(f);
        if (!idx.numeric) {
            // Exact and case-sensitive; the case-insensitive option never gets here.
            auto hit = idx.texts.find(values[0].toString().toStdString());
            return hit == idx.texts.end() ? -1 : hit->second;
        }
        double want;
        const QVariant& key = values[0];
        // The index holds dates as numbers, so a date key is converted to the same form before the
        // search.
        if (IsDateType(f->DataType()) &&
            (key.typeId() == QMetaType::QDateTime || key.typeId() == QMetaType::QDate)) {
            want = DateTimeToNumber(key.toDateTime());
        } else if (IsDateType(f->DataType()) && key.typeId() == QMetaType::QString) {
            if (!ParseDateTimeText(key.toString(), want))
                return -1;
        } else if (key.typeId() == QMetaType::QString) {
            bool ok = false;
            want = key.toString().trimmed().toDouble(&ok);
            if (!ok)
                return -1;
        } else if (key.typeId() == QMetaType::Bool) {
            want = key.toBool() ? 1 : 0;
        } else {
            bool ok = false;
            want = key.toDouble(&ok);
            if (!ok)
                return -1;
        }
        auto hit = idx.numbers.find(want);
        return hit == idx.numbers.end() ? -1 : hit->second;
    }
    // Otherwise every row is tried in turn, reading each field through ValueMatches and stopping
    // at the first key that differs. Locate and Lookup load the whole result beforehand, so n
    // covers all rows.
    for (int r = 0; r < n; ++r) {
        int rec = RowRecord(r);
        bool all = true;
        for (qsizetype k = 0; k < keys.size() && all; ++k)
            all = ValueMatches(keys[k], rec, values[k], options);
        if (all)
            return r;
    }
    return -1;
}

// --- searching

int TDataSet::Impl::FindKeys(const QString& keyFields, const QVariant& keyValues,
                             TLocateOptions options, bool strict) {
    QList<TField*> keys;
    // An unknown field name raises here even when strict is false; strict governs only the number
    // of values.
    for (const QString& k : keyFields.split(';', Qt::SkipEmptyParts))
        keys << q->FieldByName(k.trimmed());
    // A single key takes its value as it is, while several need a list: "A;B" goes with a list of
    // two values. A plain value given for two keys becomes an empty list and fails the count
    // below.
    const QVariantList values = keys.size() == 1 ? QVariantList{keyValues} : keyValues.toList();
    if (keys.isEmpty() || values.size() != keys.size()) {
        if (strict)
            throw EDatabaseError(
                QString("%1: Locate needs one value per key field").arg(q->Name()));
        return -1;
    }
    return FindRow(keys, values, options);
}

// Moves the cursor to the first match. When nothing matches the cursor stays where it was, though
// an edit in progress has already been posted.
bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
    d->CheckActive();
    // Posting comes before the search because it can change the rows, and a row number found
    // earlier could then be wrong.
    CheckBrowseMode();
    d->NeedAll();
    const int row = d->FindKeys(keyFields, keyValues, options, true);
    if (row < 0)
        return false;
    // The old row is kept to tell the controls the signed distance: from row 10 to row 4 it is -6.
    int old = d->cur;
    d->cur = row;
    // A found record clears both flags, even when it is the first or last row.
    d->bof = d->eof = false;
    d->NotifyScrolled(row - old);
    emit AfterScroll();
    return true;
}

// Reads values from the first matching record without moving the cursor or notifying anyone. An
// inactive dataset or a missing key gives an invalid QVariant.
QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues,
                          const QString& resultFields) {
    if (!d->active)
        return {};
    d->NeedAll();
    const int row = d->FindKeys(keyFields, keyValues, 0, false);
    if (row < 0)
        return {};
    QStringList results = resultFields.split(';', Qt::SkipEmptyParts);
    // The fields read the found record until the function returns, also when FieldByName raises
    // for an unknown result field.
    const QScopedValueRollback<int> restore(d->forceRecord, d->RowRecord(row));
    if (results.size() == 1)
        return FieldByName(results[0].trimmed())->AsVariant();
    // Several result fields come back as a list in the order they were named.
    QVariantList out;
    for (const QString& r : results)
        out << FieldByName(r.trimmed())->AsVariant();
    return out;
}
