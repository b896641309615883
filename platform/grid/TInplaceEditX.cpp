// In-place editing of the grid: the editor, its buttons, check boxes and
// the drop-down lists.
#include "platform/grid/TInplaceEditX.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QToolTip>
#include <QVariant>
#include <algorithm>

#include "platform/db/DisplayFormat.h"
#include "platform/grid/TDBGridX_p.h"

namespace {
constexpr int kButtonWidth = 16;

}  // namespace

// ---- Grid side of editing ------------------------------------------------------

bool TCustomDBGridX::Impl::CanEditColumn(const TColumnX* column) const {
    return (q->options_ & dgEditing) && q->ColumnAcceptsEdits(column);
}

TColumnButtonStyleX TCustomDBGridX::Impl::EffectiveButtonStyle(const TColumnX* column) const {
    if (!column)
        return cbsNone;
    if (column->ButtonStyle != cbsAuto)
        return column->ButtonStyle;
    TField* field = column->Field();
    if ((field && field->IsLookup()) || !column->PickList.isEmpty())
        return cbsDropDown;
    return cbsNone;
}

QRect TCustomDBGridX::Impl::EditButtonRect(const QRect& cell) const {
    const int w = std::min(kButtonWidth, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

void TCustomDBGridX::Impl::ShowEditor(const QString* initialText) {
    TDataSet* ds = q->DataSet();
    TColumnX* column = q->SelectedColumn();
    if (!ds || !ds->Active() || !column || !CanEditColumn(column) || column->Checkboxes)
        return;
    if (column->ShowsImages() && column->PickList.isEmpty())
        return;
    if (!editor) {
        editor = new TInplaceEditX(q);
        QObject::connect(editor, &QLineEdit::textEdited, q, [this] {
            TDataSet* set = q->DataSet();
            if (set && set->State() == dsBrowse) {
                QScopedValueRollback guard(writingEditor, true);
                set->Edit();
            }
        });
    }
    editorMode = true;
    editor->LoadFromField();
    PlaceEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    if (initialText && !editor->isReadOnly()) {
        if (ds->State() == dsBrowse) {
            QScopedValueRollback guard(writingEditor, true);
            try {
                ds->Edit();
            } catch (...) {
                HideEditor();
                throw;
            }
        }
        editor->setText(*initialText);
        editor->setModified(true);
    }
    q->viewport()->update();
}

void TCustomDBGridX::Impl::HideEditor() {
    if (dropDown)
        dropDown->close();
    if (!editor) {
        editorMode = false;
        return;
    }
    const bool hadFocus = editor->hasFocus();
    editorMode = false;
    editor->hide();
    editor->setModified(false);
    if (hadFocus)
        q->setFocus(Qt::OtherFocusReason);
    q->viewport()->update();
}

void TCustomDBGridX::Impl::PlaceEditor() {
    if (!editorMode || !editor)
        return;
    EnsureLayout();
    const QRect cell = q->CellRect(q->SelectedIndex(), CurrentRow());
    if (cell.isEmpty()) {
        editor->hide();
        return;
    }
    editor->setGeometry(cell);
    if (!editor->isVisible())
        editor->show();
}

void TCustomDBGridX::Impl::WriteEditor() {
    if (!editorMode || !editor || !editor->isModified() || writingEditor)
        return;
    TColumnX* column = q->SelectedColumn();
    TDataSet* ds = q->DataSet();
    if (!column || !ds || !ds->Active() || !CanEditColumn(column))
        return;
    TField* field = column->Field();
    if (!field || field->IsLookup())
        return;
    QString text = editor->text();
    if (!column->KeyList.isEmpty()) {
        const int k = column->PickList.indexOf(text);
        if (k >= 0 && k < column->KeyList.size())
            text = column->KeyList[k];
    }
    QScopedValueRollback guard(writingEditor, true);
    if (ds->State() == dsBrowse)
        ds->Edit();
    field->SetText(text);  // a rejected value raises; the editor keeps the text
    editor->setModified(false);
}

void TCustomDBGridX::Impl::EditorButton(int part) {
    TColumnX* column = q->SelectedColumn();
    if (!column || !editor)
        return;
    switch (EffectiveButtonStyle(column)) {
        case cbsUpDown: {
            const QString text = editor->text().trimmed();
            double value = text.isEmpty() ? 0 : StrToFloat(text);
            value += (part < 0 ? -1 : 1) * column->Increment;
            TDataSet* ds = q->DataSet();
            if (ds && ds->State() == dsBrowse) {
                QScopedValueRollback guard(writingEditor, true);
                ds->Edit();
            }
            editor->setText(FloatToStrG(value, 15));
            editor->setModified(true);
            return;
        }
        case cbsEllipsis:
            if (q->OnEditButtonClick)
                q->OnEditButtonClick(q);
            return;
        case cbsDropDown: {
            TField* field = column->Field();
            TDropDownX* list = nullptr;
            if (field && field->IsLookup() && field->LookupDataSet)
                list = new TDropDownX(q, column, field);
            else if (!column->PickList.isEmpty())
                list = new TDropDownX(q, column, column->PickList, editor->text());
            if (!list) {
                if (q->OnEditButtonClick)
                    q->OnEditButtonClick(q);
                return;
            }
            if (dropDown)
                dropDown->close();
            dropDown = list;
            const QRect cell = editor->geometry();
            list->ShowUnder(QRect(q->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
            return;
        }
        default:
            return;
    }
}

void TCustomDBGridX::Impl::ChooseFromList(TColumnX* column, const QVariant& value,
                                          const QString& text, bool lookup) {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || column != q->SelectedColumn() || !CanEditColumn(column))
        return;
    if (!lookup) {
        if (editor) {
            editor->setText(text);
            editor->setModified(true);
        }
        WriteEditor();
        return;
    }
    TField* keyField = q->ColumnValueField(column);
    if (!keyField)
        return;
    QScopedValueRollback guard(writingEditor, true);
    if (ds->State() == dsBrowse)
        ds->Edit();
    if (value.isNull() || !value.isValid())
        keyField->Clear();
    else
        keyField->SetAsVariant(value);
    if (editor) {
        editor->setText(text);
        editor->setModified(false);
    }
    q->viewport()->update();
}

void TCustomDBGridX::Impl::ToggleCheckbox(TColumnX* column) {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || !CanEditColumn(column))
        return;
    TField* field = column->Field();
    const TCheckBoxStateX state = column->CheckboxState();
    if (ds->State() == dsBrowse)
        ds->Edit();
    if (field->DataType() == ftBoolean)
        field->SetAsBoolean(state != cbChecked);
    else
        field->SetAsString(state == cbChecked ? column->UncheckedValue : column->CheckedValue);
    q->viewport()->update();
}

// ---- The editor -----------------------------------------------------------------

TInplaceEditX::TInplaceEditX(TCustomDBGridX* grid) : QLineEdit(grid->viewport()), grid_(grid) {
    setFrame(false);
    // No name of its own: the editor is a part of the grid, not a component
    // of the window, and a focused editor is not stored as the active control.
}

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
    setTextMargins(0, 0, ButtonRect().width(), 0);
}

void TInplaceEditX::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateMargins();
}

