// The in-place editor: a line edit over the current cell with the column's
// edit button.
#include "platform/grid/TInplaceEditX.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "platform/grid/TDBGridX_p.h"
#include "platform/grid/TDropDownX.h"

TInplaceEditX::TInplaceEditX(TCustomDBGridX* grid) : QLineEdit(grid->viewport()), grid_(grid) {
    setFrame(false);
    // No name of its own: the editor is a part of the grid, not a component
    // of the window, and a focused editor is not stored as the active control.
}

// The button style is set before the margins because ButtonRect depends on it, and both are
// refreshed even when there is no column or field to show.
void TInplaceEditX::LoadFromField() {
    TColumnX* column = grid_->SelectedColumn();
    TField* field = column ? column->Field() : nullptr;
    auto* d = TGridPrivateX::Of(grid_);
    buttonStyle_ = d->EffectiveButtonStyle(column);
    UpdateMargins();
    if (!column || !field) {
        setText(QString());
        setModified(false);
        return;
    }
    QFont font = column->Font.ToQFont();
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, ColorToQColor(column->Font.Color()));
    pal.setColor(QPalette::Base, ColorToQColor(column->Color));
    setPalette(pal);
    switch (column->Alignment()) {
        case taRightJustify:
            setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case taCenter:
            setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            break;
        default:
            setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
    }
    // Lookup columns and columns with a key list show the grid's display text and cannot be typed
    // into; other columns load the field's own text for editing.
    const bool pickOnly = !column->KeyList.isEmpty();
    setReadOnly(field->IsLookup() || pickOnly);
    if (field->IsLookup() || pickOnly)
        setText(grid_->ColumnDisplayText(column));
    else
        setText(field->Text());
    setModified(false);
    selectAll();
}

void TInplaceEditX::UpdateMargins() {
    // Keeps the text from running under the button. It must be repeated whenever the style or the
    // size changes.
    setTextMargins(0, 0, ButtonRect().width(), 0);
}

void TInplaceEditX::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateMargins();
}

QRect TInplaceEditX::ButtonRect() const {
    if (buttonStyle_ == cbsNone)
        return QRect();
    // A cell 100 wide gets the full 16 pixels, one 20 wide gets 10.
    const int w = std::min(EditButtonWidthX, width() / 2);
    return QRect(width() - w, 0, w, height());
}

bool TInplaceEditX::focusNextPrevChild(bool) {
    // Refusing the focus move makes Qt deliver Tab to keyPressEvent as an ordinary key, which
    // passes it on.
    return false;  // Tab goes to the grid
}

void TInplaceEditX::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Focus going elsewhere than the grid or its list ends the editor's
    // part in the grid's focus handling.
    QWidget* next = QApplication::focusWidget();
    auto* d = TGridPrivateX::Of(grid_);
    if (event->reason() == Qt::PopupFocusReason || next == grid_ ||
        (d->dropDown && (next == d->dropDown || d->dropDown->isAncestorOf(next))))
        return;
    if (next && !grid_->isAncestorOf(next))
        QApplication::sendEvent(grid_, event);
}

void TInplaceEditX::keyPressEvent(QKeyEvent* event) {
    auto* d = TGridPrivateX::Of(grid_);
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Both keys are used up here even when the column has no drop-down button.
    if ((key == Qt::Key_Down && (mods & Qt::AltModifier)) || key == Qt::Key_F4) {
        if (buttonStyle_ == cbsDropDown)
            d->EditorButton(0);
        return;
    }
    // Has to come before the switch, which would hand Up and Down to the grid as row moves.
    if (buttonStyle_ == cbsUpDown && (mods & Qt::ControlModifier) &&
        (key == Qt::Key_Up || key == Qt::Key_Down)) {
        d->EditorButton(key == Qt::Key_Up ? 1 : -1);
        return;
    }
    bool toGrid = false;
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_F2:
        case Qt::Key_Insert:
            toGrid = true;
            break;
        case Qt::Key_Left:
            // The arrows leave the editor only from the end of the text with nothing selected.
            // LoadFromField selects everything, so the first Left or Right in a non-empty cell
            // just drops the selection.
            toGrid = cursorPosition() == 0 && !hasSelectedText();
            break;
        case Qt::Key_Right:
            toGrid = cursorPosition() == text().size() && !hasSelectedText();
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            toGrid = (mods & Qt::ControlModifier) != 0;
            break;
        case Qt::Key_Delete:
            toGrid = (mods & Qt::ControlModifier) != 0;
            break;
        default:
            break;
    }
    if (toGrid) {
        // The grid gets its own copy, and the original is accepted so that it does not also travel
        // up through the parent widgets to the grid.
        QKeyEvent copy(event->type(), key, mods, event->text());
        QApplication::sendEvent(grid_, &copy);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TInplaceEditX::mousePressEvent(QMouseEvent* event) {
    const QRect button = ButtonRect();
    if (event->button() == Qt::LeftButton && button.contains(event->position().toPoint())) {
        // The same value goes to EditorButton and to the painting: 1 for the whole button or its
        // upper half, -1 for the lower half of an up-down button. The line edit never sees the
        // press, so the caret stays put.
        pressedPart_ = 1;
        if (buttonStyle_ == cbsUpDown && event->position().y() >= button.center().y())
            pressedPart_ = -1;
        update();
        TGridPrivateX::Of(grid_)->EditorButton(pressedPart_);
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TInplaceEditX::mouseReleaseEvent(QMouseEvent* event) {
    // Ends a press that began on the button, wherever the mouse is now; the line edit saw no press
    // and must not get the release.
    if (pressedPart_ != 0) {
        pressedPart_ = 0;
        update();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TInplaceEditX::paintEvent(QPaintEvent* event) {
    // The line edit paints first, as the button would otherwise be covered by its background.
    QLineEdit::paintEvent(event);
    const QRect button = ButtonRect();
    if (button.isEmpty())
        return;
    QPainter p(this);
    TGridPrivateX::Of(grid_)->DrawEditButtonGlyph(p, button, buttonStyle_, pressedPart_);
}
