/*
 * Shows a list of texts and keeps the choice in step with a bound field. Field to box runs through
 * ShowValue, ItemOfValue and SetText; box to field runs through Value and WriteValue, which the
 * link reaches by OnUpdateData. A change of items, keys or pictures goes through Rebuild, which
 * refills the list and then puts the value back. The showing_ flag marks the times when the code
 * itself is changing the box. A small accessibility class answers screen readers for it.
 */
#include "platform/controls/TDBComboBoxX.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/db/TField.h"
#include "platform/ui/TImageList.h"

namespace {

// Qt names a combo box on Linux by its text and leaves the name to a label
// relation; a reader of this box hears its component name and its text.
class TAccessibleComboBoxX : public QAccessibleWidget {
  public:
    explicit TAccessibleComboBoxX(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return Box()->accessibleName().isEmpty() ? Box()->objectName()
                                                         : Box()->accessibleName();
            case QAccessible::Value:
                return Box()->currentText();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Box()->view()->isVisible();
        s.editable = Box()->isEditable();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList(showMenuAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction())
            Box()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

  private:
    TDBComboBoxX* Box() const { return static_cast<TDBComboBoxX*>(widget()); }
};

QAccessibleInterface* AccessibleComboBoxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TDBComboBoxX") && object && object->isWidgetType())
        return new TAccessibleComboBoxX(static_cast<QWidget*>(object));
    // Null tells Qt that this factory has nothing for the class, so the search for an interface
    // goes on elsewhere.
    return nullptr;
}

}  // namespace

TDBComboBoxX::TDBComboBoxX(QWidget* parent) : TFieldControlX(parent) {
    // The static local runs its initializer once, so the factory is installed with the first box
    // and not again for each later one.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleComboBoxFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    NameForAccessibility(this);
    setInsertPolicy(QComboBox::NoInsert);
    Rebuild();
    link_.OnDataChange = [this] { ShowValue(); };
    link_.OnUpdateData = [this] { WriteValue(); };
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] { Chosen(); });
}

void TDBComboBoxX::SetItems(const QStringList& items) {
    items_ = items;
    Rebuild();
}

void TDBComboBoxX::SetKeyItems(const QStringList& keys) {
    keyItems_ = keys;
    Rebuild();
}

void TDBComboBoxX::SetImages(TImageList* images) {
    images_ = images;
    Rebuild();
}

void TDBComboBoxX::Rebuild() {
    // The value has to be read before clear(), which drops the current index and the edit's text.
    const QVariant value = Value();
    showing_ = true;
    clear();
    // With key items only the items can be chosen.
    if (isEditable() != keyItems_.isEmpty()) {
        setEditable(keyItems_.isEmpty());
        if (QLineEdit* edit = lineEdit())  // a new one each time
            connect(edit, &QLineEdit::textEdited, this, [this] {
                // textEdited comes from typing and not from setEditText, so showing a field's
                // value does not mark the box as modified.
                UserAction([this] {
                    if (link_.Bound() && link_.Edit())
                        link_.SetModified();
                });
            });
    }
    for (int i = 0; i < items_.size(); ++i) {
        if (images_)
            addItem(QIcon(images_->Image(i)), items_[i]);
        else
            addItem(items_[i]);
    }
    // Qt selects the first item added to an empty combo box; without this reset a refilled box
    // would show a choice nobody made.
    setCurrentIndex(-1);
    showing_ = false;
    // A bound box reads the field again; only a free-standing one needs the value saved above.
    if (link_.Bound())
        ShowValue();
    else if (!value.isNull())
        SetValue(value);
}

QString TDBComboBoxX::ItemOfValue(const QString& value) const {
    if (keyItems_.isEmpty())
        return value;
    const int k = keyItems_.indexOf(value);
    // Items and keys are set by separate calls and may differ in length, so the place is checked
    // against both. With keys 1, 2 and items One, Two, the value 2 gives Two, and 3 gives an empty
    // text that clears the choice.
    return k >= 0 && k < items_.size() ? items_[k] : QString();
}

QVariant TDBComboBoxX::Value() const {
    if (!keyItems_.isEmpty()) {
        const int i = currentIndex();
        return i >= 0 && i < keyItems_.size() ? QVariant(keyItems_[i]) : QVariant();
    }
    const QString text = currentText();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void TDBComboBoxX::SetText(const QString& text) {
    const int i = items_.indexOf(text);
    if (!keyItems_.isEmpty() && i < 0 && !text.isEmpty())
        return;  // no item of that text: nothing to choose
    // The index goes first because changing it replaces the edit's text; a text that is not in the
    // list gives -1 and then stands in the edit alone.
    setCurrentIndex(i);
    if (isEditable())
        setEditText(text);
}

void TDBComboBoxX::SetValue(const QVariant& value) {
    const QString text = value.isNull() ? QString() : value.toString();
    if (!link_.Bound()) {
        SetText(ItemOfValue(text));
        return;
    }
    link_.SetFieldValue(text.isEmpty() ? QVariant() : QVariant(text));
}

void TDBComboBoxX::ShowValue() {
    if (!link_.Bound())
        return;  // the free-standing box holds its own text
    TField* field = link_.Field();
    showing_ = true;
    SetText(field ? ItemOfValue(field->Text()) : QString());
    showing_ = false;
}

void TDBComboBoxX::WriteValue() {
    if (link_.Field())
        link_.SetFieldValue(Value());
}

void TDBComboBoxX::Chosen() {
    if (!link_.Bound() || showing_)
        return;
    // A choice from the list is written at once.
    UserAction([this] {
        // The box already shows the new choice at this point, so when the link refuses to edit,
        // the field's value is put back.
        if (!link_.Edit()) {
            ShowValue();
            return;
        }
        link_.SetModified();
        link_.UpdateRecord();
    });
}

void TDBComboBoxX::keyPressEvent(QKeyEvent* event) {
    // The link sees each key first and is told whether the box can be typed in; the combo box gets
    // what the link does not take.
    if (!link_.HandleKey(event, isEditable()))
        QComboBox::keyPressEvent(event);
}

void TDBComboBoxX::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    link_.FocusLeft(this, event);
}
