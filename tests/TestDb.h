#pragma once
// A fresh copy of the sample database for one test, registered as DEMODATA,
// on SQLite or on PostgreSQL. The SQLite copy lives in its own temporary
// folder; the PostgreSQL copy is a new database made from the sample
// database named by VELMAR_TEST_PG (tests/with_postgres.sh starts a server
// with it). Both are removed with the object, so a test may write freely.
//
// Tests that run on both engines add the engine rows and skip the server
// row when no server is given:
//   void initTestCase_data() { TTestDb::AddEngineRows(); }
//   void init() { VELMAR_INIT_ENGINE(); db_ = std::make_unique<TTestDb>(); }
#include <libpq-fe.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/core/Exceptions.h"
#include "platform/db/PgEngine.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TDbEngine.h"

#ifndef VELMAR_SAMPLE_DB
#error "VELMAR_SAMPLE_DB must name the generated sample database"
#endif

class TTestDb {
  public:
    enum TEngine { SQLite, PostgreSQL };
    enum TContent { Sample, Empty };

    explicit TTestDb(TEngine engine = CurrentEngine(), TContent content = Sample,
                     const QString& alias = "DEMODATA")
        : engine_(engine), alias_(alias) {
        TAliasRegistry::CloseAll();
        if (engine == SQLite) {
            path_ = dir_.path() + "/demodata.db";
            QFile empty(path_);
            if (content == Empty ? !empty.open(QIODevice::WriteOnly)
                                 : !QFile::copy(QStringLiteral(VELMAR_SAMPLE_DB), path_))
                qFatal("cannot make the test database %s", qPrintable(path_));
            empty.close();
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
            TAliasRegistry::SetAliasPath(alias_, path_);
            return;
        }
        static int copies = 0;
        database_ =
            QString("velmar_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++copies);
        Admin(QString("CREATE DATABASE %1 TEMPLATE %2")
                  .arg(database_, content == Empty ? QString("template0") : SampleDatabase()));
        TAliasRegistry::SetAlias(alias_, {TAliasTarget::PostgreSQL, ConnectionString()});
    }
    ~TTestDb() {
        TAliasRegistry::CloseAll();
        check_.reset();
        if (!database_.isEmpty())
            Admin(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_));
    }
    TTestDb(const TTestDb&) = delete;
    TTestDb& operator=(const TTestDb&) = delete;

    TEngine Engine() const { return engine_; }
    bool OnServer() const { return engine_ == PostgreSQL; }
    // The SQLite file; empty on the server.
    QString Path() const { return path_; }
    // A folder of the test's own for files.
    QString Dir() const { return dir_.path(); }
    // The alias parameters of this copy (a file or a connection string).
    QString Parameters() const { return OnServer() ? ConnectionString() : path_; }

    // Registers another alias on the same database: a second connection,
    // as a second user of the database would have.
    void AddAlias(const QString& alias) const {
        TAliasRegistry::SetAlias(
            alias, {OnServer() ? TAliasTarget::PostgreSQL : TAliasTarget::SQLite, Parameters()});
    }

    // Runs a statement through the engine of an alias (names in any case);
    // the engine's error message, or empty.
    QString Exec(const QString& sql, const QString& alias = QString()) const {
        try {
            TAliasRegistry::Engine(alias.isEmpty() ? alias_ : alias)->Execute(sql, {});
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return {};
    }

    // The first value of a query, read on a connection of its own, past the
    // dataset layer. Numbers come as numbers, booleans as 0 or 1, the rest
    // as text; null as an invalid variant.
    QVariant Value(const QString& sql) const {
        if (!OnServer()) {
            QVariant result;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
                db.setDatabaseName(path_);
                if (!db.open())
                    qFatal("cannot open %s", qPrintable(path_));
                QSqlQuery q(db);
                if (!q.exec(sql))
                    throw std::runtime_error("bad check query " + sql.toStdString());
                if (q.next())
                    result = q.value(0);
            }
            QSqlDatabase::removeDatabase("check");
            return result;
        }
        if (!check_)
            check_ = std::make_unique<TPgConnection>("CHECK", ConnectionString());
        const QByteArray text = PgStatementText(sql, check_->MixedCaseNames()).toUtf8();
        PGresult* r = PQexec(check_->Get(), text.constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("bad check query " + text.toStdString() + ": " + message);
        }
        QVariant result;
        if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) {
            const QString v = QString::fromUtf8(PQgetvalue(r, 0, 0));
            switch (PQftype(r, 0)) {
                case 16:
                    result = v == "t" ? 1 : 0;
                    break;
                case 20:
                case 21:
                case 23:
                    result = v.toLongLong();
                    break;
                case 700:
                case 701:
                case 1700:
                    result = v.toDouble();
                    break;
                default:
                    result = v;
            }
        }
        PQclear(r);
        return result;
    }
    int Count(const QString& sql) const { return Value(sql).toInt(); }

    // --- the engine rows of a data-driven test

    static bool ServerGiven() { return !qEnvironmentVariableIsEmpty("VELMAR_TEST_PG"); }
    static void AddEngineRows() {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(SQLite);
        QTest::newRow("postgresql") << int(PostgreSQL);
    }
    static TEngine& CurrentEngine() {
        static TEngine engine = SQLite;
        return engine;
    }

  private:
    static QString SampleDatabase() {
        return ConnectionOption(qEnvironmentVariable("VELMAR_TEST_PG"), "dbname");
    }
    static QString ConnectionOption(const QString& conninfo, const char* keyword) {
        QString value;
        if (PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr)) {
            for (PQconninfoOption* o = options; o->keyword; ++o)
                if (qstrcmp(o->keyword, keyword) == 0 && o->val)
                    value = QString::fromUtf8(o->val);
            PQconninfoFree(options);
        }
        return value;
    }
    // The server's connection string with another database: the later
    // keyword wins.
    static QString WithDatabase(const QString& database) {
        return qEnvironmentVariable("VELMAR_TEST_PG") + " dbname=" + database;
    }
    QString ConnectionString() const { return WithDatabase(database_); }
    static void Admin(const QString& sql) {
        PGconn* c = PQconnectdb(WithDatabase("postgres").toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK)
            qFatal("cannot reach the test server: %s", PQerrorMessage(c));
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            qFatal("%s: %s", qPrintable(sql), PQresultErrorMessage(r));
        PQclear(r);
        PQfinish(c);
    }

    TEngine engine_;
    QString alias_;
    QTemporaryDir dir_;
    QString path_;
    QString database_;
    mutable std::unique_ptr<TPgConnection> check_;
};

// In init() of a test with engine rows: picks the row's engine, or skips the
// server row when no server is given.
#define VELMAR_INIT_ENGINE()                                                            \
    do {                                                                                \
        QFETCH_GLOBAL(int, engine);                                                     \
        if (engine == TTestDb::PostgreSQL && !TTestDb::ServerGiven())                   \
            QSKIP("no PostgreSQL server given (VELMAR_TEST_PG); see with_postgres.sh"); \
        TTestDb::CurrentEngine() = static_cast<TTestDb::TEngine>(engine);               \
    } while (false)
