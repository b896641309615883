#pragma once
// The lookup combo box as screen readers see it: a combo box whose value
// text is the shown list text and whose value is the key, with the drop-down
// as its action.
#include <QAccessibleWidget>

class TDBLookupComboboxX;

class TDBLookupComboboxXAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit TDBLookupComboboxXAccessible(TDBLookupComboboxX* combo);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // QAccessibleValueInterface: the key value.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override { return QVariant(); }
    QVariant minimumValue() const override { return QVariant(); }
    QVariant minimumStepSize() const override { return QVariant(); }

  private:
    TDBLookupComboboxX* Combo() const;
};

// Lets Qt's accessibility find the box's interface; the box calls it once.
void InstallLookupComboAccessibility();
// Tells a listening reader that the box's value changed.
void NotifyLookupComboValue(TDBLookupComboboxX* combo);
