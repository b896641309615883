/*
 * Keeps a check box in step with a bound field, or lets it hold a value of its own. Bound, the
 * field is the source: data changes run ShowValue, which turns the field's text into a state
 * through StateOfText, while a click runs Toggle, which writes text to the field and leaves the
 * state alone. Free-standing, the check state itself is the value.
 */
#include "platform/controls/TDBCheckBoxX.h"

#include "platform/db/TField.h"

TDBCheckBoxX::TDBCheckBoxX(QWidget* parent) : TFieldControlX(parent) {
    setTristate(true);  // the grey state shows, whatever a click may reach
    link_.OnDataChange = [this] { ShowValue(); };
}

void TDBCheckBoxX::SetValueChecked(const QString& text) {
    valueChecked_ = text;
    ShowValue();
}

void TDBCheckBoxX::SetValueUnchecked(const QString& text) {
    valueUnchecked_ = text;
    ShowValue();
}

// The checked text is compared first, so it wins when both texts are the same. With the default
// texts, "TRUE" gives checked, "false" gives unchecked and "yes" gives grey.
Qt::CheckState TDBCheckBoxX::StateOfText(const QString* text) const {
    if (!text)
        return Qt::PartiallyChecked;
    if (text->compare(valueChecked_, Qt::CaseInsensitive) == 0)
        return Qt::Checked;
    if (text->compare(valueUnchecked_, Qt::CaseInsensitive) == 0)
        return Qt::Unchecked;
    return Qt::PartiallyChecked;
}

void TDBCheckBoxX::ShowValue() {
    if (!link_.Bound())
        return;
    TField* field = link_.Field();
    if (!field || field->IsNull()) {
        setCheckState(StateOfText(nullptr));
        return;
    }
    const QString text = field->Text();
    setCheckState(StateOfText(&text));
}

QVariant TDBCheckBoxX::Value() const {
    if (link_.Bound()) {
        TField* field = link_.Field();
        return field ? field->AsVariant() : QVariant();
    }
    switch (checkState()) {
        case Qt::Checked:
            return true;
        case Qt::Unchecked:
            return false;
        default:
            return {};
    }
}

QString TDBCheckBoxX::ValueText() const {
    switch (checkState()) {
        case Qt::Checked:
            return valueChecked_;
        case Qt::Unchecked:
            return valueUnchecked_;
        default:
            return {};
    }
}

void TDBCheckBoxX::nextCheckState() {
    if (link_.Bound()) {
        UserAction([this] { Toggle(); });
        ShowValue();  // the field's state, whether the write went through or not
        return;
    }
    switch (checkState()) {
        case Qt::Checked:
            setCheckState(Qt::Unchecked);
            break;
        case Qt::Unchecked:
            // AllowGrayed counts only here, in the free-standing cycle; a bound click goes through
            // Toggle, which has no grey step.
            setCheckState(AllowGrayed ? Qt::PartiallyChecked : Qt::Checked);
            break;
        default:
            setCheckState(Qt::Checked);
            break;
    }
}

void TDBCheckBoxX::Toggle() {
    TField* field = link_.Field();
    if (!field || !link_.Edit())
        return;
    // A grey box is not checked, so it takes the checked text, just as a free-standing grey box
    // goes to checked.
    field->SetAsString(checkState() == Qt::Checked ? valueUnchecked_ : valueChecked_);
}
