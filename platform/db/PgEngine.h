#pragma once
// The PostgreSQL engine behind the datasets, on libpq. Everything that
// differs from SQLite (parameter marks, the letter case of names, types,
// transactions, a connection that can be lost) is handled here.
#include <QHash>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/db/TDbEngine.h"

struct pg_conn;
struct pg_cancel;

// One connection to a server, kept by the alias registry for the run. A
// connection found lost is opened again by the next operation.
class TPgConnection {
  public:
    // Connects at once; raises EDatabaseError naming the alias.
    TPgConnection(QString alias, QString connectionString);
    ~TPgConnection();
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;

    // Another connection to the same server, for a reader on another thread:
    // it connects there, when first used, and starts out knowing the names
    // and types this one has read. libpq connections are not shared across
    // threads.
    std::unique_ptr<TPgConnection> NewReaderConnection() const;
    // Stops what runs on the connection, from any thread: the statement
    // under way is cancelled on the server and every later use raises.
    void Cancel() noexcept;
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // The live connection; reconnects when it was lost, raising when that
    // fails or the connection was cancelled.
    pg_conn* Get();
    // The connection as it is, for ending what is under way; may be broken.
    pg_conn* Raw() const { return conn_; }
    // Raises the error of a failed operation: the server's message, or that
    // the connection was lost (the next operation then reconnects).
    [[noreturn]] void Raise(const struct pg_result* result);
    const QString& Alias() const { return alias_; }

    // Names the database holds in mixed case (quoted when created), by their
    // lower-case form, so that unquoted names in a statement find them
    // whatever their case, as SQLite finds them.
    const QHash<QString, QString>& MixedCaseNames();
    // Names and types are read again after a statement that changed the schema.
    void SchemaChanged();
    // Declared column types by table oid and column number (domains keep
    // their own name, as a declared type does in SQLite).
    QHash<quint64, QString> declaredTypes;
    bool inTransaction = false;
    int cursors = 0;  // names each query's cursor

  private:
    TPgConnection() = default;
    void Connect();
    // A new connection, given up as soon as Cancel is called.
    void ConnectUnlessCancelled();
    QString alias_;
    QString connectionString_;
    pg_conn* conn_ = nullptr;
    bool namesLoaded_ = false;
    QHash<QString, QString> mixedCase_;
    std::mutex cancelMutex_;       // guards cancel_ against Cancel on another thread
    pg_cancel* cancel_ = nullptr;  // the running connection's cancel handle
    std::atomic<bool> cancelled_{false};
    bool reader_ = false;  // connects without blocking, so that Cancel stops it
};

std::unique_ptr<TDbEngine> NewPgEngine(TPgConnection& connection);

// How a query's rows come from the server: as COPY's text stream (a row at a
// time, as psql reads them; statements with parameters then go one row per
// result), one result holding them all, one result per row, or a cursor
// fetched in chunks. The benchmark compares them.
enum class TPgFetch { Copy, WholeResult, SingleRow, Cursor };
void SetPgFetch(TPgFetch fetch);

// The statement as PostgreSQL takes it: ?N (and ?) marks become $N, and an
// unquoted name whose lower-case form is a key of mixedCase is quoted in
// that case. Strings, quoted names and comments stay as they are.
QString PgStatementText(const QString& sql, const QHash<QString, QString>& mixedCase);

// The libpq connection string for an alias's parameters: a connection
// string, a URI, or a bare service name. Raises when it holds a password:
// passwords belong in libpq's password or service file, not in ours.
QString PgConnectionString(const QString& alias, const QString& parameters);
