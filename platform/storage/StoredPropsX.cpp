#include "platform/storage/StoredPropsX.h"

#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>

#include "platform/grid/TDBGridX.h"

namespace StoredPropsX {

namespace {

const QString ColumnsIndexProp = QStringLiteral("Columns.ColumnsIndex");

QTabWidget* PageOwner(const QObject* page) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parent());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parent()) : nullptr;
    if (tabs && tabs->indexOf(const_cast<QWidget*>(qobject_cast<const QWidget*>(page))) >= 0)
        return tabs;
    return nullptr;
}

QString ColumnsIndexText(const TColumnsX& columns) {
    QStringList names;
    for (int i = 0; i < columns.Count(); ++i)
        names << QLatin1Char('"') + columns[i]->FieldName().replace('"', QLatin1String("\"\"")) +
                     QLatin1Char('"');
    return names.join(',');
}

void ApplyColumnsIndex(TColumnsX& columns, const QString& text) {
    const QStringList names = SplitCommaText(text);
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

std::optional<Entry> ParseEntry(const QString& entry) {
    const qsizetype marker = entry.indexOf(QLatin1String("<P>"));
    if (marker < 0)
        return std::nullopt;
    QString path = entry.left(marker).trimmed();
    QString prop = entry.mid(marker + 3).trimmed();
    if (path.endsWith('.'))
        path.chop(1);
    if (prop.startsWith('.'))
        prop.remove(0, 1);
    if (prop.isEmpty())
        return std::nullopt;
    Entry result;
    if (!path.isEmpty())
        result.path = path.split('.');
    result.prop = prop;
    return result;
}

QObject* FindComponent(QObject* root, const QStringList& path) {
    QObject* current = root;
    for (const QString& name : path) {
        if (name.isEmpty())
            return nullptr;
        current = current->findChild<QObject*>(name);
        if (!current)
            return nullptr;
    }
    return current;
}

QString ListingClassName(const QObject* component) {
    const QString className = QString::fromLatin1(component->metaObject()->className());
    if (!className.startsWith('Q'))
        return className;
    if (qobject_cast<const QTabWidget*>(component))
        return QStringLiteral("TPageControl");
    if (PageOwner(component))
        return QStringLiteral("TTabSheet");
    return QLatin1Char('T') + className.mid(1);
}

Values Collect(QObject* component, const QString& prop) {
    Values values;
    if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
        if (prop == QLatin1String("ActivePage")) {
            QWidget* page = tabs->currentWidget();
            values.emplace_back(prop,
                                TListingValueX::FromIdent(page && !page->objectName().isEmpty()
                                                              ? page->objectName()
                                                              : QStringLiteral("nil")));
        }
        return values;
    }
    if (auto* grid = qobject_cast<TCustomDBGridX*>(component)) {
        const TColumnsX& columns = grid->Columns();
        if (prop == ColumnsIndexProp) {
            values.emplace_back(prop, TListingValueX::FromString(ColumnsIndexText(columns)));
        } else if (prop == QLatin1String("Columns.<ForAllItems>.Width")) {
            for (int i = 0; i < columns.Count(); ++i)
                values.emplace_back(QStringLiteral("Columns.__Item%1.Width").arg(i),
                                    TListingValueX::FromInt(columns[i]->Width()));
        }
    }
    return values;
}

bool Apply(QObject* component, const QString& name, const TListingValueX& value) {
    if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
        if (name != QLatin1String("ActivePage") || value.kind != TListingValueX::Ident)
            return false;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->objectName() == value.text) {
                tabs->setCurrentIndex(i);
                return true;
            }
        return false;
    }
    auto* grid = qobject_cast<TCustomDBGridX*>(component);
    if (!grid)
        return false;
    TColumnsX& columns = grid->Columns();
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
    const int index = m.captured(1).toInt(&ok);
    if (!ok || index >= columns.Count())
        return false;
    // Under auto-fit this is the column's base width, else its shown width:
    // the column itself knows which.
    columns[index]->SetWidth(*width);
    return true;
}

QStringList SplitCommaText(const QString& text) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (text.trimmed().isEmpty())
        return items;
    while (true) {
        while (i < n && text[i].isSpace())
            ++i;
        QString item;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && text[i] != ',')
                ++i;  // whatever follows the closing quote up to the comma
        } else {
            const qsizetype comma = text.indexOf(',', i);
            const qsizetype end = comma < 0 ? n : comma;
            item = text.mid(i, end - i).trimmed();
            i = end;
        }
        items << item;
        if (i >= n)
            break;
        ++i;  // the comma
    }
    return items;
}

}  // namespace StoredPropsX
