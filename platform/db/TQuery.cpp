#include "platform/db/TQuery.h"

#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"
#include "platform/ui/Exceptions.h"

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}

TQuery::~TQuery() = default;

void TQuery::OpenCursor() {
    std::unique_ptr<TDbResult> result =
        TAliasRegistry::Engine(DatabaseName)->Prepare(SQL.join('\n'), {});
    if (!result->ReadsOnly())
        throw EDatabaseError(QString("%1: only a query that reads can be opened").arg(Name()));
    LoadResult(*result);
}

bool TQuery::CanWrite() const {
    // A query's result has no table to write to: changes live in the cache.
    return CachedUpdates;
}
