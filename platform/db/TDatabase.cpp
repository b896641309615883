/*
 * Turns an alias into a live connection. Targets holds what each configured alias names, while the
 * open connections are kept apart: SQLite ones in Qt's own registry under ConnectionName, server
 * ones in PgConnections. Both kinds are made at first use and then shared, so Engine goes through
 * Handle and Connection for a file and through PgConnections for a server. A changed target has to
 * drop the connection made from the old one, which is why changes go through SetAlias.
 */
#include "platform/db/TDatabase.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <unordered_map>

#include "platform/core/Exceptions.h"
#include "platform/db/PgEngine.h"
#include "platform/db/SqliteEngine.h"

namespace {

// Keyed by the upper-case alias, as PgConnections is; a lookup has to fold the case first, or
// "demodata" and "DEMODATA" would be two aliases.
QHash<QString, TAliasTarget>& Targets() {
    static QHash<QString, TAliasTarget> targets;
    return targets;
}

// The server connections, one per alias, for the run.
std::unordered_map<QString, std::unique_ptr<TPgConnection>>& PgConnections() {
    static std::unordered_map<QString, std::unique_ptr<TPgConnection>> connections;
    return connections;
}

// In milliseconds. Connection reads it when it opens a file, so a change does not reach
// connections already open.
int& LockWait() {
    static int ms = 5000;
    return ms;
}

QString ConnectionName(const QString& alias) {
    return "velmar:" + alias.toUpper();
}

// An alias may have a connection of either kind, or none, so both places are cleared. The inner
// block ends the life of db before removeDatabase, because Qt complains of a connection still in
// use while a QSqlDatabase copy of it exists.
void CloseConnection(const QString& alias) {
    PgConnections().erase(alias.toUpper());
    const QString name = ConnectionName(alias);
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

}  // namespace

void TAliasRegistry::SetAlias(const QString& alias, const TAliasTarget& target) {
    const QString key = alias.toUpper();
    // Setting the target an alias already has changes nothing, so its open connection survives.
    // For example, loading the same alias file twice closes nothing the second time.
    auto it = Targets().constFind(key);
    if (it != Targets().constEnd() && it->engine == target.engine &&
        it->parameters == target.parameters)
        return;
    // The old connection points at another database now.
    CloseConnection(alias);
    Targets()[key] = target;
}

void TAliasRegistry::SetAliasPath(const QString& alias, const QString& filePath) {
    SetAlias(alias, {TAliasTarget::SQLite, filePath});
}

TAliasTarget TAliasRegistry::Alias(const QString& alias) {
    const QString key = alias.toUpper();
    auto it = Targets().constFind(key);
    if (it != Targets().constEnd())
        return *it;
    TAliasTarget target;
    // Reached only when no target was set for DEMODATA. The fallback is worked out on each call
    // and not stored in Targets. Without an application object there is no program directory to
    // ask for, hence the current one.
    if (key == "DEMODATA") {
        QString dir =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(".");
        target.parameters = dir + "/demodata.db";
    }
    return target;
}

QString TAliasRegistry::AliasPath(const QString& alias) {
    const TAliasTarget target = Alias(alias);
    return target.engine == TAliasTarget::SQLite ? target.parameters : QString();
}

QString TAliasRegistry::AliasDescription(const QString& alias) {
    const TAliasTarget target = Alias(alias);
    // A connection string never holds a password (PgConnectionString refuses one).
    return target.engine == TAliasTarget::SQLite
               ? QString("file '%1'").arg(target.parameters)
               : QString("PostgreSQL connection '%1'").arg(target.parameters);
}

void TAliasRegistry::LoadConfiguration(const QString& aliasFile, const QStringList& arguments) {
    // Both sources are read before the first alias is set, so an error raised by either reader
    // leaves the registry as it was. The options are applied second and win: if the file and an
    // option both name DEMODATA, the option's target stays.
    const QHash<QString, TAliasTarget> fromFile = ReadAliasFile(aliasFile);
    const QHash<QString, TAliasTarget> fromOptions = AliasOptions(arguments);
    for (auto it = fromFile.begin(); it != fromFile.end(); ++it)
        SetAlias(it.key(), it.value());
    for (auto it = fromOptions.begin(); it != fromOptions.end(); ++it)
        SetAlias(it.key(), it.value());
}

QSqlDatabase TAliasRegistry::Connection(const QString& alias) {
    const QString name = ConnectionName(alias);
    if (QSqlDatabase::contains(name)) {
        // The false keeps Qt from opening a closed connection by itself; reopening has to pass the
        // file checks below. A connection that is open is returned without looking at the file
        // again.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    const TAliasTarget target = Alias(alias);
    const QString& path = target.parameters;
    if (path.isEmpty())
        throw EDatabaseError(QString("Unknown database alias '%1'").arg(alias));
    if (target.engine != TAliasTarget::SQLite)
        throw EDatabaseError(QString("Alias '%1' is not an SQLite database").arg(alias));
    // SQLite would create a missing file; an absent database is an error here.
    const QFileInfo info(path);
    // A directory exists as well, so it is tested first to get a message of its own. The isFile
    // test is left with things that exist but are neither, such as a device.
    if (info.isDir())
        throw EDatabaseError(
            QString("Alias '%1': '%2' is a directory, not a database file").arg(alias, path));
    if (!info.exists())
        throw EDatabaseError(
            QString("Alias '%1': the database file '%2' does not exist").arg(alias, path));
    if (!info.isFile())
        throw EDatabaseError(QString("Alias '%1': '%2' is not a file").arg(alias, path));
    // A name may be registered but closed, as after a failed open. It is then used again, since
    // adding it a second time would replace the registered connection with a warning from Qt.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QSQLITE", name);
    if (!db.isValid())
        throw EDatabaseError(QString("Alias '%1': the SQLite driver is not available").arg(alias));
    db.setDatabaseName(path);
    // How long a file another program holds is waited for before an error.
    db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(LockWait()));
    const auto cannotOpen = [&](const QString& reason) {
        return EDatabaseError(
            QString("Alias '%1': cannot open the database file '%2': %3").arg(alias, path, reason));
    };
    if (!db.open())
        throw cannotOpen(db.lastError().text());
    // SQLite reads the file only at the first statement: a file that is no
    // database (or an unreadable one) is found here, with its name.
    {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            // The error text is taken before the query is finished and the connection closed. The
            // name stays registered but closed, so the next call runs all the checks again and can
            // succeed once the file is in order.
            const QString reason = probe.lastError().databaseText();
            probe.finish();
            db.close();
            throw cannotOpen(reason);
        }
    }
    return db;
}

