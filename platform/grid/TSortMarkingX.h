#pragma once
// The sort-marker rules of a title click, apart from the widget so that
// they can be checked on a bare column collection.
#include "platform/grid/TColumnX.h"

// Changes the markers of `columns` for a click on the title of `clicked`.
// Without `ctrl` (or without `multiSort`) the clicked column becomes the
// only marked one: none or descending to ascending, ascending to
// descending. With both, the other markers stay; the clicked column goes
// none to ascending (the last sort key), ascending to descending, and
// descending to none (the keys after it move up). Returns true when the
// sort is to be applied at once, false while a Ctrl-sort is being built.
bool ChangeSortMarkersX(const TColumnsX& columns, TColumnX* clicked, bool ctrl, bool multiSort);

// The marked columns in sort-index order (column order among equal indexes).
TColumnsXList SortMarkedColumnsX(const TColumnsX& columns);
