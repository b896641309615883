/*
 * Presents the lookup combo box to Qt's accessibility layer. A factory wraps each such box in an
 * interface that keeps no copy of its state: text, value, open state and read-only state are read
 * from the box when asked for. Changes go the other way through the box's own methods, so an
 * assistive tool opens the list or sets the key by the box's usual path.
 */
#include "platform/controls/TDBLookupComboboxXAccessible.h"

#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/ui/TApplicationX.h"

namespace {
QAccessibleInterface* LookupComboFactory(const QString& /*className*/, QObject* object) {
    // Null for any other object leaves it to Qt's remaining factories.
    if (auto* combo = qobject_cast<TDBLookupComboboxX*>(object))
        return new TDBLookupComboboxXAccessible(combo);
    return nullptr;
}
}  // namespace

void InstallLookupComboAccessibility() {
    // The static initialiser registers the factory on the first call only; later calls do nothing.
    static const bool installed = (QAccessible::installFactory(LookupComboFactory), true);
    Q_UNUSED(installed);
}

void NotifyLookupComboValue(TDBLookupComboboxX* combo) {
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(combo, combo->KeyValue());
    QAccessible::updateAccessibility(&event);
}

TDBLookupComboboxXAccessible::TDBLookupComboboxXAccessible(TDBLookupComboboxX* combo)
    : QAccessibleWidget(combo, QAccessible::ComboBox) {}

TDBLookupComboboxX* TDBLookupComboboxXAccessible::Combo() const {
    return static_cast<TDBLookupComboboxX*>(widget());
}

void* TDBLookupComboboxXAccessible::interface_cast(QAccessible::InterfaceType t) {
    // The cast to the base comes before the conversion to void*, because with two base classes the
    // value interface lies at a different address from the object itself.
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString TDBLookupComboboxXAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return Combo()->Text();
    return QAccessibleWidget::text(t);
}

QAccessible::State TDBLookupComboboxXAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = Combo()->ListVisible();
    s.collapsed = !s.expanded;
    // An unbound box has no field to ask and keeps the state the base class reported.
    if (TField* field = Combo()->Field())
        s.readOnly = !field->CanModify();
    return s;
}

QStringList TDBLookupComboboxXAccessible::actionNames() const {
    return QAccessibleWidget::actionNames() << QAccessibleActionInterface::showMenuAction();
}

void TDBLookupComboboxXAccessible::doAction(const QString& actionName) {
    if (actionName == QAccessibleActionInterface::showMenuAction())
        Combo()->DropDown();
    else
        QAccessibleWidget::doAction(actionName);
}

QVariant TDBLookupComboboxXAccessible::currentValue() const {
    return Combo()->KeyValue();
}

void TDBLookupComboboxXAccessible::setCurrentValue(const QVariant& value) {
    // A value the bound field rejects is reported as a user's choice would be.
    try {
        // The exception must not travel on into the Qt code that made this call.
        Combo()->SetKeyValue(value);
    } catch (...) {
        ApplicationHandleException();
    }
}
