#pragma once
// Key equality, as lookups and drop-down lists match a record's key to a
// value from elsewhere (a setting, a special row, another field).
#include <QVariant>

// Nulls match only nulls. A number matches a number or a text of the same
// number ("12.0" matches 12); two texts match only as written ("007" is
// not "7"); anything else compares by its text.
bool SameKeyValue(const QVariant& a, const QVariant& b);
