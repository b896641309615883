#include "platform/db/TDatabase.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "platform/ui/Exceptions.h"

namespace {

QHash<QString, QString>& Paths() {
    static QHash<QString, QString> paths;
    return paths;
}

QString ConnectionName(const QString& alias) {
    return "velmar:" + alias.toUpper();
}

}  // namespace

void TAliasRegistry::SetAliasPath(const QString& alias, const QString& filePath) {
    const QString key = alias.toUpper();
    if (Paths().value(key) == filePath)
        return;
    // The old connection points at another file now.
    const QString name = ConnectionName(alias);
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    Paths()[key] = filePath;
}

QString TAliasRegistry::AliasPath(const QString& alias) {
    const QString key = alias.toUpper();
    auto it = Paths().constFind(key);
    if (it != Paths().constEnd())
        return *it;
    if (key == "DEMODATA") {
        QString dir =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(".");
        return dir + "/demodata.db";
    }
    return {};
}

QSqlDatabase TAliasRegistry::Connection(const QString& alias) {
    const QString name = ConnectionName(alias);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    const QString path = AliasPath(alias);
    if (path.isEmpty())
        throw EDatabaseError(QString("Unknown database alias '%1'").arg(alias));
    // SQLite would create a missing file; an absent database is an error here.
    const QFileInfo info(path);
    if (info.isDir())
        throw EDatabaseError(
            QString("Alias '%1': '%2' is a directory, not a database file").arg(alias, path));
    if (!info.exists())
        throw EDatabaseError(
            QString("Alias '%1': the database file '%2' does not exist").arg(alias, path));
    if (!info.isFile())
        throw EDatabaseError(QString("Alias '%1': '%2' is not a file").arg(alias, path));
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QSQLITE", name);
    if (!db.isValid())
        throw EDatabaseError(QString("Alias '%1': the SQLite driver is not available").arg(alias));
    db.setDatabaseName(path);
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
    QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QString("Alias '%1' is not an SQLite database").arg(alias));
    sqlite3* h = *static_cast<sqlite3* const*>(v.constData());
    if (!h)
        throw EDatabaseError(QString("Alias '%1': the connection is closed").arg(alias));
    return h;
}

void TAliasRegistry::CloseAll() {
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString& name : names) {
        if (!name.startsWith("velmar:"))
            continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}
