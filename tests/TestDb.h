#pragma once
// A fresh copy of the sample database for one test, registered as DEMODATA.
// The copy lives in its own temporary folder, removed with the object, so a
// test may write to it freely.
#include <sqlite3.h>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "platform/db/TDatabase.h"

#ifndef VELMAR_SAMPLE_DB
#error "VELMAR_SAMPLE_DB must name the generated sample database"
#endif

class TTestDb {
  public:
    TTestDb() {
        path_ = dir_.path() + "/demodata.db";
        if (!QFile::copy(QStringLiteral(VELMAR_SAMPLE_DB), path_))
            qFatal("cannot copy the sample database %s", VELMAR_SAMPLE_DB);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        TAliasRegistry::CloseAll();
        TAliasRegistry::SetAliasPath("DEMODATA", path_);
    }
    ~TTestDb() { TAliasRegistry::CloseAll(); }
    TTestDb(const TTestDb&) = delete;
    TTestDb& operator=(const TTestDb&) = delete;

    QString Path() const { return path_; }
    // Runs SQL on the copy (before the datasets open it); the error message, or empty.
    QString Exec(const QString& sql) const {
        sqlite3* db = nullptr;
        if (sqlite3_open(path_.toUtf8().constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return QStringLiteral("cannot open ") + path_;
        }
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = rc == SQLITE_OK ? QString() : QString::fromUtf8(error);
        sqlite3_free(error);
        sqlite3_close(db);
        return message;
    }
    QString Dir() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QString path_;
};
