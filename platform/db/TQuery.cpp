#include "platform/db/TQuery.h"

#include "platform/db/SqliteStatement.h"
#include "platform/db/TDatabase.h"

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}

TQuery::~TQuery() = default;

void TQuery::OpenCursor() {
    sqlite3* db = TAliasRegistry::Handle(DatabaseName);
    TSqliteStatement stmt(db, SQL.join('\n'));
    if (!sqlite3_stmt_readonly(stmt.Get()))
        throw EDatabaseError(QString("%1: only a query that reads can be opened").arg(Name()));
    LoadResult(stmt.Get());
}

bool TQuery::CanWrite() const {
    // A query's result has no table to write to: changes live in the cache.
    return CachedUpdates;
}
