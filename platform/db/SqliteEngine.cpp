/*
 * Runs SQL on a SQLite handle and copies the rows into a record store through the engine interface
 * the datasets use. A query is compiled and bound by Prepare. Start then steps to the first row,
 * ColumnType may look at that row's values, and ReadRows stores it and steps through the rest, so
 * the calls must come in that order. Statements without a result go through Execute, which runs
 * them to the end at once. Results borrow the engine's handle, so it has to stay open while they
 * are in use. A failed compile or step becomes an EDatabaseError carrying SQLite's message.
 */
#include "platform/db/SqliteEngine.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/Exceptions.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/TRecordStore.h"

namespace {

// The message is copied first, because the next call on the same connection may replace it. The
// mask strips an extended code to its primary one: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
// SQLITE_BUSY.
[[noreturn]] void RaiseEngineError(sqlite3* db) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = sqlite3_errcode(db) & 0xff;
    // Another program holds the file past the wait: say so, the next try may pass.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw EDatabaseError(
            QString("The database is locked by another program; try again later (%1)")
                .arg(message));
    throw EDatabaseError(message);
}

// A prepared statement that finalizes itself.
class TStatement {
  public:
    // Raises the engine's message when the text does not compile. A text
    // with more than one statement is refused: only one would run.
    TStatement(sqlite3* db, const QString& sql) : db_(db) {
        // Must live until the end of the constructor: tail points into its bytes.
        QByteArray u = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &stmt_, &tail) !=
            SQLITE_OK)
            RaiseEngineError(db);
        // Empty text or a lone comment compiles without error but gives a null statement.
        if (!stmt_)
            throw EDatabaseError("The SQL text holds no statement");
        // SQLite compiles up to the first semicolon and leaves tail behind it. "SELECT 1; "
        // passes, while "SELECT 1; SELECT 2" stops at the second S. A comment after the semicolon
        // is refused too.
        for (; tail && *tail; ++tail)
            if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
                // The destructor does not run for a constructor that throws.
                sqlite3_finalize(stmt_);
                throw EDatabaseError("The SQL text holds more than one statement");
            }
    }
    // Parameters count from 1 in SQLite, so params[0] goes to ?1. Once the delegated constructor
    // has returned, the destructor does run if something here throws.
    TStatement(sqlite3* db, const QString& sql, const TDbValues& params) : TStatement(db, sql) {
        for (size_t i = 0; i < params.size(); ++i)
            Bind(static_cast<int>(i) + 1, params[i]);
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    sqlite3_stmt* Get() const { return stmt_; }
    void Bind(int index, const TDbValue& v) {
        switch (v.kind) {
            case TDbValue::Null:
                sqlite3_bind_null(stmt_, index);
                break;
            case TDbValue::Int:
                sqlite3_bind_int64(stmt_, index, v.i);
                break;
            case TDbValue::Float:
                sqlite3_bind_double(stmt_, index, v.f);
                break;
            case TDbValue::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes now. The statement may be stepped
                // long after the caller's values are gone.
                sqlite3_bind_text(stmt_, index, v.bytes.constData(),
                                  static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case TDbValue::Blob:
                sqlite3_bind_blob(stmt_, index, v.bytes.constData(),
                                  static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
        }
    }
    void BindText(int index, const QString& s) {
        QByteArray u = s.toUtf8();
        sqlite3_bind_text(stmt_, index, u.constData(), static_cast<int>(u.size()),
                          SQLITE_TRANSIENT);
    }
    // True when a row is ready to read, false when the statement has finished; anything else
    // raises.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            RaiseEngineError(db_);
        return rc == SQLITE_ROW;
    }
    // The bytes belong to SQLite and last only until the next step, hence the copy. NULL gives a
    // null QString.
    QString Text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
    }
    // Runs a statement that returns no rows; raises the engine's message.
    void Run() {
        // Rows that come anyway are dropped, but stepping goes on so that the statement completes.
        while (Step()) {
        }
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Maps a declared column type to a field type and size; without one, the
// first row's value decides.
void MapDeclaredType(const QString& declared, int valueType, TFieldType& type, int& size) {
    if (!declared.trimmed().isEmpty()) {
        MapDeclaredTypeName(declared, type, size);
        return;
    }
    size = 0;
    switch (valueType) {
        case SQLITE_INTEGER:
            type = ftLargeint;
            return;
        case SQLITE_FLOAT:
            type = ftFloat;
            return;
        case SQLITE_BLOB:
            type = ftBlob;
            return;
        // Text lands here, and so does NULL, which is also what ColumnType passes when the query
        // has no rows.
        default:
            type = ftString;
            size = 255;
            return;
    }
}

// One running query. rc_ holds the outcome of the last step and links Start, ColumnType and
// ReadRows: SQLITE_ROW means a row is waiting that has not been stored yet.
class TSqliteResult : public TDbResult {
  public:
    TSqliteResult(sqlite3* db, const QString& sql, const TDbValues& params)
        : db_(db), stmt_(db, sql, params) {}

    bool ReadsOnly() const override { return sqlite3_stmt_readonly(stmt_.Get()) != 0; }
    QStringList ColumnNames() const override {
        QStringList names;
        const int n = sqlite3_column_count(stmt_.Get());
        for (int c = 0; c < n; ++c)
            names << QString::fromUtf8(sqlite3_column_name(stmt_.Get(), c));
        return names;
    }
    void Start() override {
        rc_ = sqlite3_step(stmt_.Get());
        if (rc_ != SQLITE_ROW && rc_ != SQLITE_DONE)
            RaiseEngineError(db_);
    }
    void ColumnType(int column, TFieldType& type, int& size) const override {
        const char* decl = sqlite3_column_decltype(stmt_.Get(), column);
        MapDeclaredType(decl ? QString::fromUtf8(decl) : QString(),
                        rc_ == SQLITE_ROW ? sqlite3_column_type(stmt_.Get(), column) : SQLITE_NULL,
                        type, size);
    }
    void ReadRows(TRecordStore& st, const std::vector<TReadStep>& plan) override;
    // An expression has no declared type: "SELECT id, id + 1 FROM t" gives false because of its
    // second column, whose type then depends on the first row's value.
    bool TypesDeclared() const override {
        const int n = sqlite3_column_count(stmt_.Get());
        for (int c = 0; c < n; ++c)
            if (!sqlite3_column_decltype(stmt_.Get(), c))
                return false;
        return true;
    }
    void CountRowsIn(std::atomic<int>* rows) override { rowsRead_ = rows; }

  private:
    sqlite3* db_;
    TStatement stmt_;
    // Until Start has run there is no row, so ReadRows would add nothing.
    int rc_ = SQLITE_DONE;
    std::atomic<int>* rowsRead_ = nullptr;
};

void TSqliteResult::ReadRows(TRecordStore& st, const std::vector<TReadStep>& plan) {
    sqlite3_stmt* stmt = stmt_.Get();
    // Start has already fetched the first row; stepping before storing would lose it.
    int rc = rc_;
    // The plan as local bounds: the stores below cannot change them.
    const TReadStep* const steps = plan.data();
    const TReadStep* const stepsEnd = steps + plan.size();
    while (rc == SQLITE_ROW) {
        const int rec = st.AddRecord();
        for (const TReadStep* step = steps; step != stepsEnd; ++step) {
            const TReadStep& p = *step;
            const int t = sqlite3_column_type(stmt, p.result);
            // The cell stays as AddRecord left it.
            if (t == SQLITE_NULL)
                continue;
            switch (p.kind) {
                case TReadKind::Int:
                    // Rounds to the nearest integer, halves away from zero: 2.5 becomes 3, where
                    // sqlite3_column_int64 would cut it to 2.
                    if (t == SQLITE_FLOAT)
                        st.SetInt(p.column, rec,
                                  std::llround(sqlite3_column_double(stmt, p.result)));
                    else
                        st.SetInt(p.column, rec, sqlite3_column_int64(stmt, p.result));
                    break;
                case TReadKind::Bool:
                    if (t == SQLITE_TEXT) {
                        const char* s =
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, p.result));
                        // Clearing bit 0x20 turns 't' into 'T' and 'y' into 'Y'. It would also
                        // change '1', which is therefore compared unmasked. Only the first
                        // character counts, and an empty text is false.
                        char c0 = static_cast<char>(s[0] & ~0x20);
                        st.SetInt(p.column, rec, c0 == 'T' || c0 == 'Y' || s[0] == '1');
                    } else {
                        st.SetInt(p.column, rec, sqlite3_column_double(stmt, p.result) != 0);
                    }
                    break;
                case TReadKind::Float:
                    st.SetFloat(p.column, rec, sqlite3_column_double(stmt, p.result));
                    break;
                case TReadKind::Date:
                    if (t == SQLITE_TEXT) {
                        const char* s =
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, p.result));
                        double v;
                        // Text that does not parse as a date leaves the cell unset, like NULL.
                        if (ParseDateTimeText(
                                std::string_view(
                                    s, static_cast<size_t>(sqlite3_column_bytes(stmt, p.result))),
                                v))
                            st.SetFloat(p.column, rec, v);
                    } else {
                        st.SetFloat(p.column, rec, sqlite3_column_double(stmt, p.result));
                    }
                    break;
                case TReadKind::Text: {
                    // The text must be fetched before its byte count, since fetching may convert
                    // the value (a number, say) and so change its length.
                    const char* s =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, p.result));
                    st.SetText(p.column, rec, s,
                               static_cast<size_t>(sqlite3_column_bytes(stmt, p.result)));
                    break;
                }
                case TReadKind::Blob: {
                    // For a zero-length blob SQLite returns a null pointer, so SetText receives
                    // null with size 0.
                    const char* s = static_cast<const char*>(sqlite3_column_blob(stmt, p.result));
                    st.SetText(p.column, rec, s,
                               static_cast<size_t>(sqlite3_column_bytes(stmt, p.result)));
                    break;
                }
            }
        }
        // Reports at records 0, 4096, 8192 and so on, to keep the atomic store out of most rounds.
        // Relaxed order suits a progress figure only; it does not make the stored rows visible to
        // another thread.
        if (rowsRead_ && (rec & 4095) == 0)
            rowsRead_->store(rec, std::memory_order_relaxed);
        rc = sqlite3_step(stmt);
    }
    // Stored before the check for failure, so the count is exact even when the read breaks off.
    // Rows read until then remain in the store.
    if (rowsRead_)
        rowsRead_->store(st.RecordCount(), std::memory_order_relaxed);
    // Kept so that a second call finds no waiting row and does not store the last one again.
    rc_ = rc;
    if (rc != SQLITE_DONE)
        RaiseEngineError(db_);
}

