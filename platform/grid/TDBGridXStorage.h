#pragma once
// The grid's stored properties, its own save and restore (as a header view
// saves its state): "Columns.ColumnsIndex", the columns' field names in
// order, and "Columns.<ForAllItems>.Width", one "Columns.__Item<i>.Width" per
// column. The settings storage reaches them through the handler the grid
// registers with it when the first grid is made.
#include <QString>

#include "platform/storage/StoredPropsX.h"

class TCustomDBGridX;

// The listing lines of a stored property; empty for a property the grid
// does not store.
StoredPropsX::Values SaveGridProperty(const TCustomDBGridX& grid, const QString& prop);
// Takes one listing property back; false when the grid has no such
// property or the value does not fit it (the grid stays as it was).
bool RestoreGridProperty(TCustomDBGridX& grid, const QString& name, const TListingValueX& value);
// Registers the two with the settings storage (once; later calls do nothing).
void RegisterGridStoredProps();