sqlite3* TAliasRegistry::Handle(const QString& alias) {
    QSqlDatabase db = Connection(alias);
    // Qt hands out the driver's handle as a QVariant holding a sqlite3*, so the type name is
    // checked before the cast and constData points to that pointer. The handle still belongs to
    // the Qt connection: callers must not close it, and it is dead once CloseConnection or
    // CloseAll has run.
    QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QString("Alias '%1' is not an SQLite database").arg(alias));
    sqlite3* h = *static_cast<sqlite3* const*>(v.constData());
    if (!h)
        throw EDatabaseError(QString("Alias '%1': the connection is closed").arg(alias));
    return h;
}

std::unique_ptr<TDbEngine> TAliasRegistry::Engine(const QString& alias) {
    const TAliasTarget target = Alias(alias);
    if (target.engine == TAliasTarget::SQLite)
        return NewSqliteEngine(Handle(alias));
    const QString key = alias.toUpper();
    auto it = PgConnections().find(key);
    // The connection string is built before anything is inserted, so an error there leaves no
    // entry behind. The map holds pointers, so a TPgConnection keeps its address when other
    // aliases are added; it lives until its alias gets another target or CloseAll runs.
    if (it == PgConnections().end())
        it = PgConnections()
                 .emplace(key, std::make_unique<TPgConnection>(
                                   key, PgConnectionString(key, target.parameters)))
                 .first;
    return NewPgEngine(*it->second);
}

void TAliasRegistry::SetLockWait(int milliseconds) {
    LockWait() = milliseconds;
}

// The targets stay, so the next use of an alias opens its connection anew.
void TAliasRegistry::CloseAll() {
    PgConnections().clear();
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString& name : names) {
        // Must match the prefix ConnectionName puts in front; connections that other code opened
        // through Qt are left alone.
        if (!name.startsWith("velmar:"))
            continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}
