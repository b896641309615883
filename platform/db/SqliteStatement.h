#pragma once
// A prepared SQLite statement that finalizes itself.
#include <sqlite3.h>

#include <QString>

#include "platform/ui/Exceptions.h"

class TSqliteStatement {
  public:
    // Raises the engine's message when the text does not compile. A text
    // with more than one statement is refused: only one would run.
    TSqliteStatement(sqlite3* db, const QString& sql) : db_(db) {
        QByteArray u = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &stmt_, &tail) !=
            SQLITE_OK)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
        if (!stmt_)
            throw EDatabaseError("The SQL text holds no statement");
        for (; tail && *tail; ++tail)
            if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
                // The destructor does not run for a constructor that throws.
                sqlite3_finalize(stmt_);
                throw EDatabaseError("The SQL text holds more than one statement");
            }
    }
    ~TSqliteStatement() { sqlite3_finalize(stmt_); }
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    sqlite3_stmt* Get() const { return stmt_; }
    void BindText(int index, const QString& s) {
        QByteArray u = s.toUtf8();
        sqlite3_bind_text(stmt_, index, u.constData(), static_cast<int>(u.size()),
                          SQLITE_TRANSIENT);
    }
    // Runs a statement that returns no rows; raises the engine's message.
    void Run() {
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)));
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};
