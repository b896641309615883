#pragma once
// The properties a storage component knows below its window, addressed as
// in its stored-property list: "PageControl1.TabSheet1.DBGridX1.<P>.Columns.ColumnsIndex"
// is the property path "Columns.ColumnsIndex" of the component reached by
// the names PageControl1, TabSheet1, DBGridX1 below the window.
//
// Supported: a page control's ActivePage; a grid's Columns.ColumnsIndex
// (the columns' field names in order) and Columns.<ForAllItems>.Width (one
// Columns.__Item<i>.Width per column). The window's own properties belong to
// TPropStorageX.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "platform/storage/TObjectListingX.h"

class QWidget;

namespace StoredPropsX {

struct Entry {
    QStringList path;  // component names below the window; empty for the window
    QString prop;      // property path after "<P>."
};
std::optional<Entry> ParseEntry(const QString& entry);

// Descends by object name (each name searched among all descendants of the
// previous one, since layouts and stacks put widgets of their own in
// between); null when a name is missing.
QObject* FindComponent(QObject* root, const QStringList& path);
// The class name a component has in the listing (a tab widget is a
// TPageControl and its pages TTabSheets).
QString ListingClassName(const QObject* component);

using Values = std::vector<std::pair<QString, TListingValueX>>;
// The listing lines of one stored property; empty when the component has
// no such property.
Values Collect(QObject* component, const QString& prop);
// Applies one listing property; false when the component has no such
// property or the value cannot be taken.
bool Apply(QObject* component, const QString& name, const TListingValueX& value);

// Splits a comma-separated list whose items may be in double quotes (a
// quote inside doubled); blanks around unquoted items are dropped.
QStringList SplitCommaText(const QString& text);

}  // namespace StoredPropsX
