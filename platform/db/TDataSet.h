#pragma once
// A dataset holds the records of a table or query in memory after opening
// (one forward pass over the result), so bookmarks, filters, cached updates,
// sums and record numbers are exact and fast. Records are addressed in two
// ways: by bookmark (stable while the dataset is open) and by row, the
// 0-based position among the records that pass the filter.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/DBTypes.h"
#include "platform/db/TField.h"

class TDataSource;
class TRecordStore;
class TDbEngine;
class TDbResult;
struct TDbValue;
using TDbValues = std::vector<TDbValue>;

class TDataSet : public QObject {
    Q_OBJECT
  public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    QString DatabaseName = "DEMODATA";

    // Persistent field definitions, added before the first Open, in
    // field-list order. Without them the fields are the result's columns.
    TField* AddField(std::unique_ptr<TField> field);
    template <class F, class... A>
    F* Add(A&&... args) {
        return static_cast<F*>(AddField(std::make_unique<F>(std::forward<A>(args)...)));
    }

    // Opening and closing
    void Open();
    void Close();
    bool Active() const;
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const;

    // Fields
    int FieldCount() const;
    TField* Fields(int index) const;
    TField* FindField(const QString& fieldName) const;    // case-insensitive; null when absent
    TField* FieldByName(const QString& fieldName) const;  // raises "Field 'X' not found"
    // Changes whenever the field list may have changed (a field added, the
    // dataset opened, reloaded or closed) and is never the same for two
    // datasets: a field found by name stays valid while the stamp does.
    std::uint64_t FieldListStamp() const;

