/*
 * Turns a grid's column order and column widths into name/value pairs and applies such pairs back
 * to a grid. Saving takes a property name that may stand for several lines; restoring takes one of
 * those lines at a time. Width lines name a column by its position in the saved order, so the
 * order line has to be restored before them, or the widths land on whichever columns hold those
 * positions then.
 */
#include "platform/grid/TDBGridXStorage.h"

#include <QRegularExpression>

#include "platform/grid/TDBGridX.h"

namespace {

const QString ColumnsIndexProp = QStringLiteral("Columns.ColumnsIndex");

// Each name is quoted and its inner quotes are doubled, so a field a"b is written as "a""b" and a
// comma inside a name does not split it.
QString ColumnsIndexText(const TColumnsX& columns) {
    QStringList names;
    for (int i = 0; i < columns.Count(); ++i)
        names << QLatin1Char('"') + columns[i]->FieldName().replace('"', QLatin1String("\"\"")) +
                     QLatin1Char('"');
    return names.join(',');
}

// With columns A, B, C and the text "C","A", C moves to 0, A is then already at 1, and B ends
// last. A name without a column is skipped, but its position still counts for the names after it.
void ApplyColumnsIndex(TColumnsX& columns, const QString& text) {
    const QStringList names = StoredPropsX::SplitCommaText(text);
    const int count = columns.Count();
    for (int i = 0; i < names.size() && i < count; ++i) {
        // Exact match; a column already placed before i is taken only when
        // no later one carries the name.
        TColumnX* found = nullptr;
        for (int k = 0; k < count && !found; ++k) {
            TColumnX* column = columns[(i + k) % count];
            if (column->FieldName() == names[i])
                found = column;
        }
        if (found && found->Index() != i)
            found->SetIndex(i);
    }
}

}  // namespace

StoredPropsX::Values SaveGridProperty(const TCustomDBGridX& grid, const QString& prop) {
    StoredPropsX::Values values;
    const TColumnsX& columns = grid.Columns();
    if (prop == ColumnsIndexProp) {
        values.emplace_back(prop, TListingValueX::FromString(ColumnsIndexText(columns)));
    } else if (prop == QLatin1String("Columns.<ForAllItems>.Width")) {
        for (int i = 0; i < columns.Count(); ++i)
            values.emplace_back(QStringLiteral("Columns.__Item%1.Width").arg(i),
                                TListingValueX::FromInt(columns[i]->Width()));
    }
    return values;
}

bool RestoreGridProperty(TCustomDBGridX& grid, const QString& name, const TListingValueX& value) {
    TColumnsX& columns = grid.Columns();
    if (name == ColumnsIndexProp) {
        if (value.kind != TListingValueX::String)
            return false;
        ApplyColumnsIndex(columns, value.text);
        return true;
    }
    static const QRegularExpression itemWidth(QStringLiteral("^Columns\\.__Item([0-9]+)\\.Width$"));
    const auto m = itemWidth.match(name);
    const auto width = value.ToInt();
    if (!m.hasMatch() || !width || *width < 0)
        return false;
    bool ok = false;
    // The pattern admits digits only, so the index cannot be negative; ok turns false when the
    // digits overflow an int.
    const int index = m.captured(1).toInt(&ok);
    if (!ok || index >= columns.Count())
        return false;
    // Under auto-fit this is the column's base width, else its shown width:
    // the column itself knows which.
    columns[index]->SetWidth(*width);
    return true;
}

void RegisterGridStoredProps() {
    // The initializer of a function-local static runs once, which keeps repeated calls from
    // registering the handler again.
    static const bool registered = [] {
        StoredPropsX::RegisterHandler(
            &TCustomDBGridX::staticMetaObject,
            {[](QObject* component, const QString& prop) {
                 return SaveGridProperty(*static_cast<TCustomDBGridX*>(component), prop);
             },
             [](QObject* component, const QString& name, const TListingValueX& value) {
                 return RestoreGridProperty(*static_cast<TCustomDBGridX*>(component), name, value);
             }});
        return true;
    }();
    Q_UNUSED(registered);
}
