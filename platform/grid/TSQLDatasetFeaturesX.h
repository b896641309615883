#pragma once
// What the grid asks of a dataset without knowing its kind: applying the
// title sort markers. Features are registered per dataset class; a grid
// finds the one of its dataset's most derived registered class. TQuery has
// TSQLDatasetFeaturesX from the start: it rewrites the ORDER BY line of the
// query's SQL text from the marked columns and reopens the query.
#include <memory>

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
    // Orders the query by the marked columns' positions in its result (see
    // TQuery::SetOrderBy); a reopen that fails leaves the query closed and
    // lets the engine's error through.
    void ApplySorting(TCustomDBGridX* grid, TDataSet* dataSet) override;
};

// The registry. Registering a class again replaces its features; null
// removes them. It belongs to the user-interface thread.
void RegisterDatasetFeaturesX(const QMetaObject* dataSetClass,
                              std::shared_ptr<TDatasetFeaturesX> features);
TDatasetFeaturesX* GetDatasetFeaturesX(const TDataSet* dataSet);
