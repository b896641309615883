#pragma once
// The alias registry: an alias names a database connection. DEMODATA is the
// sample database file next to the program unless registered otherwise.
#include <QSqlDatabase>
#include <QString>
#include <memory>

class TDbEngine;
struct sqlite3;

class TAliasRegistry {
  public:
    // Maps an alias to an SQLite file (a later version may map to a server).
    static void SetAliasPath(const QString& alias, const QString& filePath);
    static QString AliasPath(const QString& alias);
    // The open connection of an alias; raises EDatabaseError naming the alias
    // and the file when the file is missing or cannot be opened.
    static QSqlDatabase Connection(const QString& alias);
    // The same connection's SQLite handle, for the dataset layer's own reads
    // and writes (one connection per alias, so nothing locks itself out).
    static sqlite3* Handle(const QString& alias);
    // The engine over the alias's connection, for the datasets; raises as
    // Connection does. Cheap: made per use, the connection stays shared.
    static std::unique_ptr<TDbEngine> Engine(const QString& alias);
    // Closes every connection (tests switch files between cases).
    static void CloseAll();
};