QRect TInplaceEditX::ButtonRect() const {
    if (buttonStyle_ == cbsNone)
        return QRect();
    const int w = std::min(kButtonWidth, width() / 2);
    return QRect(width() - w, 0, w, height());
}

bool TInplaceEditX::focusNextPrevChild(bool) {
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
    if ((key == Qt::Key_Down && (mods & Qt::AltModifier)) || key == Qt::Key_F4) {
        if (buttonStyle_ == cbsDropDown)
            d->EditorButton(0);
        return;
    }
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
    if (pressedPart_ != 0) {
        pressedPart_ = 0;
        update();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TInplaceEditX::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const QRect button = ButtonRect();
    if (button.isEmpty())
        return;
    QPainter p(this);
    TGridPrivateX::Of(grid_)->DrawEditButtonGlyph(p, button, buttonStyle_, pressedPart_);
}

// ---- Drop-down list ---------------------------------------------------------------

TDropDownX::TDropDownX(TCustomDBGridX* grid, TColumnX* column, const QStringList& items,
                       const QString& current)
    : QFrame(grid, Qt::Popup), grid_(grid), column_(column), items_(items) {
    current_ = std::max(0, static_cast<int>(items_.indexOf(current)));
    Init();
}

TDropDownX::TDropDownX(TCustomDBGridX* grid, TColumnX* column, TField* lookupField)
    : QFrame(grid, Qt::Popup),
      grid_(grid),
      column_(column),
      lookupField_(lookupField),
      lookup_(lookupField->LookupDataSet) {
    const TDropDownBoxX& box = column->DropDownBox;
    const QString names =
        box.ListFields.isEmpty() ? lookupField->LookupResultField : box.ListFields;
    for (const QString& name : names.split(';', Qt::SkipEmptyParts)) {
        if (TField* f = lookup_ ? lookup_->FindField(name.trimmed()) : nullptr)
            listFields_.push_back(f);
    }
    special_ = column->DropDownSpecRow.Visible;
    // Start on the row of the current key.
    TField* keyField = grid->ColumnValueField(column);
    const QVariant key = keyField ? keyField->AsVariant() : QVariant();
    current_ = 0;
    if (lookup_ && lookup_->Active() && !key.isNull()) {
        TField* lookupKey = lookup_->FindField(lookupField->LookupKeyFields.section(';', 0, 0));
        const int rows = lookup_->RecordCount();
        for (int r = 0; lookupKey && r < rows; ++r) {
            TDataSet::TRowScope scope(lookup_, r);
            if (SameKeyX(lookupKey->AsVariant(), key)) {
                current_ = r + (special_ ? 1 : 0);
                break;
            }
        }
    }
    Init();
}

TDropDownX::~TDropDownX() = default;

void TDropDownX::Init() {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("DropDownList"));
    setMouseTracking(true);
    setFont(column_->Font.ToQFont());
    rowHeight_ = QFontMetrics(font()).height() + 4;
    scroll_ = new QScrollBar(Qt::Vertical, this);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        top_ = v;
        update();
    });
    if (!lookupField_ || column_->DropDownBox.Sizable)
        new QSizeGrip(this);
    // Column widths: each list column as wide as its widest text.
    const int n = ListColumnCount();
    columnWidths_.assign(n, 0);
    const QFontMetrics fm(font());
    const QFontMetrics special(column_->DropDownSpecRow.Font.ToQFont());
    const int rows = RowCount();
    const int measured = std::min(rows, 1000);
    for (int r = 0; r < measured; ++r) {
        for (int c = 0; c < n; ++c) {
            const QFontMetrics& m = DataRowOf(r) < 0 && special_ ? special : fm;
            columnWidths_[c] = std::max(columnWidths_[c], m.horizontalAdvance(CellText(r, c)) + 8);
        }
    }
    if (lookupField_ && column_->DropDownBox.ShowTitles) {
        std::vector<QString> labels;
        for (const TField* f : listFields_)
            labels.push_back(f->DisplayLabel());
        titles_.Build(labels, column_->DropDownBox.UseMultiTitle, rowHeight_ - 1, 0);
        // A title is as wide as its text; an upper one that spans several
        // columns widens the last of them.
        for (const auto& node : titles_.Nodes()) {
            int spanned = 0;
            for (int c = node->FirstColumn; c <= node->LastColumn; ++c)
                spanned += columnWidths_[c];
            const int need = fm.horizontalAdvance(node->Text) + 8;
            if (need > spanned)
                columnWidths_[node->LastColumn] += need - spanned;
        }
    }
}

