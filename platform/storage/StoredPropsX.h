#pragma once
// The properties a storage component knows below its window, addressed as
// in its stored-property list: "PageControl1.TabSheet1.DBGridX1.<P>.Columns.ColumnsIndex"
// is the property path "Columns.ColumnsIndex" of the component reached by
// the names PageControl1, TabSheet1, DBGridX1 below the window.
//
// Known here: a page control's ActivePage. Other classes store their own
// properties through a handler they register (the grid its column order and
// widths). The window's own properties belong to TPropStorageX.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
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

// What a class of component stores: the listing lines of one stored
// property, and one listing property taken back (false when the component
// has no such property or cannot take the value).
struct THandler {
    std::function<Values(QObject* component, const QString& prop)> collect;
    std::function<bool(QObject* component, const QString& name, const TListingValueX& value)> apply;
};
// Registers the handler of a class and its descendants (a handler of a
// nearer class wins); registering again replaces it. The registry belongs to
// the user-interface thread.
void RegisterHandler(const QMetaObject* componentClass, THandler handler);

// Splits a comma-separated list whose items may be in double quotes (a
// quote inside doubled); blanks around unquoted items are dropped.
QStringList SplitCommaText(const QString& text);

}  // namespace StoredPropsX
