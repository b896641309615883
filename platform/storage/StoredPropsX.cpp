/*
 * Resolves stored-property entries to live components and moves their values to and from listing
 * form. An entry is split into component names and a property path, and the names are followed
 * down the object tree. Collecting or applying then goes either to the built-in code for tab
 * widgets or to a handler from the registry. The registry is one list shared by registration and
 * lookup, so a handler must be registered before components of its class are collected or applied;
 * until then they count as having no stored properties.
 */
#include "platform/storage/StoredPropsX.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace StoredPropsX {

namespace {

// A QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
// grandparent. A missing parent passes through the casts as null, and the indexOf test confirms
// that the widget really is one of the pages.
QTabWidget* PageOwner(const QObject* page) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parent());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parent()) : nullptr;
    if (tabs && tabs->indexOf(const_cast<QWidget*>(qobject_cast<const QWidget*>(page))) >= 0)
        return tabs;
    return nullptr;
}

std::vector<std::pair<const QMetaObject*, THandler>>& Handlers() {
    // Built on the first call, so registration works even from a static initialiser in another
    // source file.
    static std::vector<std::pair<const QMetaObject*, THandler>> handlers;
    return handlers;
}

// The handler of the component's nearest registered class.
const THandler* HandlerOf(const QObject* component) {
    // Walks from the object's own class upwards, which makes the nearest class win whatever the
    // order of registration. The pointer returned leads into the vector and must not be kept
    // across a registration, which may move the elements.
    for (const QMetaObject* m = component->metaObject(); m; m = m->superClass())
        for (const auto& [cls, handler] : Handlers())
            if (cls == m)
                return &handler;
    return nullptr;
}

}  // namespace

std::optional<Entry> ParseEntry(const QString& entry) {
    const qsizetype marker = entry.indexOf(QLatin1String("<P>"));
    if (marker < 0)
        return std::nullopt;
    QString path = entry.left(marker).trimmed();
    QString prop = entry.mid(marker + 3).trimmed();
    // The dots on both sides of the marker are separators: "A.B.<P>.C.D" gives the path A, B and
    // the property "C.D".
    if (path.endsWith('.'))
        path.chop(1);
    if (prop.startsWith('.'))
        prop.remove(0, 1);
    if (prop.isEmpty())
        return std::nullopt;
    Entry result;
    // Splitting an empty string would give one empty name, which FindComponent refuses; an empty
    // list instead leads to the root itself.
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
    // Comes first so that the program's own subclasses of Qt widgets, tab widgets and pages
    // included, keep their own names. Only Qt's names are translated, as QPushButton to
    // TPushButton.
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
    // Tab widgets are answered here and never reach the registry, so a handler registered for
    // QTabWidget or a subclass is not called. Apply does the same.
    if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
        if (prop == QLatin1String("ActivePage")) {
            QWidget* page = tabs->currentWidget();
            // Pages are found again by object name, so an unnamed page, like no page at all, is
            // stored as nil.
            values.emplace_back(prop,
                                TListingValueX::FromIdent(page && !page->objectName().isEmpty()
                                                              ? page->objectName()
                                                              : QStringLiteral("nil")));
        }
        return values;
    }
    if (const THandler* handler = HandlerOf(component))
        return handler->collect(component, prop);
    return values;
}

bool Apply(QObject* component, const QString& name, const TListingValueX& value) {
    if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
        if (name != QLatin1String("ActivePage") || value.kind != TListingValueX::Ident)
            return false;
        // The first page of that name is taken. A stored nil normally matches none, so the current
        // page stays and the result is false.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->objectName() == value.text) {
                tabs->setCurrentIndex(i);
                return true;
            }
        return false;
    }
    const THandler* handler = HandlerOf(component);
    return handler && handler->apply(component, name, value);
}

void RegisterHandler(const QMetaObject* componentClass, THandler handler) {
    for (auto& [cls, existing] : Handlers())
        if (cls == componentClass) {
            existing = std::move(handler);
            return;
        }
    Handlers().emplace_back(componentClass, std::move(handler));
}

QStringList SplitCommaText(const QString& text) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (text.trimmed().isEmpty())
        return items;
    // Each pass reads one item and stops on a comma or at the end. A comma is always followed by
    // another item, so "a,,b" gives three items and "a," gives "a" and an empty one.
    while (true) {
        while (i < n && text[i].isSpace())
            ++i;
        QString item;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote stands for one quote and does not end the item: "x""y" in
                    // quotes reads as x"y. Without a closing quote the item runs to the end of the
                    // text.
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