QRect TDropDownX::TitleNodeRect(const TTitleNodeX* node) const {
    int x = 1;
    for (int c = 0; c < node->FirstColumn; ++c)
        x += columnWidths_[c];
    int w = 0;
    for (int c = node->FirstColumn; c <= node->LastColumn; ++c)
        w += columnWidths_[c];
    return QRect(x, 1 + titles_.NodeTop(node), w, node->Height);
}

const TTitleNodeX* TDropDownX::TitleNodeAt(const QPoint& pos) const {
    if (pos.y() >= 1 + TitleHeight())
        return nullptr;
    for (const auto& node : titles_.Nodes())
        if (TitleNodeRect(node.get()).contains(pos))
            return node.get();
    return nullptr;
}

int TDropDownX::RowCount() const {
    if (!lookupField_)
        return static_cast<int>(items_.size());
    const int rows = lookup_ && lookup_->Active() ? lookup_->RecordCount() : 0;
    return rows + (special_ ? 1 : 0);
}

int TDropDownX::DataRowOf(int row) const {
    if (!lookupField_)
        return row;
    return special_ ? row - 1 : row;
}

QString TDropDownX::CellText(int row, int listColumn) const {
    if (!lookupField_)
        return row >= 0 && row < items_.size() ? items_[row] : QString();
    const int dataRow = DataRowOf(row);
    if (dataRow < 0)
        return column_->DropDownSpecRow.CellsText.section(';', listColumn, listColumn);
    if (!lookup_ || listColumn >= static_cast<int>(listFields_.size()))
        return QString();
    TDataSet::TRowScope scope(lookup_, dataRow);
    return listFields_[listColumn]->DisplayText();
}

