/*
 * Builds the table through a short-lived Qt connection, registers the file under an alias, then
 * opens a live query on it and attaches a source and a grid. The tests work on these objects
 * directly, with helpers that share the query's one cursor.
 */
#pragma once
// A small real database for the clipboard tests: a parts table in a fresh
// SQLite file, a cached-updates query over it and a grid that shows it.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

// Columns of the grid, in order: PartNo, Description, Hidden (not visible),
// Price, Qty (read-only column).
struct TClipboardFixture {
    // Members are destroyed in reverse order: the grid, the source, the query and last the
    // directory with the database file. Keep this order, since each one uses those above it.
    QTemporaryDir dir;
    std::unique_ptr<TQuery> query;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TDBGridX> grid;

    explicit TClipboardFixture(const QString& alias = "CLIPTEST", bool withRows = true) {
        const QString path = dir.filePath(alias + ".db");
        {
            // The alias is part of the connection name, so fixtures with different aliases can
            // live side by side.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-" + alias);
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec(
                "CREATE TABLE parts (PartNo INTEGER PRIMARY KEY, Description VARCHAR(30), "
                "Hidden VARCHAR(10), Price FLOAT, Qty INTEGER)");
            if (withRows) {
                q.exec("INSERT INTO parts VALUES (1, 'Bolt', 'h1', 2.5, 10)");
                q.exec("INSERT INTO parts VALUES (2, 'Nut', 'h2', 1.25, 20)");
                q.exec("INSERT INTO parts VALUES (3, 'Washer', 'h3', 0.5, 30)");
                q.exec("INSERT INTO parts VALUES (4, 'Screw', 'h4', 3, 40)");
            }
            db.close();
        }
        // Qt wants no open query or QSqlDatabase copy left when a connection is removed, hence the
        // inner block that ends both first.
        QSqlDatabase::removeDatabase("fixture-" + alias);
        TAliasRegistry::SetAliasPath(alias, path);

        query = std::make_unique<TQuery>();
        query->setObjectName("qParts" + alias);
        query->DatabaseName = alias;
        query->SQL << "SELECT PartNo, Description, Hidden, Price, Qty FROM parts ORDER BY PartNo";
        query->CachedUpdates = true;
        query->RequestLive = true;
        query->Open();
        source = std::make_unique<TDataSource>(nullptr, query.get());

        grid = std::make_unique<TDBGridX>();
        grid->setObjectName("grid" + alias);
        grid->resize(500, 300);
        grid->SetDataSource(source.get());
        for (const char* name : {"PartNo", "Description", "Hidden", "Price", "Qty"})
            grid->Columns().Add(name);
        // Indexes follow the order of the names added above, so a change to that list has to be
        // carried over to these two lines.
        grid->Columns()[2]->SetVisible(false);
        grid->Columns()[4]->ReadOnly = true;
        grid->EditActions = geaCutX | geaCopyX | geaPasteX | geaDeleteX | geaSelectAllX;
    }

    TDataSet* DataSet() const { return query.get(); }
    TBookmark Row(int recNo) const {
        // Moves the query and leaves it on that record, although the method is const.
        query->SetRecNo(recNo);
        return query->GetBookmark();
    }
    // The values of one field over every record, in order.
    QStringList Values(const QString& fieldName) const {
        QStringList values;
        const TBookmark current = query->GetBookmark();
        query->First();
        while (!query->Eof()) {
            TField* field = query->FieldByName(fieldName);
            // Tells a null apart from an empty string in the expected lists.
            values << (field->IsNull() ? QString("<null>") : field->AsString());
            query->Next();
        }
        // The loop leaves the query at its end, so the former record is restored, unless there was
        // no bookmark to return to.
        if (current != NoBookmark)
            query->GotoBookmark(current);
        return values;
    }
};