// Works either on a borrowed handle or, for readers made by NewReader, on one it owns and closes.
class TSqliteEngine : public TDbEngine {
  public:
    explicit TSqliteEngine(sqlite3* db, bool owned = false) : db_(db), owned_(owned) {}
    ~TSqliteEngine() override {
        // With a statement still open, close_v2 puts off freeing the connection until that
        // statement is finalized.
        if (owned_)
            sqlite3_close_v2(db_);
    }
    TSqliteEngine(const TSqliteEngine&) = delete;
    TSqliteEngine& operator=(const TSqliteEngine&) = delete;

    std::unique_ptr<TDbResult> Prepare(const QString& sql, const TDbValues& params) override {
        return std::make_unique<TSqliteResult>(db_, sql, params);
    }
    int Execute(const QString& sql, const TDbValues& params) override {
        TStatement stmt(db_, sql, params);
        stmt.Run();
        // SQLite counts only INSERT, UPDATE and DELETE here; after any other statement the figure
        // is left over from an earlier one.
        return sqlite3_changes(db_);
    }
    // IMMEDIATE takes the write lock now, so a busy database is reported here rather than at the
    // first write inside the transaction.
    void Begin() override { TStatement(db_, "BEGIN IMMEDIATE").Run(); }
    void Commit() override { TStatement(db_, "COMMIT").Run(); }
    // Goes round TStatement, which throws: an exception leaving a noexcept function would end the
    // program.
    void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    // Gives the name in its stored spelling, or an empty string when nothing matches. lower()
    // folds ASCII letters only.
    QString FindTable(const QString& name) override {
        TStatement find(db_,
                        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND "
                        "lower(name) = lower(?1) ORDER BY type = 'view'");
        find.BindText(1, name);
        return find.Step() ? find.Text(0) : QString();
    }
    void TableColumns(const QString& table, QStringList& columns, QStringList& keys) override {
        TStatement info(db_, "PRAGMA table_info(" + QuoteIdentifier(table) + ")");
        std::vector<std::pair<int, QString>> pk;
        while (info.Step()) {
            QString name = info.Text(1);
            columns << name;
            // Field 5 is the column's place in the primary key, from 1, or 0 outside it. For
            // columns a, b with PRIMARY KEY (b, a), a has 2 and b has 1, so sorting yields the
            // keys b, a.
            int k = sqlite3_column_int(info.Get(), 5);
            if (k > 0)
                pk.emplace_back(k, name);
        }
        std::sort(pk.begin(), pk.end());
        for (auto& [k, name] : pk)
            keys << name;
    }
    // Returns false, with columns untouched, when the index does not exist or belongs to another
    // table.
    bool IndexColumns(const QString& table, const QString& index, QStringList& columns) override {
        TStatement find(db_,
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                        "lower(name) = lower(?1) AND lower(tbl_name) = lower(?2)");
        find.BindText(1, index);
        find.BindText(2, table);
        if (!find.Step())
            return false;
        TStatement info(db_, "PRAGMA index_info(" + QuoteIdentifier(find.Text(0)) + ")");
        // An indexed expression has no column name and adds a null string.
        while (info.Step())
            columns << info.Text(2);
        return true;
    }
    QString InsertionOrder() const override { return "rowid"; }