int TDropDownX::TitleHeight() const {
    return lookupField_ && column_->DropDownBox.ShowTitles ? titles_.TotalHeight() : 0;
}

int TDropDownX::VisibleRows() const {
    return std::max(1, (height() - 2 - TitleHeight()) / rowHeight_);
}

void TDropDownX::ShowUnder(const QRect& cell) {
    const int n = ListColumnCount();
    int contentWidth = 2;
    for (int c = 0; c < n; ++c)
        contentWidth += columnWidths_[c];
    const int wanted = lookupField_ ? column_->DropDownBox.Width : 0;
    const int rows =
        std::min(RowCount(), std::max(1, lookupField_ ? column_->DropDownBox.Rows : 8));
    const bool needsScroll = RowCount() > rows;
    const int scrollWidth = needsScroll ? scroll_->sizeHint().width() : 0;
    int width = cell.width();
    if (wanted < 0)
        width = std::max(cell.width(), contentWidth + scrollWidth);
    else if (wanted > 0)
        width = wanted;
    if (!lookupField_)
        width = std::max(cell.width(), contentWidth + scrollWidth);
    const int height = 2 + TitleHeight() + rows * rowHeight_;
    QRect place(cell.left(), cell.bottom() + 1, width, height);
    if (QScreen* screen = QGuiApplication::screenAt(cell.center())) {
        const QRect area = screen->availableGeometry();
        if (place.bottom() > area.bottom() &&
            cell.top() - area.top() > area.bottom() - cell.bottom())
            place.moveBottom(cell.top() - 1);
        if (place.right() > area.right())
            place.moveRight(area.right());
        if (place.left() < area.left())
            place.moveLeft(area.left());
    }
    setGeometry(place);
    if (wanted >= 0 && lookupField_ && wanted == 0) {
        // As wide as the cell: the list columns share it.
        const int room = std::max(1, width - 2 - scrollWidth);
        int total = std::max(1, contentWidth - 2);
        int given = 0;
        for (int c = 0; c < n; ++c) {
            columnWidths_[c] = c == n - 1 ? room - given : columnWidths_[c] * room / total;
            given += columnWidths_[c];
        }
    }
    EnsureVisible(current_);
    show();
    setFocus(Qt::PopupFocusReason);
}

void TDropDownX::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int w = scroll_->sizeHint().width();
    scroll_->setGeometry(width() - 1 - w, 1 + TitleHeight(), w, height() - 2 - TitleHeight() - 12);
    if (auto* grip = findChild<QSizeGrip*>())
        grip->setGeometry(width() - 1 - w, height() - 13, w, 12);
    UpdateScrollBar();
}

