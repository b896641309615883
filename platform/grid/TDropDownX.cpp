// The drop-down lists of the in-place editor: a pick list, or the rows of a
// lookup column's lookup dataset with titles and the special first row.
#include "platform/grid/TDropDownX.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QToolTip>
#include <QVariant>
#include <algorithm>

#include "platform/db/KeyValue.h"
#include "platform/grid/TDBGridX_p.h"
#include "platform/ui/PopupPlace.h"

// Shows a fixed list of texts. A current text that is not in the list gives indexOf -1, which
// becomes row 0.
TDropDownX::TDropDownX(TCustomDBGridX* grid, TColumnX* column, const QStringList& items,
                       const QString& current)
    : QFrame(grid, Qt::Popup), grid_(grid), column_(column), items_(items) {
    current_ = std::max(0, static_cast<int>(items_.indexOf(current)));
    Init();
}

// Shows rows of the lookup dataset. Without ListFields the result field is the single list column.
TDropDownX::TDropDownX(TCustomDBGridX* grid, TColumnX* column, TField* lookupField)
    : QFrame(grid, Qt::Popup),
      grid_(grid),
      column_(column),
      lookupField_(lookupField),
      lookup_(lookupField->LookupDataSet) {
    const TDropDownBoxX& box = column->DropDownBox;
    const QString names =
        box.ListFields.isEmpty() ? lookupField->LookupResultField : box.ListFields;
    // A name that finds no field is dropped and the following ones close up, so list column
    // numbers count the fields found, not the names given.
    for (const QString& name : names.split(';', Qt::SkipEmptyParts)) {
        if (TField* f = lookup_ ? lookup_->FindField(name.trimmed()) : nullptr)
            listFields_.push_back(f);
    }
    special_ = column->DropDownSpecRow.Visible;
    // Start on the row of the current key.
    TField* keyField = grid->ColumnValueField(column);
    const QVariant key = keyField ? keyField->AsVariant() : QVariant();
    current_ = 0;
    // The search compares the first lookup key field only and stops at the first match. With the
    // special row shown, data row 4 becomes list row 5; without a match the list starts on row 0,
    // which is then the special row.
    if (lookup_ && lookup_->Active() && !key.isNull()) {
        TField* lookupKey = lookup_->FindField(lookupField->LookupKeyFields.section(';', 0, 0));
        const int rows = lookup_->RecordCount();
        for (int r = 0; lookupKey && r < rows; ++r) {
            TDataSet::TRowScope scope(lookup_, r);
            if (SameKeyValue(lookupKey->AsVariant(), key)) {
                current_ = r + (special_ ? 1 : 0);
                break;
            }
        }
    }
    Init();
}

TDropDownX::~TDropDownX() = default;