    std::unique_ptr<TDbEngine> NewReader() override {
        // A file of its own only: a temporary or in-memory database is this
        // connection's alone.
        const char* file = sqlite3_db_filename(db_, "main");
        if (!file || !*file)
            return nullptr;
        sqlite3* reader = nullptr;
        if (sqlite3_open_v2(file, &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            // A failed open usually still hands back a handle, which has to be closed; null is
            // accepted.
            sqlite3_close_v2(reader);
            return nullptr;
        }
        // A writer's commit holds the file briefly; wait for it as the
        // user-interface connection does.
        sqlite3_busy_timeout(reader, 5000);
        // From here the engine owns the handle and closes it on every way out.
        auto engine = std::make_unique<TSqliteEngine>(reader, true);
        // sqlite3_interrupt misses a statement that has not started yet;
        // the handler stops every step from the interrupt on.
        sqlite3_progress_handler(
            reader, 1000,
            [](void* flag) -> int {
                // Called about every 1000 virtual machine instructions; nonzero ends the step with
                // SQLITE_INTERRUPT, which is raised as an error. The flag's address holds because
                // the engine stays put on the heap when its unique_ptr moves.
                return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
            },
            &engine->interrupted_);
        return engine;
    }
    // May come from another thread than the one reading. The flag is not reset, so a reader stays
    // interrupted. An engine on a borrowed handle has no progress handler, and there only
    // sqlite3_interrupt acts.
    void Interrupt() noexcept override {
        interrupted_ = true;
        sqlite3_interrupt(db_);
    }
    std::unique_ptr<TDbResult> PrepareFirstRows(const QString& sql, const TDbValues& params,
                                                int rows) override {
        try {
            // Compiling happens here, so a syntax error also yields null and shows only when the
            // full statement is prepared.
            return std::make_unique<TSqliteResult>(db_, FirstRowsStatement(sql, rows), params);
        } catch (const EDatabaseError&) {
            return nullptr;  // not a plain SELECT: the whole result serves
        }
    }

  private:
    sqlite3* db_;
    bool owned_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace

// The caller keeps ownership of db and closes it after the engine and its results are gone.
std::unique_ptr<TDbEngine> NewSqliteEngine(sqlite3* db) {
    return std::make_unique<TSqliteEngine>(db);
}
