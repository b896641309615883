#pragma once
// A small real database for the exchange tests and fuzz targets, on the
// engine of the test row (SQLite unless a test picks its rows): a table of
// typed things with a lookup into vendors, opened as a cached-updates query
// and shown in a grid with one column per field.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/db/TDataSource.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

class TTestDb;

class TExchangeFixture {
  public:
    // Rows of things: 0 none, otherwise ids 1..rows with known values
    // (see ExpectedName and friends).
    explicit TExchangeFixture(int rows = 5);
    ~TExchangeFixture();

    // A second query over the same table with its own grid, for round trips.
    struct TView {
        std::unique_ptr<TQuery> Query;
        std::unique_ptr<TDataSource> Source;
        std::unique_ptr<TDBGridX> Grid;
    };
    // A view whose query selects the rows with id <= maxId (all by default);
    // its grid has a column per field in this order: id name price born vno
    // VName kind flag data note label.
    TView MakeView(int maxId = 1000);

    TQuery* Vendors() const { return vendors_.get(); }
    QString Alias() const { return alias_; }

    static QString ExpectedName(int id);

  private:
    std::unique_ptr<TTestDb> database_;
    QString alias_;
    std::unique_ptr<TQuery> vendors_;
    std::unique_ptr<TDataSource> vendorsSource_;
};

// Column numbers of a view's grid.
enum TThingColumn {
    tcId,
    tcName,
    tcPrice,
    tcBorn,
    tcVNo,
    tcVName,
    tcKind,
    tcFlag,
    tcData,
    tcNote,
    tcLabel
};

// The text a field shows in a record (1-based), read without moving the dataset.
QString FieldText(TDataSet* dataSet, int recNo, const QString& fieldName);
bool FieldIsNull(TDataSet* dataSet, int recNo, const QString& fieldName);
// Changes one field of a record and posts it (into the change cache).
void SetFieldText(TDataSet* dataSet, int recNo, const QString& fieldName, const QString& text);

// Makes every value error prompt answer No (stop), so that a test that meets
// an unexpected one fails instead of waiting for a message box.
void InstallStrictPrompt();

// Answers the import's value error prompt from a script for as long as it
// lives and records every question.
class TPromptScript {
  public:
    explicit TPromptScript(std::vector<int> answers);  // TImportValueErrorAnswer values
    ~TPromptScript();
    QStringList Questions;

  private:
    std::vector<int> answers_;
};