// Both constructors call this last, because measuring the columns needs the items or list fields
// and the special-row flag already set.
void TDropDownX::Init() {
    // Closing the popup also deletes it, so nobody may keep a plain pointer to it beyond close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("DropDownList"));
    setMouseTracking(true);
    setFont(column_->Font.ToQFont());
    rowHeight_ = QFontMetrics(font()).height() + 4;
    scroll_ = new QScrollBar(Qt::Vertical, this);
    // Scrolling by the bar reaches the list through this handler alone: top_ is the first row
    // painted.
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
    // Measuring stops after 1000 rows to bound the cost of opening a long list; a wider text
    // further down does not widen its column.
    const int measured = std::min(rows, 1000);
    for (int r = 0; r < measured; ++r) {
        for (int c = 0; c < n; ++c) {
            // The special row is painted in its own font, so it is measured in that font too. The
            // 8 added pixels cover the 3 pixel margin on each side that painting leaves, and a
            // little slack.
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

// The rectangle is worked out from the current column widths, so titles follow a column while it
// is being resized. The 1 added to x and y is the frame line.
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

// Counts list rows, not records: the special row adds one, and it remains even when the lookup
// dataset is closed.
int TDropDownX::RowCount() const {
    if (!lookupField_)
        return static_cast<int>(items_.size());
    const int rows = lookup_ && lookup_->Active() ? lookup_->RecordCount() : 0;
    return rows + (special_ ? 1 : 0);
}

// Maps a list row to a record number. With the special row shown, list row 0 gives -1 and list row
// 1 gives record 0; callers test for a negative result before they open a row scope.
int TDropDownX::DataRowOf(int row) const {
    if (!lookupField_)
        return row;
    return special_ ? row - 1 : row;
}

// The special row takes its texts from CellsText, split at semicolons by list column; a missing
// part gives an empty text. For a record, the row scope must live until DisplayText has been read,
// because the field reads from the row the scope selects.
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

// Zero when no titles are shown, so the geometry code can add it without asking.
int TDropDownX::TitleHeight() const {
    return lookupField_ && column_->DropDownBox.ShowTitles ? titles_.TotalHeight() : 0;
}

// Counts whole rows inside the frame: a height of 150 without titles and rows of 17 give 148 / 17
// = 8. The minimum of 1 keeps paging moving in a very low window.
int TDropDownX::VisibleRows() const {
    return std::max(1, (height() - 2 - TitleHeight()) / rowHeight_);
}

// The cell must be in screen coordinates, as it selects the screen and places a top-level window.
// For a lookup list, a negative box width means as wide as the content but at least the cell, zero
// means the cell's width, and a positive one is taken as it is. Pick lists use the content rule
// and show up to 8 rows.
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
    const QScreen* screen = QGuiApplication::screenAt(cell.center());
    setGeometry(
        PopupPlace(cell, QSize(width, height), screen ? screen->availableGeometry() : QRect()));
    // The widths are scaled in proportion, and the last column takes what is left so that rounding
    // leaves no gap: 30 and 60 in a room of 100 become 33 and 67.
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
    // Only after setGeometry does height() give the number of visible rows that this call scrolls
    // by.
    EnsureVisible(current_);
    show();
    setFocus(Qt::PopupFocusReason);
}

void TDropDownX::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int w = scroll_->sizeHint().width();
    // The bar starts below the titles and ends 12 pixels early, leaving the corner to the size
    // grip.
    scroll_->setGeometry(width() - 1 - w, 1 + TitleHeight(), w, height() - 2 - TitleHeight() - 12);
    if (auto* grip = findChild<QSizeGrip*>())
        grip->setGeometry(width() - 1 - w, height() - 13, w, 12);
    UpdateScrollBar();
}

// Setting the range before the value matters when the window grows. With 20 rows and top_ at 12,
// going from 8 to 10 visible rows makes the range 0 to 10; the bar pulls its value to 10, and its
// handler stores that in top_ before setValue reads it.
void TDropDownX::UpdateScrollBar() {
    const int visibleRows = VisibleRows();
    scroll_->setVisible(RowCount() > visibleRows);
    scroll_->setRange(0, std::max(0, RowCount() - visibleRows));
    scroll_->setPageStep(visibleRows);
    scroll_->setValue(top_);
}

// Scrolls no further than needed: with 8 rows visible from row 0, asking for row 10 sets top_ to
// 3, so rows 3 to 10 show. The clamp also brings top_ back to 0 when the whole list fits.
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
    // An empty list has no valid row, and std::clamp must not be given an upper bound of -1.
    if (RowCount() == 0)
        return;
    current_ = std::clamp(row, 0, RowCount() - 1);
    EnsureVisible(current_);
}

// Hands the chosen row to the grid. A pick list passes its text with a null value, the special row
// its fixed value and first cell text, and a record its first key field and the text of the result
// field. A row out of range leaves the list open.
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
        // The scope ends with this block, so the lookup dataset is no longer held on the chosen
        // row when the grid takes the value and may run other code.
        TDataSet::TRowScope scope(lookup_, DataRowOf(row));
        if (TField* key = lookup_->FindField(lookupField_->LookupKeyFields.section(';', 0, 0)))
            value = key->AsVariant();
        if (TField* result = lookup_->FindField(lookupField_->LookupResultField))
            text = result->DisplayText();
    }
    // The popup closes before the grid handles the choice. The deletion this causes is deferred to
    // the event loop, so the members used in the next line still exist.
    close();
    d->ChooseFromList(column_, value, text, lookupField_ != nullptr);
}

