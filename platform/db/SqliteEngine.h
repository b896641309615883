#pragma once
// The SQLite engine behind the datasets.
#include <memory>

#include "platform/db/TDbEngine.h"

struct sqlite3;

// An engine over an open connection; the connection stays its owner's.
std::unique_ptr<TDbEngine> NewSqliteEngine(sqlite3* db);
