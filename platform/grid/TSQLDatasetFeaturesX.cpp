/*
 * Turns the grid's sort markers into the order of a query, and finds the object that does this for
 * a given dataset class. The map is created with its TQuery entry on first use, and registering
 * changes it afterwards. Lookups return a plain pointer while the map shares ownership, so callers
 * should not keep it across a new registration or removal.
 */
#include "platform/grid/TSQLDatasetFeaturesX.h"

#include <QMetaObject>
#include <map>

#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

namespace {

std::map<const QMetaObject*, std::shared_ptr<TDatasetFeaturesX>>& Registry() {
    static std::map<const QMetaObject*, std::shared_ptr<TDatasetFeaturesX>> registry = [] {
        std::map<const QMetaObject*, std::shared_ptr<TDatasetFeaturesX>> r;
        r[&TQuery::staticMetaObject] = std::make_shared<TSQLDatasetFeaturesX>();
        return r;
    }();
    return registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSQLDatasetFeaturesX

void TSQLDatasetFeaturesX::ApplySorting(TCustomDBGridX* grid, TDataSet* dataSet) {
    auto* query = qobject_cast<TQuery*>(dataSet);
    if (!query)
        return;
    std::vector<TQuery::TSortKey> keys;
    for (TColumnX* column : grid->SortMarkedColumns()) {
        // A column whose field is not in the select list (a lookup or a
        // calculated field) keeps its marker but cannot order the query.
        const int position = query->ResultPosition(column->FieldName());
        if (position > 0)
            keys.push_back({position, column->Title.SortMarker == smUpX});
    }
    // Runs with an empty list too, when no marked column has a place in the result.
    query->SetOrderBy(keys);
}

// ---------------------------------------------------------------------------
// Registry

void RegisterDatasetFeaturesX(const QMetaObject* dataSetClass,
                              std::shared_ptr<TDatasetFeaturesX> features) {
    if (features)
        Registry()[dataSetClass] = std::move(features);
    else
        Registry().erase(dataSetClass);
}

TDatasetFeaturesX* GetDatasetFeaturesX(const TDataSet* dataSet) {
    if (!dataSet)
        return nullptr;
    auto& registry = Registry();
    // Climbs from the dataset's own class to its bases, so a class derived from TQuery without an
    // entry of its own gets TQuery's.
    for (const QMetaObject* m = dataSet->metaObject(); m; m = m->superClass()) {
        auto it = registry.find(m);
        if (it != registry.end())
            return it->second.get();
    }
    return nullptr;
}
