#pragma once
// What the datasets ask of a database engine: a result read forward once
// into a record store, statements that change data, write transactions and
// the few catalogue questions a table needs. The datasets know no engine;
// TAliasRegistry::Engine hands out the one an alias names.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/DBTypes.h"

class TRecordStore;

// A parameter of a statement, in the form the dataset holds it.
struct TDbValue {
    enum TKind : std::uint8_t { Null, Int, Float, Text, Blob };
    TKind kind = Null;
    std::int64_t i = 0;
    double f = 0;
    QByteArray bytes;  // UTF-8 for Text
    static TDbValue FromVariant(const QVariant& v);
};
using TDbValues = std::vector<TDbValue>;

// A name quoted as an SQL identifier; names come from the database's own
// schema, and quoting keeps those with dots or blanks ("parts.db") intact.
QString QuoteIdentifier(const QString& name);

// A declared column type ("VARCHAR(30)", "CURRENCY", "double precision")
// as a field type and size; both engines name their column types so.
void MapDeclaredTypeName(const QString& declared, TFieldType& type, int& size);

// A statement that gives the first `rows` rows of a SELECT in its own
// order: the statement as a subquery keeps its ORDER BY, and both engines
// sort only the top rows for the outer LIMIT. The closing parenthesis goes
// on a line of its own, after any trailing comment.
QString FirstRowsStatement(const QString& select, int rows);

// How a result column is read into its store column.
enum class TReadKind : std::uint8_t { Int, Bool, Float, Date, Text, Blob };
struct TReadStep {
    int result;  // column of the result
    int column;  // column of the store
    TReadKind kind;
};

// One result set of a prepared statement.
class TDbResult {
  public:
    virtual ~TDbResult() = default;
    // The statement changes nothing (checked before any row is read).
    virtual bool ReadsOnly() const = 0;
    virtual QStringList ColumnNames() const = 0;
    // Reads the first row; raises the engine's error. Called once, first.
    virtual void Start() = 0;
    // A column's field type and size, from its declared type or, without
    // one, from the first row's value.
    virtual void ColumnType(int column, TFieldType& type, int& size) const = 0;
    // Appends every row from the first one to the store as the plan says;
    // raises the engine's error. The rows read so far stay in the store.
    virtual void ReadRows(TRecordStore& store, const std::vector<TReadStep>& plan) = 0;
    // Every column's field type is known without reading a row.
    virtual bool TypesDeclared() const { return false; }
    // ReadRows keeps the count of rows read there now and then, for a reader
    // on another thread that shows its progress.
    virtual void CountRowsIn(std::atomic<int>* rows) { (void)rows; }
};

// An open connection of an alias.
class TDbEngine {
  public:
    virtual ~TDbEngine() = default;
    // Prepares one statement with its parameters (?1, ?2, ...); raises the
    // engine's message when the text does not compile or holds more than one.
    virtual std::unique_ptr<TDbResult> Prepare(const QString& sql, const TDbValues& params) = 0;
    // Runs a statement that returns no rows; the number of rows it changed.
    virtual int Execute(const QString& sql, const TDbValues& params) = 0;
    // A write transaction: Begin takes the write lock at once.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;

    // Catalogue: the stored name of a table or view named any case (a table
    // before a view); empty when there is none.
    virtual QString FindTable(const QString& name) = 0;
    // The columns in order and the primary key columns in key order.
    virtual void TableColumns(const QString& table, QStringList& columns, QStringList& keys) = 0;
    // The columns of an index of the table; false when the table has no such index.
    virtual bool IndexColumns(const QString& table, const QString& index, QStringList& columns) = 0;
    // The term that orders a table without a key as inserted ("rowid");
    // empty when the engine has none.
    virtual QString InsertionOrder() const = 0;

    // Reading in the background. A reader is another connection to the same
    // database, made on the user-interface thread and then used by one other
    // thread only; null when the engine has none (results are then read on
    // the caller's thread).
    virtual std::unique_ptr<TDbEngine> NewReader() { return nullptr; }
    // Stops what runs on this connection, from any thread: the reading raises.
    virtual void Interrupt() noexcept {}
    // The statement's first rows in its own order, at most `rows` of them
    // (an engine that can sort top-N gives them far sooner than the whole
    // result); null when the engine cannot limit the statement.
    virtual std::unique_ptr<TDbResult> PrepareFirstRows(const QString& sql, const TDbValues& params,
                                                        int rows) {
        (void)sql, (void)params, (void)rows;
        return nullptr;
    }
};
