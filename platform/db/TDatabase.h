#pragma once
// The alias registry: an alias names a database connection. DEMODATA is the
// sample database file next to the program unless the alias file or the
// command line names another database (SQLite or PostgreSQL). Belongs to the
// user-interface thread, as the datasets do.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/db/TAliasConfig.h"

class TDbEngine;
struct sqlite3;

class TAliasRegistry {
  public:
    // Maps an alias to a database; an open connection of the alias closes.
    static void SetAlias(const QString& alias, const TAliasTarget& target);
    // Maps an alias to an SQLite file.
    static void SetAliasPath(const QString& alias, const QString& filePath);
    // What the alias names now; an unknown alias has empty parameters.
    static TAliasTarget Alias(const QString& alias);
    // The SQLite file of an alias; empty for an alias on a server.
    static QString AliasPath(const QString& alias);
    // How errors name the alias's database: its file or its server.
    static QString AliasDescription(const QString& alias);
    // At start: the aliases of the alias file, then those of the command
    // line's --alias options. Raises EDatabaseError on what it cannot read.
    static void LoadConfiguration(const QString& aliasFile, const QStringList& arguments);

    // The open SQLite connection of an alias; raises EDatabaseError naming
    // the alias and the file when the file is missing or cannot be opened,
    // or when the alias names a server.
    static QSqlDatabase Connection(const QString& alias);
    // The same connection's SQLite handle, for the dataset layer's own reads
    // and writes (one connection per alias, so nothing locks itself out).
    static sqlite3* Handle(const QString& alias);
    // The engine over the alias's connection, for the datasets; raises as
    // Connection does. Cheap: made per use, the connection stays shared.
    static std::unique_ptr<TDbEngine> Engine(const QString& alias);
    // How long an SQLite file locked by another program is waited for
    // before the operation fails (5 seconds); for connections opened later.
    static void SetLockWait(int milliseconds);
    // Closes every connection (tests switch databases between cases).
    static void CloseAll();
};
