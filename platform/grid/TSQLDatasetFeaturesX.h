#pragma once
// What the grid asks of a dataset without knowing its kind: applying the
// title sort markers. Features are registered per dataset class; a grid
// finds the one of its dataset's most derived registered class. TQuery has
// TSQLDatasetFeaturesX from the start: it rewrites the ORDER BY line of the
// query's SQL text from the marked columns and reopens the query.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QMetaObject;
class TCustomDBGridX;
class TDataSet;

class TDatasetFeaturesX {
  public:
    virtual ~TDatasetFeaturesX() = default;
    // Orders the dataset by the grid's marked columns, in sort-index order.
    virtual void ApplySorting(TCustomDBGridX* grid, TDataSet* dataSet) = 0;
};

class TSQLDatasetFeaturesX : public TDatasetFeaturesX {
  public:
    // One sort key: the 1-based position in the select list, and whether descending.
    struct TSortKey {
        int Position = 0;
        bool Descending = false;
    };

    // Rewrites the query's ORDER BY line (or appends one) and, when the
    // query was open, closes and reopens it. A reopen that fails leaves the
    // query closed and lets the engine's error through.
    void ApplySorting(TCustomDBGridX* grid, TDataSet* dataSet) override;

    // "ORDER BY 4 DESC, 6"; empty for no keys.
    static QString OrderByClause(const std::vector<TSortKey>& keys);
    // Replaces the first line whose first eight characters, in upper case,
    // are "ORDER BY" (so an indented line does not count) by the clause, or
    // appends the clause as a new last line.
    static void ReplaceOrderByLine(QStringList& sql, const QString& clause);
    // The result name of each item of the first top-level SELECT list: the
    // alias, else the column name without its table; "*" for a star item;
    // empty for an expression without an alias.
    static QStringList SelectListNames(const QStringList& sql);
    // The 1-based position of a result name (compared without case) in the
    // select list; 0 when it is not there.
    static int SelectListPosition(const QStringList& sql, const QString& fieldName);
};

// The registry. Registering a class again replaces its features; null
// removes them. It belongs to the user-interface thread.
void RegisterDatasetFeaturesX(const QMetaObject* dataSetClass,
                              std::shared_ptr<TDatasetFeaturesX> features);
TDatasetFeaturesX* GetDatasetFeaturesX(const TDataSet* dataSet);