    // Navigation over the filtered records
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);  // returns the distance moved
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const;  // 1-based position of the current (or drawn) record; 0 when none
    void SetRecNo(int recNo);

    // Bookmarks
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark);         // raises when the record is gone or filtered out
    bool BookmarkValid(TBookmark bookmark) const;  // the record exists and passes the filter
    // <0, 0, >0 by the records' order in the dataset.
    int CompareBookmarks(TBookmark a, TBookmark b) const;

    // Row access without moving the cursor, for painting and sums.
    int CurrentRow() const;  // -1 when empty or inactive
    TBookmark BookmarkAt(int row) const;
    int RowOf(TBookmark bookmark) const;  // -1 when not in the filtered records
    // For readers on other threads (an export making its rows in pieces):
    // the store records of rows first .. first + count - 1 (as many as there
    // are), for the fields' ...At readers; with calculated, each record's
    // calculated and lookup values are worked out as well. Waits for a result
    // still loading. While such readers run, nothing may change the dataset.
    std::vector<int> PrepareRowsForReading(int firstRow, int count, bool calculated);
    // Whether anything besides the dataset's controls sees the cursor move
    // (AfterScroll has a receiver).
    bool ScrollObserved() const;
    // While a scope lives, the fields read the given row instead of the
    // current record; nothing is notified and the cursor does not move.
    class TRowScope {
      public:
        TRowScope(TDataSet* dataSet, int row);
        ~TRowScope();
        TRowScope(const TRowScope&) = delete;
        TRowScope& operator=(const TRowScope&) = delete;

      private:
        TDataSet* dataSet_;
        int saved_;
    };

    // Editing
    bool CanModify() const;
    void Edit();
    void Insert();  // a new record before the current one
    void Append();  // a new record at the end
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void CheckBrowseMode();  // posts an edit in progress
    bool Modified() const;
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = 0);
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues,
                    const QString& resultFields);

    // Control updates
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;
    // Keeps the controls of a dataset (none: nothing) from updating while
    // the scope lives. The controls wake up at its end; an error they raise
    // then is reported, unless the scope ends by another error, which stays
    // the one to see.
    class TControlsDisabled {
      public:
        explicit TControlsDisabled(TDataSet* dataSet);
        ~TControlsDisabled() noexcept(false);
        TControlsDisabled(const TControlsDisabled&) = delete;
        TControlsDisabled& operator=(const TControlsDisabled&) = delete;

      private:
        TDataSet* dataSet_;
        int unwinding_;
    };

    // Filtering: the filter language of field names, numbers, quoted
    // strings, comparisons, And, Or, Not, parentheses and IS NULL. A text the
    // parser rejects raises EDatabaseError and the previous filter stays.
    QString Filter() const;
    void SetFilter(const QString& text);
    bool Filtered() const;
    void SetFiltered(bool filtered);

    // Cached updates: posted changes stay in memory until Close, or until
    // ApplyUpdates writes them all in one transaction (each with the check
    // that nobody changed the record meanwhile). When one fails, nothing is
    // written and the cache stays as it was.
    bool CachedUpdates = false;
    void ApplyUpdates();
    bool UpdatesPending() const;
    bool ReadOnly = false;
    bool AutoCalcFields = true;
    std::function<void(TDataSet*)> OnCalcFields;
    std::function<void(TDataSet*, TUpdateKind, TUpdateAction&)> OnUpdateRecord;

    // Data sources that show this dataset (maintained by TDataSource).
    const std::vector<TDataSource*>& DataSources() const;

    // Bytes held for the records (storage, record order and filter index).
    std::size_t RecordMemoryBytes() const;

    // A large result is read in the background after Open: its first rows
    // come soon, the rest follows. Until then every operation that needs
    // more records than are in (Last, RecordCount, Locate, a filter, an
    // edit, moving past the rows in) waits for them.
    bool Loading() const;
    // The rows readable now without waiting; RecordCount once loaded.
    int RowsReady() const;
    // While one lives, Open returns before the first rows are in: a program
    // opening its datasets at start builds its windows meanwhile. Whatever
    // needs a row still waits for it.
    class TOpenWithoutWaiting {
      public:
        TOpenWithoutWaiting() { ++scopes_; }
        ~TOpenWithoutWaiting() { --scopes_; }
        TOpenWithoutWaiting(const TOpenWithoutWaiting&) = delete;
        TOpenWithoutWaiting& operator=(const TOpenWithoutWaiting&) = delete;
        static bool Active() { return scopes_ > 0; }

      private:
        static inline int scopes_ = 0;  // the user-interface thread's only
    };
    // Runs while an operation waits for a result being read: every 50 ms
    // with the rows read so far, and once with finished set at the end.
    static std::function<void(TDataSet*, int rowsRead, bool finished)> OnLoadWait;

  signals:
    // For observers that keep aggregates (the grid's sum list). Row numbers
    // are those of the filtered records at the time of the signal.
    void AfterOpen();
    void BeforeClose();
    void AfterClose();
    void AfterScroll();
    void FilterChanged();            // the set of filtered records was rebuilt
    void BeforeEditValues(int row);  // values of the record about to change, readable
    void AfterPostValues(int row);   // the posted record's new values, readable
    void BeforeDeleteRecord(int row);
    void AfterDeleteRecord();
    void AfterCancelInsert();
    void AfterRefresh();  // also when a result read in the background is complete

  protected:
    // Descendants produce the result: they hand their statement to
    // LoadResult, which reads every row once (in the background on Open).
    virtual void OpenCursor() = 0;
    // Writes a posted change to the database, inside the transaction of
    // WriteChanges. oldRecord holds the values as read, newRecord the new
    // ones; -1 where there is none. Raises the engine's error, or when the
    // record no longer holds what was read; nothing is kept then.
    virtual void WriteChange(TDbEngine& db, TUpdateKind kind, int oldRecord, int newRecord);
    // Runs writes in one transaction of the dataset's database: all or none.
    void WriteChanges(const std::function<void(TDbEngine&)>& write);
    // Whether posted changes can be kept at all (in the cache or the database).
    virtual bool CanWrite() const;
    // Called for a new record after the default values are set.
    virtual void InitNewRecord() {}
    TRecordStore& Store();
    void LoadResult(TDbEngine& engine, const QString& sql, const TDbValues& params);
    // Runs OpenCursor again while open (a detail following its master).
    void ReloadRecords();
    // A record's value of a field as a statement parameter.
    TDbValue StoredValue(const TField* field, int record) const;
    // Sets a field of the new record without marking it modified.
    void SetInitialValue(TField* field, const QVariant& value);

  private:
    void BeginNewRecord(int record, bool atEnd);

    friend class TField;
    friend class TDataSource;
    struct Impl;
    std::unique_ptr<Impl> d;
};