void TDropDownX::UpdateScrollBar() {
    const int visibleRows = VisibleRows();
    scroll_->setVisible(RowCount() > visibleRows);
    scroll_->setRange(0, std::max(0, RowCount() - visibleRows));
    scroll_->setPageStep(visibleRows);
    scroll_->setValue(top_);
}

void TDropDownX::EnsureVisible(int row) {
    const int visibleRows = VisibleRows();
    if (row < top_)
        top_ = row;
    else if (row >= top_ + visibleRows)
        top_ = row - visibleRows + 1;
    top_ = std::clamp(top_, 0, std::max(0, RowCount() - visibleRows));
    UpdateScrollBar();
    update();
}

void TDropDownX::SetCurrentRow(int row) {
    if (RowCount() == 0)
        return;
    current_ = std::clamp(row, 0, RowCount() - 1);
    EnsureVisible(current_);
}

void TDropDownX::Choose(int row) {
    if (row < 0 || row >= RowCount())
        return;
    QPointer<TDropDownX> self(this);
    auto* d = TGridPrivateX::Of(grid_);
    QVariant value;
    QString text;
    if (!lookupField_) {
        text = items_[row];
    } else if (DataRowOf(row) < 0) {
        value = column_->DropDownSpecRow.Value;
        text = CellText(row, 0);
    } else {
        TDataSet::TRowScope scope(lookup_, DataRowOf(row));
        if (TField* key = lookup_->FindField(lookupField_->LookupKeyFields.section(';', 0, 0)))
            value = key->AsVariant();
        if (TField* result = lookup_->FindField(lookupField_->LookupResultField))
            text = result->DisplayText();
    }
    close();
    d->ChooseFromList(column_, value, text, lookupField_ != nullptr);
}

int TDropDownX::RowAt(const QPoint& pos) const {
    if (pos.y() < 1 + TitleHeight())
        return -1;
    const int row = top_ + (pos.y() - 1 - TitleHeight()) / rowHeight_;
    return row < RowCount() ? row : -1;
}

void TDropDownX::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            SetCurrentRow(current_ - 1);
            return;
        case Qt::Key_Down:
            SetCurrentRow(current_ + 1);
            return;
        case Qt::Key_PageUp:
            SetCurrentRow(current_ - VisibleRows());
            return;
        case Qt::Key_PageDown:
            SetCurrentRow(current_ + VisibleRows());
            return;
        case Qt::Key_Home:
            SetCurrentRow(0);
            return;
        case Qt::Key_End:
            SetCurrentRow(RowCount() - 1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Choose(current_);
            return;
        case Qt::Key_Escape:
        case Qt::Key_F4:
            close();
            return;
        default:
            QFrame::keyPressEvent(event);
    }
}

int TDropDownX::ListColumnAt(int x) const {
    int left = 1;
    for (int c = 0; c < static_cast<int>(columnWidths_.size()); ++c) {
        if (x >= left && x < left + columnWidths_[c])
            return c;
        left += columnWidths_[c];
    }
    return -1;
}

int TDropDownX::ColumnBorderAt(int x) const {
    int right = 1;
    for (int c = 0; c < static_cast<int>(columnWidths_.size()); ++c) {
        right += columnWidths_[c];
        if (std::abs(x - right) <= 3)
            return c;
    }
    return -1;
}

void TDropDownX::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos)) {
        close();
        return;
    }
    if (lookupField_ && column_->DropDownBox.ColumnResize && pos.y() < 1 + TitleHeight()) {
        const int c = ColumnBorderAt(pos.x());
        if (c >= 0) {
            resizing_ = c;
            resizeStartX_ = pos.x();
            resizeStartWidth_ = columnWidths_[c];
            return;
        }
    }
    const int row = RowAt(pos);
    if (row >= 0)
        SetCurrentRow(row);
}

void TDropDownX::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (resizing_ >= 0) {
        columnWidths_[resizing_] = std::max(8, resizeStartWidth_ + pos.x() - resizeStartX_);
        update();
        return;
    }
    const bool border = lookupField_ && column_->DropDownBox.ColumnResize &&
                        pos.y() < 1 + TitleHeight() && ColumnBorderAt(pos.x()) >= 0;
    setCursor(border ? Qt::SplitHCursor : Qt::ArrowCursor);
}

