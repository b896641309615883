#pragma once
// What an alias names: an engine and its parameters, read from the alias
// file next to the program or given on the command line.
#include <QHash>
#include <QString>
#include <QStringList>

struct TAliasTarget {
    enum TEngine { SQLite, PostgreSQL };
    TEngine engine = SQLite;
    // SQLite: the database file. PostgreSQL: a libpq connection string, a
    // URI or a service name; never a password (libpq's own files hold it).
    QString parameters;
};

// The alias file: one section per alias, e.g.
//   [DEMODATA]
//   Engine=PostgreSQL
//   Connection=service=velmar
// or Engine=SQLite with File=path (relative to the alias file's folder).
// Lines starting with ';' or '#' are comments. Raises EDatabaseError naming
// the file and line of anything it cannot read; a missing file names nothing.
QHash<QString, TAliasTarget> ReadAliasFile(const QString& path);

// One "--alias NAME=VALUE" of the command line, VALUE being "sqlite:FILE",
// "postgresql:CONNECTION", a postgresql:// URI or a bare SQLite file. Raises
// EDatabaseError when it is not of that form.
void ParseAliasOption(const QString& option, QString& alias, TAliasTarget& target);

// The aliases of the command line, in order; later ones win.
QHash<QString, TAliasTarget> AliasOptions(const QStringList& arguments);
