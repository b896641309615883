#pragma once
// Small grids over real databases for the export tests: a database made
// from a few statements, a query with persistent fields over it, a grid on
// the query.
#include <QApplication>
#include <QBuffer>
#include <QPalette>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "exchange/DBGridXExport.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"
#include "tests/TestDb.h"

// A database built from SQL statements, registered as DEMODATA, on the
// engine of the test row (see TestDb.h). REAL is a double in SQLite and a
// four-byte float in PostgreSQL: the server gets double precision for it,
// and BYTEA for BLOB.
class TFixtureDatabase {
  public:
    explicit TFixtureDatabase(const QStringList& statements)
        : db_(TTestDb::CurrentEngine(), TTestDb::Empty) {
        for (QString s : statements) {
            if (db_.OnServer())
                s.replace(QRegularExpression(R"(\bREAL\b)"), "DOUBLE PRECISION")
                    .replace(QRegularExpression(R"(\bBLOB\b)"), "BYTEA");
            const QString error = db_.Exec(s);
            if (!error.isEmpty())
                qFatal("fixture statement failed: %s: %s", qPrintable(s), qPrintable(error));
        }
    }
    QString Path() const { return db_.Path(); }
    QString Dir() const { return db_.Dir(); }

  private:
    TTestDb db_;
};

// A query, its data source and a grid showing it.
struct TFixtureGrid {
    TQuery query;
    TDataSource source;
    TDBGridX grid;

    explicit TFixtureGrid(const QString& sql) {
        query.SQL = QStringList{sql};
        source.SetDataSet(&query);
        grid.setObjectName("DBGridX1");
        grid.resize(600, 300);
    }
    void Open() {
        query.Open();
        grid.SetDataSource(&source);
    }
    TColumnX* AddColumn(const QString& fieldName, int width = 64) {
        TColumnX* column = grid.Columns().Add(fieldName);
        column->SetWidth(width);
        return column;
    }
    // Moves to the record whose first field has the given text.
    TBookmark BookmarkOf(const QString& key) {
        const TBookmark saved = query.GetBookmark();
        TBookmark found = NoBookmark;
        for (query.First(); !query.Eof(); query.Next())
            if (query.Fields(0)->AsString() == key) {
                found = query.GetBookmark();
                break;
            }
        query.GotoBookmark(saved);
        return found;
    }
};

inline QByteArray ExportToBytes(TDBGridXExportClass exporterClass, TCustomDBGridX& grid,
                                bool wholeGrid = false) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ExportGridToStream(exporterClass, &grid, &buffer, wholeGrid);
    return buffer.data();
}

// The palette the worked examples assume: button face 192,192,192 on white
// cells with black text.
inline void UseClassicPalette() {
    QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Button, QColor(192, 192, 192));
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::Window, QColor(192, 192, 192));
    }
    QApplication::setPalette(palette);
}