bool TDropDownX::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // Tool tips for texts that do not fit their cells.
        auto* help = static_cast<QHelpEvent*>(e);
        QString tip;
        if (lookupField_ && column_->DropDownBox.ShowHints) {
            const int c = ListColumnAt(help->pos().x());
            QString text;
            int room = c >= 0 ? columnWidths_[c] : 0;
            if (const TTitleNodeX* node = TitleNodeAt(help->pos())) {
                text = node->Text;
                room = TitleNodeRect(node).width();
            } else if (c >= 0 && RowAt(help->pos()) >= 0) {
                text = CellText(RowAt(help->pos()), c);
            }
            if (c >= 0 && QFontMetrics(font()).horizontalAdvance(text) > room - 6)
                tip = text;
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QFrame::event(e);
}

void TDropDownX::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_ >= 0) {
        resizing_ = -1;
        return;
    }
    const int row = RowAt(event->position().toPoint());
    if (row >= 0 && row == current_ && event->button() == Qt::LeftButton)
        Choose(row);
}

void TDropDownX::wheelEvent(QWheelEvent* event) {
    top_ =
        std::clamp(top_ - event->angleDelta().y() / 40, 0, std::max(0, RowCount() - VisibleRows()));
    UpdateScrollBar();
    update();
}

void TDropDownX::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const int scrollW = scroll_->isVisible() ? scroll_->width() : 0;
    const QRect area(1, 1, width() - 2 - scrollW, height() - 2);
    p.setClipRect(area);
    p.fillRect(area, ColorToQColor(clWindow));
    const TDropDownBoxX* box = lookupField_ ? &column_->DropDownBox : nullptr;
    const int n = ListColumnCount();
    int y = 1;
    if (TitleHeight() > 0) {
        p.setFont(font());
        for (const auto& node : titles_.Nodes()) {
            const QRect cell = TitleNodeRect(node.get());
            p.fillRect(cell, ColorToQColor(clBtnFace));
            p.setPen(ColorToQColor(clBtnShadow));
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.setPen(ColorToQColor(clBtnText));
            // An upper title is centred over its columns, a column's own one left.
            const Qt::Alignment align =
                node->FirstColumn != node->LastColumn ? Qt::AlignHCenter : Qt::AlignLeft;
            p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | align, node->Text);
        }
        y += TitleHeight();
    }
    const int last = std::min(RowCount(), top_ + VisibleRows() + 1);
    for (int row = top_; row < last; ++row, y += rowHeight_) {
        const bool current = row == current_;
        const int dataRow = DataRowOf(row);
        std::unique_ptr<TDataSet::TRowScope> scope;
        if (lookupField_ && dataRow >= 0)
            scope = std::make_unique<TDataSet::TRowScope>(lookup_, dataRow);
        int x = 1;
        for (int c = 0; c < n; ++c) {
            const QRect cell(x, y, columnWidths_[c], rowHeight_);
            TFont font =
                lookupField_ && dataRow < 0 ? column_->DropDownSpecRow.Font : column_->Font;
            TColor background = current ? clHighlight : clWindow;
            if (current)
                font.SetColor(clHighlightText);
            if (box && box->OnGetCellParams && dataRow >= 0)
                box->OnGetCellParams(grid_, column_, font, background,
                                     current ? TGridDrawState(gdSelected | gdFocused) : 0);
            p.fillRect(cell, ColorToQColor(background));
            p.setFont(font.ToQFont());
            p.setPen(ColorToQColor(font.Color()));
            QString text = CellText(row, c);
            if (box && box->EllipsisInCells)
                text = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, cell.width() - 6);
            p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            if (box && box->ColLines) {
                p.setPen(ColorToQColor(clBtnFace));
                p.drawLine(cell.topRight(), cell.bottomRight());
            }
            x += columnWidths_[c];
        }
    }
}