// Gives -1 over the titles and below the last row. Without titles, with rows of 17 and top_ at 5,
// y = 40 gives 5 + 39 / 17 = 7.
int TDropDownX::RowAt(const QPoint& pos) const {
    if (pos.y() < 1 + TitleHeight())
        return -1;
    const int row = top_ + (pos.y() - 1 - TitleHeight()) / rowHeight_;
    return row < RowCount() ? row : -1;
}

// The movement keys may ask for rows beyond either end, since SetCurrentRow clamps them: with 20
// rows and 8 visible, Page Down from row 17 asks for 25 and lands on 19. Escape and F4 close
// without a choice.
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

// Finds the column whose right edge lies within 3 pixels of x: with a first column of 100 its edge
// is at 101, so 98 to 104 give column 0. Where two edges are that close, the left one wins.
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
    // An open popup also receives presses made outside its window; such a press dismisses it.
    if (!rect().contains(pos)) {
        close();
        return;
    }
    // A press on a title border starts a resize and returns before any row is looked up. Other
    // presses merely move the current row; the choice itself waits for the release.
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
        // The width is taken from the values kept at the press, not added up move by move, so
        // going below the minimum of 8 and back leaves no drift. Starting at 80 and dragging 30
        // pixels left gives 50.
        columnWidths_[resizing_] = std::max(8, resizeStartWidth_ + pos.x() - resizeStartX_);
        update();
        return;
    }
    // This part relies on the mouse tracking set in Init, which delivers moves while no button is
    // down.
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
            // A title is checked before the rows and is compared with the full width of the
            // columns it spans, not just the column under the mouse.
            if (const TTitleNodeX* node = TitleNodeAt(help->pos())) {
                text = node->Text;
                room = TitleNodeRect(node).width();
            } else if (c >= 0 && RowAt(help->pos()) >= 0) {
                text = CellText(RowAt(help->pos()), c);
            }
            // The 6 pixels are the left and right text margins used in painting, so a tip appears
            // once the text is wider than the space it is drawn in.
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
    // A drag of a column border may end over a row; returning here keeps that release from
    // choosing it.
    if (resizing_ >= 0) {
        resizing_ = -1;
        return;
    }
    const int row = RowAt(event->position().toPoint());
    // The release must be on the row the press made current, so pressing one row and letting go
    // over another chooses nothing.
    if (row >= 0 && row == current_ && event->button() == Qt::LeftButton)
        Choose(row);
}

// Scrolls without moving the current row. A usual wheel notch of 120 gives 3 rows, so a notch
// upwards takes top_ from 10 to 7.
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
    // One row more than the whole visible ones is drawn, to fill the partly visible strip at the
    // bottom; the clip rectangle cuts it off.
    const int last = std::min(RowCount(), top_ + VisibleRows() + 1);
    for (int row = top_; row < last; ++row, y += rowHeight_) {
        const bool current = row == current_;
        const int dataRow = DataRowOf(row);
        // Held for the whole row, so that the cell parameter handler sees the fields of the record
        // being drawn. It is released before the next row opens its own.
        std::unique_ptr<TDataSet::TRowScope> scope;
        if (lookupField_ && dataRow >= 0)
            scope = std::make_unique<TDataSet::TRowScope>(lookup_, dataRow);
        int x = 1;
        for (int c = 0; c < n; ++c) {
            const QRect cell(x, y, columnWidths_[c], rowHeight_);
            // The font is a fresh copy for each cell, so the highlight colour and the handler's
            // changes do not carry over to other cells or to the column.
            TFont font =
                lookupField_ && dataRow < 0 ? column_->DropDownSpecRow.Font : column_->Font;
            TColor background = current ? clHighlight : clWindow;
            if (current)
                font.SetColor(clHighlightText);
            // Called after the default colours are set and before they are used, so the handler
            // has the last word on them. The special row and pick lists do not reach it.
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
