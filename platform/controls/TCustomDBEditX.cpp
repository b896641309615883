/*
 * Keeps a line edit's text in step with a value, with link_ deciding when each direction runs. Its
 * callbacks lead to ShowValue, which fills the editor from ValueText, and to WriteText, which
 * hands the typed text to StoreText. User changes pass through BeginChange first, so a bound
 * dataset is in edit state before the control counts as modified. Keys, focus and mouse are
 * offered to the button, the stepping and the link before QLineEdit gets what is left.
 */
#include "platform/controls/TCustomDBEditX.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <algorithm>

#include "platform/db/TField.h"
#include "platform/ui/PopupPlace.h"

namespace {
constexpr int ButtonWidth = 16;

}  // namespace

TCustomDBEditX::TCustomDBEditX(QWidget* parent) : TFieldControlX(parent) {
    NameForAccessibility(this);
    // Both callbacks may set the text freely: setText does not emit textEdited, so showing a value
    // never begins a change.
    link_.OnDataChange = [this] { ShowValue(); };
    link_.OnUpdateData = [this] { WriteText(); };
    // Text changed without a key (a paste from the menu, a drop).
    connect(this, &QLineEdit::textEdited, this, [this] { UserAction([this] { BeginChange(); }); });
}

void TCustomDBEditX::SetEditButton(const TEditButtonX& button) {
    button_ = button;
    UpdateMargins();
    update();
}

// Empty while the button is hidden, which also brings the text margin back to 0. At 100 by 24
// pixels the button is 16 wide at x 83 and 22 high; at a width of 20 it shrinks to 10, leaving
// room for text.
QRect TCustomDBEditX::ButtonRect() const {
    if (!button_.Visible)
        return {};
    const int w = std::min(ButtonWidth, width() / 2);
    return QRect(width() - w - 1, 1, w, height() - 2);
}

void TCustomDBEditX::UpdateMargins() {
    setTextMargins(0, 0, ButtonRect().width(), 0);
}

void TCustomDBEditX::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateMargins();
}

// A refused edit returns before SetModified, so the control does not count as modified by it.
// Unbound, there is nothing to ask and the change is accepted.
bool TCustomDBEditX::BeginChange() {
    if (link_.Bound() && !link_.Edit())
        return false;
    link_.SetModified();
    return true;
}

void TCustomDBEditX::ChangeText(const QString& text) {
    if (isReadOnly() || !BeginChange())
        return;
    setText(text);
    link_.SetModified();  // a reload while entering edit state must not drop it
    link_.UpdateRecord();
}

void TCustomDBEditX::WriteText() {
    // Copied before Edit(), since a reload on entering edit state can run ShowValue and replace
    // the text.
    const QString typed = text();
    if (link_.Bound()) {
        TField* field = link_.Field();
        if (!field)
            return;
        if (!link_.Editing())
            link_.Edit();
    }
    // When StoreText raises, neither TextAccepted nor ShowValue runs, so the typed text stays for
    // the user to correct.
    StoreText(typed);
    TextAccepted(typed);
    if (!link_.Bound())
        ShowValue();  // bound, the field's change has shown it already
}

void TCustomDBEditX::SetValue(const QVariant& value) {
    if (link_.Bound()) {
        link_.SetFieldValue(value);
        return;
    }
    StoreValue(value);
    link_.Reset();
}

void TCustomDBEditX::ShowValue() {
    // Only a bound control takes its read-only state from the link; unbound, the state set by the
    // owner is kept.
    if (link_.Bound())
        setReadOnly(!link_.CanModify());
    setText(ValueText(hasFocus()));
    setModified(false);
    if (hasFocus())
        selectAll();
}

void TCustomDBEditX::ShowDropDown(QWidget* popup) {
    // Sized first, because the placement below depends on the popup's final size.
    popup->adjustSize();
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    popup->move(
        PopupPlace(QRect(mapToGlobal(QPoint(0, 0)), size()), popup->size(), area).topLeft());
    popup->show();
    popup->setFocus(Qt::PopupFocusReason);
}

void TCustomDBEditX::ButtonClick(int part) {
    if (!button_.Visible || isReadOnly())
        return;
    setFocus(Qt::MouseFocusReason);
    EditButtonClick(part);
}

void TCustomDBEditX::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (!isReadOnly() && (key == Qt::Key_F4 || (alt && key == Qt::Key_Down))) {
        UserAction([this] { DropDown(); });
        return;
    }
    if (!isReadOnly() && !alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        bool used = true;  // a step that failed used the key as well
        UserAction([&] { used = StepKey(key == Qt::Key_Up ? 1 : -1); });
        if (used)
            return;
    }
    if (link_.HandleKey(event, !isReadOnly()))
        return;
    QLineEdit::keyPressEvent(event);
}

void TCustomDBEditX::focusInEvent(QFocusEvent* event) {
    // Typed text not yet written is kept, as is the text when focus returns from a popup. The edit
    // form goes in before the base handler, whose select-all on Tab would be lost to a later
    // setText.
    if (!link_.Modified() && event->reason() != Qt::PopupFocusReason)
        setText(ValueText(true));
    QLineEdit::focusInEvent(event);
}

void TCustomDBEditX::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (link_.FocusLeft(this, event))
        setText(ValueText(false));
}

void TCustomDBEditX::mousePressEvent(QMouseEvent* event) {
    const QRect button = ButtonRect();
    if (event->button() == Qt::LeftButton && button.contains(event->position().toPoint())) {
        pressedPart_ = 1;
        // With a height of 24 the centre is y 11: a press at y 15 is the down half (-1), one at y
        // 8 the up half (1).
        if (button_.Style == ebsUpDownX && event->position().y() > button.center().y())
            pressedPart_ = -1;
        update();
        UserAction([this] { ButtonClick(pressedPart_); });
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TCustomDBEditX::mouseReleaseEvent(QMouseEvent* event) {
    // The release is consumed wherever the pointer is, as QLineEdit never saw the matching press.
    if (pressedPart_ != 0) {
        pressedPart_ = 0;
        update();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TCustomDBEditX::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const QRect r = ButtonRect();
    if (r.isEmpty())
        return;
    QPainter p(this);
    const QPalette& pal = palette();
    // A flat button: face and one border line; the pressed part darker.
    auto face = [&](const QRect& part, bool pressed, QStyle::PrimitiveElement arrow) {
        p.fillRect(part, pal.color(pressed ? QPalette::Mid : QPalette::Button));
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = part.adjusted(3, 2, -3, -2);
        // The arrow looks disabled when read-only too, matching ButtonClick, which then does
        // nothing.
        if (!isEnabled() || isReadOnly())
            opt.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(arrow, &opt, &p, this);
    };
    if (button_.Style == ebsUpDownX) {
        const QRect up(r.left(), r.top(), r.width(), r.height() / 2);
        // Takes the rest of the height, so an odd one leaves no gap: 21 splits into 10 and 11.
        const QRect down(r.left(), up.bottom() + 1, r.width(), r.height() - up.height());
        face(up, pressedPart_ == 1, QStyle::PE_IndicatorArrowUp);
        face(down, pressedPart_ == -1, QStyle::PE_IndicatorArrowDown);
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(down.topLeft(), down.topRight());
    } else if (button_.Style == ebsEllipsisX) {
        p.fillRect(r, pal.color(pressedPart_ ? QPalette::Mid : QPalette::Button));
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("..."));
    } else {
        face(r, pressedPart_ != 0, QStyle::PE_IndicatorArrowDown);
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(r.topLeft(), r.bottomLeft());
}
