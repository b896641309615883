// The grid widget's core: settings, the data link, layout, navigation,
// mouse and keys. Painting is in TDBGridXPaint.cpp, the grid's side of
// editing in TDBGridXEditing.cpp, the editor in TInplaceEditX.cpp and the
// drop-down lists in TDropDownX.cpp.
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TLoadProgressX.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/TDBGridXAccessible.h"
#include "platform/grid/TDBGridXStorage.h"
#include "platform/grid/TDBGridX_p.h"
#include "platform/grid/TDropDownX.h"
#include "platform/grid/TInplaceEditX.h"
#include "platform/ui/Confirm.h"

namespace {
// Width of the marker column left of the data. IndicatorWidth() returns it when dgIndicator is
// set, else 0, and the fit code in ComputeLayout() counts one pixel more, so fitted columns start
// from 13.
constexpr int kIndicatorWidth = 12;
// Pixels either side of a column border that still count as the border. The press and hover code
// use the same value, so the split cursor appears exactly where a press would start a resize.
constexpr int kResizeTolerance = 3;
}  // namespace

// ---- Data link ------------------------------------------------------------

void TGridDataLinkX::ActiveChanged() {
    // The link holds no logic of its own: each notice goes on to the private Impl of the grid,
    // reached through TGridPrivateX. Changes in how the grid reacts to its dataset belong in the
    // On... methods further down.
    TGridPrivateX::Of(grid_)->OnActiveChanged();
}
void TGridDataLinkX::DataSetChanged() {
    TGridPrivateX::Of(grid_)->OnDataSetChanged();
}
void TGridDataLinkX::DataSetScrolled(int) {
    TGridPrivateX::Of(grid_)->OnDataSetScrolled();
}
void TGridDataLinkX::RecordChanged(TField* field) {
    TGridPrivateX::Of(grid_)->OnRecordChanged(field);
}
void TGridDataLinkX::EditingChanged() {
    TGridPrivateX::Of(grid_)->OnEditingChanged();
}
void TGridDataLinkX::UpdateData() {
    TGridPrivateX::Of(grid_)->OnUpdateData();
}

// ---- Construction and settings ---------------------------------------------

TCustomDBGridX::TCustomDBGridX(QWidget* parent)
    : QAbstractScrollArea(parent),
      d(std::make_unique<Impl>(this)),
      columns_(std::make_unique<TColumnsX>(this)),
      selection_(std::make_unique<TDBGridXSelection>(this)),
      sumList_(std::make_unique<TSumListX>(this)) {
    InstallLoadProgress();
    RegisterGridStoredProps();  // the settings storage keeps column order and widths
    InstallGridAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent()
    // could not show the resize cursors.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the background before a paint, so Paint() has to fill the whole exposed
    // area itself; a spot it leaves out keeps old pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    SetBorderStyle(bsSingle);
    // The viewport is the connection's context object, so the connection ends when the viewport
    // goes. Recomputed sums matter to the picture only while footer rows are shown, hence the test
    // on the count.
    connect(sumList_.get(), &TSumListX::Changed, viewport(), [this] {
        if (footerRowCount_ > 0)
            viewport()->update();
    });
}

TCustomDBGridX::~TCustomDBGridX() {
    // Detached while the members still exist: the link's notices run into Impl code that uses the
    // columns, the selection and the viewport.
    d->link.SetDataSource(nullptr);
}

TDataSource* TCustomDBGridX::DataSource() const {
    return d->link.DataSource();
}

void TCustomDBGridX::SetDataSource(TDataSource* source) {
    if (source == d->link.DataSource())
        return;
    // The editor belongs to a field of the old source, so it closes before the link changes.
    // OnActiveChanged() afterwards resets columns, selection and top row for the new dataset.
    d->HideEditor();
    d->link.SetDataSource(source);
    d->OnActiveChanged();
}

TDataSet* TCustomDBGridX::DataSet() const {
    return d->link.DataSet();
}

bool TCustomDBGridX::DataLinkActive() const {
    return d->link.Active();
}

TColumnsXList TCustomDBGridX::VisibleColumns() const {
    d->SyncColumnDefaults();  // readers of the list read the columns' looks next
    TColumnsXList list;
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnX* column = (*columns_)[i];
        if (column->Visible())
            list.push_back(column);
    }
    return list;
}

// Turns a column into its place among the visible ones, the numbering the layout works with. With
// A, hidden B and C, column C has index 2 but position 1. A hidden column, null or a column of
// another grid gives -1.
int TCustomDBGridX::VisiblePosition(const TColumnX* column) const {
    int position = 0;
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnX* c = (*columns_)[i];
        if (!c->Visible())
            continue;
        if (c == column)
            return position;
        ++position;
    }
    return -1;
}

// The stored index may be out of range or point to a hidden column, so it is resolved anew at
// every call: clamped first, then the nearest visible column to the right, then to the left. With
// column 2 of five hidden, a stored 2 gives 3. The stored value is left alone, so column 2 is
// selected again once it is shown.
int TCustomDBGridX::SelectedIndex() const {
    const int n = columns_->Count();
    if (n == 0)
        return -1;
    int index = std::clamp(d->selectedIndex, 0, n - 1);
    if ((*columns_)[index]->Visible())
        return index;
    for (int i = index + 1; i < n; ++i) {
        if ((*columns_)[i]->Visible())
            return i;
    }
    for (int i = index - 1; i >= 0; --i) {
        if ((*columns_)[i]->Visible())
            return i;
    }
    return -1;
}

void TCustomDBGridX::SetSelectedIndex(int column) {
    if (column < 0 || column >= columns_->Count() || column == SelectedIndex())
        return;
    // The text goes to its field while the old column is still the selected one; after the index
    // changes, SelectedColumn() names another column.
    d->WriteEditor();
    // Read before HideEditor() ends the editor mode. With dgAlwaysShowEditor the editor follows
    // the selection into the new column.
    const bool reopen = d->editorMode && (options_ & dgAlwaysShowEditor);
    d->HideEditor();
    d->selectedIndex = column;
    d->searchText.clear();
    const int position = VisiblePosition((*columns_)[column]);
    // The layout must be up to date before the column edges are read from it below.
    d->EnsureLayout();
    if (position >= 0 && !d->layout.IsFrozen(position)) {
        // Scroll the column into view.
        const int left = d->layout.ColumnLeft(position);
        const int right = left + d->layout.ColumnWidth(position);
        // Scrolls no further than needed. With frozen columns ending at 100 and a viewport of 400,
        // a column from 350 to 470 scrolls by 70. One from 350 to 750 is too wide to fit: the
        // smaller of 350 and 250 is taken, which puts its left edge at the frozen border rather
        // than out of sight.
        int offset = d->horzOffset;
        if (left < d->layout.FrozenRight())
            offset -= d->layout.FrozenRight() - left;
        else if (right > viewport()->width())
            offset += std::min(right - viewport()->width(), left - d->layout.FrozenRight());
        if (offset != d->horzOffset) {
            d->horzOffset = std::max(0, offset);
            d->EnsureLayout();
            d->UpdateScrollBars();
        }
    }
    // Opened last, so that the editor is created against the scrolled layout.
    if (reopen)
        d->ShowEditor();
    viewport()->update();
    NotifyGridCurrentCell(this);
}

TColumnX* TCustomDBGridX::SelectedColumn() const {
    const int index = SelectedIndex();
    return index >= 0 ? (*columns_)[index] : nullptr;
}

void TCustomDBGridX::SetOptions(TGridOptions options) {
    if (options == options_)
        return;
    // Worked out before options_ is overwritten, as it compares the old set with the new one.
    const bool multiSelectOff = (options_ & dgMultiSelect) && !(options & dgMultiSelect);
    options_ = options;
    if (!(options_ & dgEditing))
        d->HideEditor();
    // Without multi-select a selection of single rows, columns or cells cannot stay, but a
    // selection of type gstAll is kept.
    if (multiSelectOff && selection_->SelectionType() != gstAll)
        selection_->Clear();
    LayoutChanged();
}

void TCustomDBGridX::SetOptionsX(TGridOptionsX options) {
    if (options == optionsX_)
        return;
    optionsX_ = options;
    LayoutChanged();
}

void TCustomDBGridX::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyFrame();
}

void TCustomDBGridX::ApplyFrame() {
    // A sunken border in the 3-D look, a single line when flat.
    QFrame::Shape shape = QFrame::Box;
    QFrame::Shadow shadow = QFrame::Plain;
    if (borderStyle_ == bsNone) {
        shape = QFrame::NoFrame;
    } else if (Ctl3D && !Flat) {
        shape = QFrame::StyledPanel;
        shadow = QFrame::Sunken;
    }
    // LayoutChanged() calls this each time, so QFrame is touched only for a real difference; a new
    // frame can resize the viewport and start another round of layout.
    if (frameShape() != shape)
        setFrameShape(shape);
    if (frameShadow() != shadow)
        setFrameShadow(shadow);
}

void TCustomDBGridX::SetAutoFitColWidths(bool on) {
    if (on == autoFit_)
        return;
    autoFit_ = on;
    // Fitted columns share the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    LayoutChanged();
}

void TCustomDBGridX::SetFooterRowCount(int count) {
    footerRowCount_ = std::max(0, count);
    LayoutChanged();
}

// Call this after changing a setting that affects the look. The order counts: the frame sets the
// viewport's size, the layout is built from that size, and the scroll bars and the editor's place
// are read from the layout.
void TCustomDBGridX::LayoutChanged() {
    ApplyFrame();
    // MakeKey() takes a real viewport width, which is not negative, so the comparison in
    // EnsureLayout() fails and the layout is rebuilt. This also covers inputs that the key leaves
    // out, such as the fonts of single footers.
    d->key.clientWidth = -1;  // forces a new layout
    d->EnsureLayout();
    d->UpdateScrollBars();
    d->PlaceEditor();
    viewport()->update();
}

// ---- Layout ---------------------------------------------------------------

int TCustomDBGridX::Impl::ColumnBaseWidth(const TColumnX* column) const {
    // The width of a column that has none of its own. The field's DisplayWidth counts characters,
    // measured by the digit 0 and followed by 4 pixels of padding: 10 characters at 7 pixels give
    // 74. A column without a field gets 64.
    TField* field = column->Field();
    if (!field)
        return 64;
    return field->DisplayWidth() * DigitWidth(column->HasFont ? column->Font : q->Font) + 4;
}

// Measuring a font is slow next to comparing two, so widths are remembered per font. The list is
// searched from the start and holds at most eight entries; a ninth font empties it first.
int TCustomDBGridX::Impl::DigitWidth(const TFont& font) const {
    for (const auto& [f, width] : digitWidths)
        if (f == font)
            return width;
    if (digitWidths.size() >= 8)
        digitWidths.clear();
    const int width = QFontMetrics(font.ToQFont()).horizontalAdvance(QLatin1Char('0'));
    digitWidths.emplace_back(font, width);
    return width;
}

void TCustomDBGridX::Impl::SyncColumnDefaults() {
    // Columns without a look of their own follow the grid's fonts and footer
    // colour. A value that differs from what was last handed down was set by
    // the program and from then on belongs to the column.
    const bool first = !synced;
    // In the first pass nothing has been handed down yet, so there is no value to compare with. A
    // font or colour that differs then does not count as the column's own and is overwritten,
    // unless its Has... flag is already set.
    for (int i = 0; i < q->columns_->Count(); ++i) {
        TColumnX* c = (*q->columns_)[i];
        // Example: the grid handed down size 8 and its font now becomes 10. A column still at 8
        // equals syncedFont, so it follows to 10. A column the program set to 12 differs from 8,
        // gets HasFont and stays at 12 from here on. Titles and footers go through the same test.
        if (!c->HasFont && !first && !(c->Font == syncedFont))
            c->HasFont = true;
        if (!c->HasFont)
            c->Font = q->Font;
        if (!c->Title.HasOwnFont && !first && !(c->Title.Font == syncedTitleFont))
            c->Title.HasOwnFont = true;
        if (!c->Title.HasOwnFont)
            c->Title.Font = q->TitleFont;
        auto syncFooter = [&](TColumnFooterX& f) {
            if (!f.HasFont && !first && !(f.Font == syncedFooterFont))
                f.HasFont = true;
            if (!f.HasFont)
                f.Font = q->FooterFont;
            if (!f.HasColor && !first && f.Color != syncedFooterColor)
                f.HasColor = true;
            if (!f.HasColor)
                f.Color = q->FooterColor;
        };
        syncFooter(c->Footer);
        for (auto& f : c->Footers)
            syncFooter(*f);
    }
    // Recorded after the loop. If the new grid fonts were stored before it, each column still
    // holding the old font would look as if the program had set it.
    syncedFont = q->Font;
    syncedTitleFont = q->TitleFont;
    syncedFooterFont = q->FooterFont;
    syncedFooterColor = q->FooterColor;
    synced = true;
}

// Counts the rows read so far, not the dataset's total, so during a load the scroll range grows
// with the rows. An inactive or missing dataset has 0 rows.
int TCustomDBGridX::Impl::RowCount() const {
    TDataSet* ds = q->DataSet();
    return ds && ds->Active() ? ds->RowsReady() : 0;
}

int TCustomDBGridX::Impl::CurrentRow() const {
    TDataSet* ds = q->DataSet();
    return ds && ds->Active() ? ds->CurrentRow() : -1;
}

int TCustomDBGridX::Impl::CurrentPosition() const {
    TColumnX* column = q->SelectedColumn();
    return column ? q->VisiblePosition(column) : -1;
}

// Collects the inputs of ComputeLayout() that can change without a call to LayoutChanged(), among
// them public fields such as RowLines or FrozenCols. If the layout comes to depend on something
// new, add it here, or make its setter call LayoutChanged(); otherwise the grid goes on showing
// the old layout.
TLayoutKeyX TCustomDBGridX::Impl::MakeKey() const {
    TLayoutKeyX k;
    k.clientWidth = q->viewport()->width();
    k.clientHeight = q->viewport()->height();
    k.options = q->options_;
    k.optionsX = q->optionsX_;
    k.font = q->Font;
    k.titleFont = q->TitleFont;
    k.footerFont = q->FooterFont;
    k.multiTitle = q->UseMultiTitle;
    k.autoFit = q->autoFit_;
    k.vTitleMargin = q->VTitleMargin;
    k.frozenCols = q->FrozenCols;
    k.footerRows = q->footerRowCount_;
    k.rowLines = q->RowLines;
    k.rowHeight = q->RowHeight;
    k.rowCount = RowCount();
    k.topRow = topRow;
    k.horzOffset = horzOffset;
    // Raised by OnActiveChanged() and OnDataSetChanged(), so a changed dataset leads to a new
    // layout even when the numbers above are the same.
    k.fieldEpoch = fieldEpoch;
    for (int i = 0; i < q->columns_->Count(); ++i) {
        const TColumnX* c = (*q->columns_)[i];
        if (!c->Visible())
            continue;
        // Hidden columns are skipped, so showing, hiding or moving a column changes this list and
        // with it the key.
        k.columns.push_back({c, c->Width(), c->MinWidth, c->MaxWidth, !c->AutoFitColWidth,
                             c->Title.Caption(), c->Title.Font, int(c->Title.Orientation)});
    }
    return k;
}

// Called before any use of the layout. It is cheap when nothing changed: the key is built and
// compared, and the sizes are computed only on a difference. inLayout keeps a nested call, made
// while the layout is half built, from starting a second one.
void TCustomDBGridX::Impl::EnsureLayout() {
    if (inLayout || painting)  // a paint works on one layout throughout
        return;
    inLayout = true;
    SyncColumnDefaults();
    TLayoutKeyX k = MakeKey();
    const bool changed = !(k == key);
    if (changed) {
        key = std::move(k);
        ComputeLayout();
    }
    // Cleared before ReportWidths(), because the program's handler may call grid methods that need
    // EnsureLayout() to work again.
    inLayout = false;
    if (changed)
        ReportWidths();
}

void TCustomDBGridX::Impl::ComputeLayout() {
    visible = q->VisibleColumns();
    const QFontMetrics fm(q->Font.ToQFont());
    textHeight = fm.height();
    int interior;
    // With neither setting given, a row is one text line plus 3 pixels. Otherwise RowHeight counts
    // as extra pixels on top of the text lines: at a text height of 16, the default is 19, while
    // RowLines 2 with RowHeight 4 gives 36, or 37 with a row line.
    if (q->RowLines <= 0 && q->RowHeight == 0)
        interior = textHeight + 3;
    else
        interior = std::max(1, q->RowLines) * textHeight + q->RowHeight;
    // RowHeight can be negative after ResizeRows() has made a row lower than its text, so the
    // result needs a lower limit.
    interior = std::max(interior, 4);
    const int rowLine = (q->options_ & dgRowLines) ? 1 : 0;
    rowHeightPx = interior + rowLine;

    // Titles: one text line plus the margins per level.
    int titleText = QFontMetrics(q->TitleFont.ToQFont()).height();
    int minBottom = 0;
    for (const TColumnX* c : visible) {
        const QFontMetrics tfm(c->Title.Font.ToQFont());
        titleText = std::max(titleText, tfm.height());
        // A vertical title needs height for the length of its text. Under multi-titles only the
        // part after the last "|" stands in the lowest cell, so "Price|Net" is measured as "Net".
        // A text 20 pixels long with a margin of 2 asks for 20 + 4 + 7 = 31.
        if (c->Title.Orientation == tohVertical) {
            const QString leaf =
                q->UseMultiTitle ? c->Title.Caption().section('|', -1) : c->Title.Caption();
            minBottom = std::max(minBottom, tfm.horizontalAdvance(leaf) + 2 * q->VTitleMargin + 7);
        }
    }
    tree.Build(visible, q->UseMultiTitle, titleText + 2, q->VTitleMargin, minBottom);

    int footerText = QFontMetrics(q->FooterFont.ToQFont()).height();
    // All footer rows share one height, taken from the tallest font of the grid's footer and of
    // any visible column's footers.
    for (const TColumnX* c : visible) {
        footerText = std::max(footerText, QFontMetrics(c->Footer.Font.ToQFont()).height());
        for (const auto& f : c->Footers)
            footerText = std::max(footerText, QFontMetrics(f->Font.ToQFont()).height());
    }
    footerTextHeight = footerText;
    footerRowHeightPx = footerText + 4;

    TGridLayoutInputX in;
    in.clientWidth = q->viewport()->width();
    in.clientHeight = q->viewport()->height();
    in.indicatorWidth = q->IndicatorWidth();
    in.colLineWidth = (q->options_ & dgColLines) ? 1 : 0;
    // The tree is built even when titles are off; a height of 0 is what keeps them out of the
    // layout.
    in.titleHeight = (q->options_ & dgTitles) ? tree.TotalHeight() : 0;
    in.rowHeight = rowHeightPx;
    in.rowLineWidth = rowLine;
    in.footerRowHeight = footerRowHeightPx;
    in.footerRowCount = q->footerRowCount_;
    in.frozenCols = q->FrozenCols;
    in.topRow = topRow;
    in.rowCount = RowCount();
    in.horzOffset = horzOffset;
    const int n = static_cast<int>(visible.size());
    // Here Width() acts as a weight, and a column with AutoFitColWidth off is passed as fixed. The
    // space to share is what the indicator and the column lines leave: a viewport of 500 with an
    // indicator of 12 and four columns with 1-pixel lines leaves 500 - 13 - 4 = 483.
    if (q->autoFit_) {
        std::vector<TAutoFitColumnX> fit;
        fit.reserve(n);
        for (const TColumnX* c : visible)
            fit.push_back({c->Width(), c->MinWidth, c->MaxWidth, !c->AutoFitColWidth});
        const int dataLeft = in.indicatorWidth > 0 ? in.indicatorWidth + 1 : 0;
        in.widths = AutoFitWidths(fit, in.clientWidth - dataLeft - n * in.colLineWidth);
    } else {
        for (const TColumnX* c : visible)
            in.widths.push_back(c->Width());
    }
    layout.Compute(in);
    // Callers may set any offset before a layout. The one the layout worked with is taken back, so
    // that the scroll bar and the next key use the same value.
    horzOffset = layout.Input().horzOffset;
}

void TCustomDBGridX::Impl::ReportWidths() {
    // Column widths as the program sees them: every column in collection
    // order with its shown width (hidden ones with 0).
    std::vector<std::pair<const TColumnX*, int>> now;
    now.reserve(q->columns_->Count());
    for (int i = 0; i < q->columns_->Count(); ++i) {
        const TColumnX* c = (*q->columns_)[i];
        const auto it = std::find(visible.begin(), visible.end(), c);
        // A hidden column is entered as -1, which no shown width can equal, so hiding or showing a
        // column counts as a change.
        now.emplace_back(c, it == visible.end()
                                ? -1
                                : layout.ColumnWidth(static_cast<int>(it - visible.begin())));
    }
    // The first layout is reported in any case, later ones only when a width, the order or the set
    // of columns differs from the last report.
    if (firedOnce && now == firedWidths)
        return;
    // Stored before the handler runs. If the handler causes another layout with the same widths,
    // the comparison above ends the chain there.
    firedWidths = std::move(now);
    firedOnce = true;
    if (q->OnColWidthsChanged)
        q->OnColWidthsChanged(q);
}

void TCustomDBGridX::Impl::ClampTopRow() {
    const int rows = RowCount();
    const int full = std::max(1, layout.FullRows());
    // The last page stays full: 100 rows with 20 in view allow a top row of at most 80. When all
    // rows fit, the top row is 0.
    topRow = std::clamp(topRow, 0, std::max(0, rows - full));
}

// Scrolls by the fewest rows that bring the current record into view. With 20 full rows and top
// row 0, current row 25 gives top row 6, which makes it the last full row. Without a current row
// the top row is merely clamped. The second EnsureLayout() carries the new top row into the
// layout.
void TCustomDBGridX::Impl::MakeCurrentVisible() {
    EnsureLayout();
    const int current = CurrentRow();
    const int full = std::max(1, layout.FullRows());
    if (current >= 0) {
        if (current < topRow)
            topRow = current;
        else if (current >= topRow + full)
            topRow = current - full + 1;
    }
    ClampTopRow();
    EnsureLayout();
}

// Setting ranges and values makes Qt call scrollContentsBy(), which would copy half-updated bar
// values back into topRow and horzOffset. The flag stops that, and also a nested call through
// resizeEvent() when a bar appears or goes away.
void TCustomDBGridX::Impl::UpdateScrollBars() {
    if (inScrollUpdate)
        return;
    inScrollUpdate = true;
    EnsureLayout();
    const int full = std::max(1, layout.FullRows());
    QScrollBar* v = q->verticalScrollBar();
    v->setRange(0, std::max(0, RowCount() - full));
    v->setPageStep(full);
    v->setValue(topRow);
    QScrollBar* h = q->horizontalScrollBar();
    // The vertical bar counts rows, this one pixels. A page is the part of the viewport that the
    // frozen columns leave free.
    h->setRange(0, layout.MaxHorzOffset());
    h->setPageStep(std::max(1, q->viewport()->width() - layout.FrozenRight()));
    h->setSingleStep(16);
    h->setValue(horzOffset);
    inScrollUpdate = false;
    // A bar that appeared or vanished has changed the viewport's size, so the layout is checked
    // once more.
    EnsureLayout();
}

const TGridLayoutX& TCustomDBGridX::Layout() const {
    d->EnsureLayout();
    return d->layout;
}

const TTitleTreeX& TCustomDBGridX::TitleTree() const {
    d->EnsureLayout();
    return d->tree;
}

QRect TCustomDBGridX::TitleNodeRect(const TTitleNodeX* node) const {
    d->EnsureLayout();
    return d->layout.TitleNodeRect(d->tree, node);
}

int TCustomDBGridX::TitleHeight() const {
    d->EnsureLayout();
    return d->layout.DataTop();
}

int TCustomDBGridX::DataRowHeight() const {
    d->EnsureLayout();
    return d->rowHeightPx;
}

int TCustomDBGridX::FooterRowHeight() const {
    d->EnsureLayout();
    return d->footerRowHeightPx;
}

int TCustomDBGridX::IndicatorWidth() const {
    return (options_ & dgIndicator) ? kIndicatorWidth : 0;
}

int TCustomDBGridX::TopRow() const {
    d->EnsureLayout();
    return d->topRow;
}

int TCustomDBGridX::VisibleRowCount() const {
    d->EnsureLayout();
    return d->layout.FullRows();
}

QRect TCustomDBGridX::CellRect(int column, int row) const {
    if (column < 0 || column >= columns_->Count())
        return QRect();
    d->EnsureLayout();
    return d->layout.CellRect(VisiblePosition((*columns_)[column]), row);
}

QRect TCustomDBGridX::FooterCellRect(int column, int footerRow) const {
    if (column < 0 || column >= columns_->Count())
        return QRect();
    d->EnsureLayout();
    return d->layout.FooterCellRect(VisiblePosition((*columns_)[column]), footerRow);
}

// The layout answers in positions among the visible columns, while the result carries the index in
// the column collection. With A, hidden B and C, a hit at position 1 gives column 2. For a footer
// hit, row is the footer row.
TGridHitX TCustomDBGridX::HitTest(const QPoint& viewportPos) const {
    d->EnsureLayout();
    // The title tree is passed only when titles are shown, as it is built either way.
    const TLayoutHitX h =
        d->layout.HitTest(viewportPos, (options_ & dgTitles) ? &d->tree : nullptr);
    TGridHitX hit;
    switch (h.area) {
        case TLayoutHitX::Indicator:
            hit.area = TGridHitX::Indicator;
            break;
        case TLayoutHitX::Title:
            hit.area = TGridHitX::Title;
            break;
        case TLayoutHitX::Data:
            hit.area = TGridHitX::Data;
            break;
        case TLayoutHitX::Footer:
            hit.area = TGridHitX::Footer;
            break;
        case TLayoutHitX::TopLeft:
            hit.area = TGridHitX::TopLeft;
            break;
        default:
            hit.area = TGridHitX::None;
            break;
    }
    if (h.position >= 0 && h.position < static_cast<int>(d->visible.size()))
        hit.column = columns_->IndexOf(d->visible[h.position]);
    hit.row = h.row;
    hit.titleNode = h.node;
    return hit;
}

// ---- Data link events -------------------------------------------------------

void TCustomDBGridX::Impl::OnActiveChanged() {
    ++fieldEpoch;
    q->selection_->Clear();  // bookmarks mean nothing across a close
    HideEditor();
    searchText.clear();
    TDataSet* ds = q->DataSet();
    const bool active = ds && ds->Active();
    // Columns are built from the fields when there are none or when the present ones came about
    // that way. Designed columns survive opening and closing the dataset.
    if (active && (q->columns_->Count() == 0 || autoColumns))
        q->columns_->RebuildFromFields();
    else if (!active && autoColumns)
        q->columns_->RebuildFromFields();  // nothing to show: the list empties
    topRow = 0;
    q->LayoutChanged();
    MakeCurrentVisible();
    UpdateScrollBars();
    q->viewport()->update();
}

void TCustomDBGridX::Impl::OnDataSetChanged() {
    ++fieldEpoch;
    // Removes an editor widget that is still around although the grid is no longer in editor mode.
    if (editor && !editorMode)
        HideEditor();
    ClampTopRow();
    MakeCurrentVisible();
    UpdateScrollBars();
    // The editor takes the field's new value only if the user has not typed in it, otherwise the
    // input would be lost. writingEditor marks the grid's own write to the field, whose notice
    // comes back here and must not reload the editor.
    if (editorMode && !writingEditor && editor && !editor->isModified())
        editor->LoadFromField();
    PlaceEditor();
    q->viewport()->update();
}

void TCustomDBGridX::Impl::OnDataSetScrolled() {
    // The editor now stands on another record. With dgAlwaysShowEditor it stays open and loads
    // that record's value, otherwise it closes.
    if (editorMode) {
        if (q->options_ & dgAlwaysShowEditor) {
            if (editor)
                editor->LoadFromField();
        } else {
            HideEditor();
        }
    }
    MakeCurrentVisible();
    UpdateScrollBars();
    PlaceEditor();
    q->viewport()->update();
    NotifyGridCurrentCell(q);
}

void TCustomDBGridX::Impl::OnRecordChanged(TField* field) {
    if (editorMode && editor && !writingEditor) {
        TColumnX* column = q->SelectedColumn();
        // A null field stands for the whole record. A lookup column is also reloaded when its key
        // field changes, because the text it shows follows from the key.
        if (!field ||
            (column && (column->Field() == field || q->ColumnValueField(column) == field)))
            editor->LoadFromField();
    }
    q->viewport()->update();
}

void TCustomDBGridX::Impl::OnEditingChanged() {
    TDataSet* ds = q->DataSet();
    const bool editing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
    // The dataset has left its edit state, so what the editor holds no longer belongs to a pending
    // change: it reloads the field's value or closes. The grid's own write is left out of this.
    if (!editing && editorMode && editor && !writingEditor) {
        if (q->options_ & dgAlwaysShowEditor)
            editor->LoadFromField();
        else
            HideEditor();
    }
    q->viewport()->update();
}

// Lets the dataset side collect text that is still in the editor and not yet in its field.
void TCustomDBGridX::Impl::OnUpdateData() {
    WriteEditor();
}

// ---- Grid operations ----------------------------------------------------------

TGridPositionX TCustomDBGridX::SaveGridPosition() const {
    // Stays invalid when there is no record to remember, and RestoreGridPosition() then does
    // nothing.
    TGridPositionX position;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return position;
    d->EnsureLayout();
    position.current = ds->GetBookmark();
    // The record's distance from the top of the view: current row 25 under top row 20 is saved as
    // 5. This lets the view come back in place even if the record has another row number by then.
    position.offsetFromTop = ds->CurrentRow() - d->topRow;
    position.valid = true;
    return position;
}

void TCustomDBGridX::RestoreGridPosition(const TGridPositionX& position) {
    TDataSet* ds = DataSet();
    if (!position.valid || !ds || !ds->Active())
        return;
    // If the record is gone, the dataset stays where it is and the saved distance is applied to
    // the record that is current now.
    if (ds->BookmarkValid(position.current))
        ds->GotoBookmark(position.current);
    d->topRow = ds->CurrentRow() - position.offsetFromTop;
    // The computed top row can be negative or past the last page, for example after rows were
    // deleted, so it is clamped and the current record brought into view.
    d->ClampTopRow();
    d->MakeCurrentVisible();
    d->UpdateScrollBars();
    viewport()->update();
}

QString TCustomDBGridX::ColumnDisplayText(const TColumnX* column) const {
    QString text;
    ::ColumnDisplayText(*this, column, column ? column->Field() : nullptr, text);
    return text;
}

TColumnFooterX* TCustomDBGridX::ColumnFooter(TColumnX* column, int footerRow) const {
    if (!column)
        return nullptr;
    // The caller may read the footer's font and colour right away, so the grid's defaults are
    // handed down first. The pointer returned stays the column's property.
    d->SyncColumnDefaults();
    if (footerRow >= 0 && footerRow < static_cast<int>(column->Footers.size()))
        return column->Footers[footerRow].get();
    return &column->Footer;
}

QString TCustomDBGridX::GridFooterText(int footerRow, TColumnX* column) const {
    return ::GridFooterText(*this, footerRow, column);
}

// The field an edit really changes: for a lookup column the key field, otherwise the column's own.
// Callers must expect null, as a column may have no field and a lookup field no key field.
TField* TCustomDBGridX::ColumnValueField(const TColumnX* column) const {
    TField* field = column ? column->Field() : nullptr;
    if (!field)
        return nullptr;
    return field->FieldKind == fkLookup ? column->LookupKeyField() : field;
}

bool TCustomDBGridX::ColumnAcceptsEdits(const TColumnX* column) const {
    TDataSet* ds = DataSet();
    if (ReadOnly || !d->link.Active() || !ds || !ds->CanModify() || !column || column->ReadOnly)
        return false;
    TField* field = column->Field();
    if (!field || !field->CanModify())  // a lookup field: through its key fields
        return false;
    const TFieldType type = field->DataType();
    // Blob-like fields are not edited as text. The exception is a memo in a grid with
    // DrawMemoText, where the cell shows the memo's text itself.
    const bool blob = type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
    if (blob && !((type == ftMemo || type == ftFmtMemo) && DrawMemoText))
        return false;
    // Without alopUpdateX existing records are locked, but a record being inserted can still be
    // filled in.
    return (AllowedOperations & alopUpdateX) || ds->State() == dsInsert;
}

void TCustomDBGridX::GetCellParams(TColumnX* column, TColCellParamsX& params, TFont& workFont,
                                   TGridDrawState state) {
    if (!d->painting)  // a paint synchronises once, before its first cell
        d->SyncColumnDefaults();
    ::GetCellParams(*this, column, params, workFont, state);
}

QWidget* TCustomDBGridX::InplaceEditor() const {
    return d->editorMode ? d->editor.data() : nullptr;
}

bool TCustomDBGridX::EditorMode() const {
    return d->editorMode;
}

void TCustomDBGridX::SetEditorMode(bool on) {
    if (on)
        d->ShowEditor();
    else {
        // Written before closing, so switching the mode off keeps the input. HideEditor() alone is
        // the way to drop it, as Escape does.
        d->WriteEditor();
        d->HideEditor();
    }
}

// ---- Navigation -----------------------------------------------------------------

void TCustomDBGridX::Impl::MoveRow(int distance, Qt::KeyboardModifiers modifiers) {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || distance == 0)
        return;
    WriteEditor();
    // The cancel takes the place of the move: distance is not applied, and the record that becomes
    // current after the cancel is the one announced.
    if (ds->State() == dsInsert && !ds->Modified()) {
        // Leaving a new record that was never touched drops it.
        ds->Cancel();
        q->CurrentCellMoved(modifiers);
        return;
    }
    const int before = ds->CurrentRow();
    // Rows still coming lie past the last one read: moving there waits for
    // them instead of appending.
    const int rows = ds->RowsReady();
    // A single step down from the last row starts a new record, provided loading is finished and
    // editing, appending and the dataset itself allow it. Larger steps, such as a page of several
    // rows, go to MoveBy() and never append.
    if (distance == 1 && before == rows - 1 && !ds->Loading() && (q->options_ & dgEditing) &&
        !q->ReadOnly && (q->AllowedOperations & alopAppendX) && ds->CanModify()) {
        ds->Append();  // past the last record: a new one
    } else {
        ds->MoveBy(distance);
    }
    q->CurrentCellMoved(modifiers);
}

// Row is an absolute row number, while the dataset moves by distance: from row 5 to row 8 is
// MoveBy(3). Moving to the current row does nothing and sends no CurrentCellMoved().
void TCustomDBGridX::Impl::MoveToRow(int row, Qt::KeyboardModifiers modifiers) {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || row < 0)
        return;
    const int current = ds->CurrentRow();
    if (row == current)
        return;
    WriteEditor();
    ds->MoveBy(row - current);
    q->CurrentCellMoved(modifiers);
}

void TCustomDBGridX::Impl::SelectPosition(int position) {
    EnsureLayout();
    // Positions out of range are ignored. The End key relies on this: without visible columns it
    // passes -1.
    if (position < 0 || position >= static_cast<int>(visible.size()))
        return;
    q->SetSelectedIndex(q->columns_->IndexOf(visible[position]));
}

// Steps through visible columns, so hidden ones are passed over. With four columns, a step right
// from position 3 gives 4, which is out of range: with wrapRows it becomes position 0 of the next
// record, without it nothing happens.
void TCustomDBGridX::Impl::MoveColumn(int delta, Qt::KeyboardModifiers modifiers, bool wrapRows) {
    EnsureLayout();
    const int n = static_cast<int>(visible.size());
    if (n == 0)
        return;
    int position = CurrentPosition() + delta;
    if (position < 0 || position >= n) {
        if (!wrapRows)
            return;
        TDataSet* ds = q->DataSet();
        if (!ds || !ds->Active())
            return;
        const int row = ds->CurrentRow();
        // Tested before the column changes, so that at the first or last record the selection
        // stays in its cell instead of jumping to the other end of the row.
        if ((delta < 0 && row <= 0) || (delta > 0 && row >= ds->RecordCount() - 1))
            return;
        // The column goes first because MoveRow() ends with CurrentCellMoved(), which should see
        // the final cell.
        SelectPosition(delta < 0 ? n - 1 : 0);
        MoveRow(delta < 0 ? -1 : 1, modifiers);
        return;
    }
    SelectPosition(position);
    q->CurrentCellMoved(modifiers);
}

void TCustomDBGridX::Impl::DeleteRecord() {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || q->ReadOnly || !ds->CanModify() ||
        !(q->AllowedOperations & alopDeleteX))
        return;
    // Asked before anything is touched: a refusal leaves the record and an open editor as they
    // were.
    if ((q->options_ & dgConfirmDelete) && !ConfirmDelete(q, dqDeleteRecord))
        return;
    HideEditor();
    // A record still being inserted is not stored yet, so it is cancelled rather than deleted.
    if (ds->State() == dsInsert)
        ds->Cancel();
    else
        ds->Delete();
}

bool TCustomDBGridX::Impl::DoIncSearch(const QString& typed) {
    TDataSet* ds = q->DataSet();
    TColumnX* column = q->SelectedColumn();
    if (!ds || !ds->Active() || !column || ds->IsEmpty())
        return false;
    // A pause of more than 1.5 seconds starts a new word. Within that time letters add up: "s"
    // followed by "m" searches for "sm".
    if (searchTimer.isValid() && searchTimer.elapsed() > 1500)
        searchText.clear();
    searchTimer.start();
    const QString wanted = searchText + typed;
    // From the current record on, then from the top; the current record
    // itself first so that a longer prefix of the same match stays put.
    const int rows = ds->RecordCount();
    const int start = std::max(0, ds->CurrentRow());
    int found = -1;
    // Visits each row at most once and wraps at the end: with 10 rows and a start at 8 the order
    // is 8, 9, 0 and so on up to 7.
    for (int i = 0; i < rows && found < 0; ++i) {
        const int row = (start + i) % rows;
        // Lets ColumnDisplayText() read the row under test for this one pass. The current record
        // moves later, and only if a match was found.
        TDataSet::TRowScope scope(ds, row);
        if (q->ColumnDisplayText(column).startsWith(wanted, Qt::CaseInsensitive))
            found = row;
    }
    if (found < 0)
        return false;  // the typed letter is dropped
    searchText = wanted;
    // Code that runs during the move may clear searchText. Putting the prefix back lets the next
    // letter extend it.
    const QString keep = searchText;
    MoveToRow(found, Qt::NoModifier);
    searchText = keep;
    searchTimer.start();
    return true;
}

// ---- Keyboard ---------------------------------------------------------------------

bool TCustomDBGridX::focusNextPrevChild(bool next) {
    // On false, QWidget passes Tab on to keyPressEvent() as an ordinary key instead of moving the
    // focus to another widget.
    if (options_ & dgTabs)
        return false;  // Tab moves between cells
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TCustomDBGridX::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(this, key, event->modifiers());
        // The handler swallows a key by setting it to 0. Any other value it assigns has no effect,
        // as the code below reads the key from the event again.
        if (key == 0) {
            event->accept();
            return;
        }
    }
    // Selection gestures (Shift+arrows, Ctrl+A, the edit keys) plug in here.
    if (SelectionKeyPress(event)) {
        event->accept();
        return;
    }
    TDataSet* ds = DataSet();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool active = ds && ds->Active();
    TColumnX* column = SelectedColumn();
    const bool rowSelect = options_ & dgRowSelect;
    // Accepted in advance for the cases that return. Paths that do not use the key call ignore()
    // again, so that it reaches the parent widget.
    event->accept();
    switch (event->key()) {
        case Qt::Key_Up:
            d->MoveRow(-1, mods);
            return;
        case Qt::Key_Down:
            d->MoveRow(1, mods);
            return;
        case Qt::Key_PageUp:
            // At least one row, so the key still moves when the viewport is lower than a full row.
            d->MoveRow(-std::max(1, VisibleRowCount()), mods);
            return;
        case Qt::Key_PageDown:
            d->MoveRow(std::max(1, VisibleRowCount()), mods);
            return;
        case Qt::Key_Left:
            // With whole rows selected there is no cell to move to, so left and right scroll the
            // view instead.
            if (rowSelect)
                horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            else
                d->MoveColumn(-1, mods, false);
            return;
        case Qt::Key_Right:
            if (rowSelect)
                horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            else
                d->MoveColumn(1, mods, false);
            return;
        case Qt::Key_Home:
            if (ctrl && active) {
                d->WriteEditor();
                ds->First();
                CurrentCellMoved(mods);
            } else {
                d->SelectPosition(0);
                CurrentCellMoved(mods);
            }
            return;
        case Qt::Key_End:
            if (ctrl && active) {
                d->WriteEditor();
                ds->Last();
                CurrentCellMoved(mods);
            } else {
                d->SelectPosition(static_cast<int>(VisibleColumns().size()) - 1);
                CurrentCellMoved(mods);
            }
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (options_ & dgTabs) {
                const bool back = event->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
                // Shift gives only the direction here. It is taken out of the modifiers, so
                // CurrentCellMoved() does not receive it with a backward step.
                d->MoveColumn(back ? -1 : 1, mods & ~Qt::ShiftModifier, true);
                return;
            }
            break;
        case Qt::Key_Insert:
            if (active && !mods && (options_ & dgEditing) && !ReadOnly && ds->CanModify() &&
                (AllowedOperations & alopInsertX)) {
                d->WriteEditor();
                d->HideEditor();
                ds->Insert();
            }
            return;
        case Qt::Key_Delete:
            // Plain Delete breaks out of the switch; only Ctrl+Delete removes a record.
            if (ctrl) {
                d->DeleteRecord();
                return;
            }
            break;
        case Qt::Key_F2:
            if (d->editorMode) {
                d->WriteEditor();
                d->HideEditor();
            } else {
                d->ShowEditor();
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (d->editorMode) {
                d->WriteEditor();
                // With dgAlwaysShowEditor Enter writes the text but leaves the editor open. Moving
                // on to the next cell is a separate option and wraps into the next record.
                if (!(options_ & dgAlwaysShowEditor))
                    d->HideEditor();
                if (optionsX_ & dgxEnterToNextCell)
                    d->MoveColumn(1, Qt::NoModifier, true);
            } else if (optionsX_ & dgxEnterToNextCell) {
                d->MoveColumn(1, Qt::NoModifier, true);
            } else {
                d->ShowEditor();
            }
            return;
        case Qt::Key_Escape:
            d->searchText.clear();
            // Escape undoes the outermost thing that is open: the record's pending changes, else
            // just the editor. With neither, the key is ignored so that a parent, such as a
            // dialog, can act on it.
            if (active && (ds->State() == dsEdit || ds->State() == dsInsert)) {
                d->HideEditor();
                ds->Cancel();
            } else if (d->editorMode) {
                d->HideEditor();
            } else {
                event->ignore();
            }
            return;
        case Qt::Key_Backspace:
            // Shortens the typed prefix without searching again, so the current record stays. The
            // timer restarts, which gives the user another 1.5 seconds.
            if (!d->searchText.isEmpty()) {
                d->searchText.chop(1);
                d->searchTimer.start();
                return;
            }
            break;
        default:
            break;
    }
    const QString text = event->text();
    // From here on only printable characters typed without Ctrl or Alt are of use; anything else
    // goes to the base class.
    if (!active || !column || text.isEmpty() || !text[0].isPrint() || ctrl ||
        (mods & Qt::AltModifier)) {
        event->ignore();
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (column->Checkboxes && text == QLatin1String(" ")) {
        d->ToggleCheckbox(column);
        return;
    }
    const bool editable = (options_ & dgEditing) && d->CanEditColumn(column);
    // Typing searches when the column cannot be edited, or when dgxPreferIncSearch puts searching
    // first. An open editor rules the search out.
    const bool search = (optionsX_ & dgxIncSearch) &&
                        ((optionsX_ & dgxPreferIncSearch) || !editable) && !d->editorMode;
    if (search) {
        d->DoIncSearch(text);
        return;
    }
    // The character is handed to the editor that it opens, as the key press has already been used
    // up here.
    if (editable && !column->Checkboxes && !d->editorMode)
        d->ShowEditor(&text);
}

void TCustomDBGridX::keyReleaseEvent(QKeyEvent* event) {
    GridKeyReleased(event);
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TCustomDBGridX::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    NotifyGridCurrentCell(this);
}

void TCustomDBGridX::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Focus going to the grid's own editor or list is no exit.
    QWidget* next = QApplication::focusWidget();
    QWidget* editor = d->editor.data();
    QWidget* list = d->dropDown.data();
    // An open drop-down list counts as part of the grid, including the widgets inside it. A popup
    // menu taking the focus is no exit either, by the test on the reason below.
    const bool own = next && (next == this || next == editor ||
                              (list && (next == list || list->isAncestorOf(next))));
    if (!own && event->reason() != Qt::PopupFocusReason) {
        TDataSet* ds = DataSet();
        // A new record that was never filled in is dropped on leaving the grid; one with changes
        // or an open editor is kept.
        if ((options_ & dgCancelOnExit) && ds && ds->Active() && ds->State() == dsInsert &&
            !ds->Modified() && !d->editorMode)
            ds->Cancel();
        GridFocusLost(next);
    }
    viewport()->update();
}

// ---- Mouse -------------------------------------------------------------------------

void TCustomDBGridX::mousePressEvent(QMouseEvent* event) {
    // Focus is not taken from the grid's own open editor by this line.
    if (!hasFocus() && !(d->editor && d->editor->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const TGridHitX hit = HitTest(pos);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Origin for resizing and for telling a title click from a drag.
    d->pressPos = pos;
    // Column borders in the title row resize.
    if ((options_ & dgColumnResize) && (hit.area == TGridHitX::Title)) {
        // Tested ahead of the selection gestures and the title press, so a press on a border
        // starts a resize and never counts as a title click.
        const int position = d->layout.ColumnBorderAt(pos.x(), kResizeTolerance);
        if (position >= 0) {
            d->drag = Impl::Drag::ColumnResize;
            d->resizePosition = position;
            d->resizeStartWidth = d->layout.ColumnWidth(position);
            // Each move of the mouse computes from these widths. Starting from the result of the
            // last step instead would pile up rounding and limits.
            d->resizeStartWidths = d->layout.Input().widths;
            d->resizeLineX = -1;
            return;
        }
    }
    if (RowSizingAllowed && hit.area == TGridHitX::Indicator) {
        const int row = d->layout.RowBorderAt(pos.y(), 2);
        if (row >= 0) {
            d->drag = Impl::Drag::RowResize;
            d->rowResizeStart = d->rowHeightPx;
            return;
        }
    }
    // Selection gestures plug in here (Ctrl/Shift clicks, indicator clicks,
    // dragging over cells, starting a drag-and-drop).
    if (SelectionMousePress(hit, event))
        return;
    TDataSet* ds = DataSet();
    switch (hit.area) {
        case TGridHitX::Title: {
            const int position = VisiblePosition((*columns_)[hit.column]);
            // Only the lowest title cell, the one that belongs to a single column, can be pressed
            // or dragged; a press on a group title above it has no effect.
            if (hit.titleNode && hit.titleNode == d->tree.Leaf(position)) {
                d->drag = Impl::Drag::TitlePress;
                d->pressColumn = hit.column;
                d->pressNode = hit.titleNode;
                d->titlePressedDown = true;
                viewport()->update();
            }
            return;
        }
        case TGridHitX::Indicator:
            d->MoveToRow(hit.row, event->modifiers());
            return;
        case TGridHitX::Data: {
            if (!ds || !ds->Active())
                return;
            TColumnX* column = (*columns_)[hit.column];
            const bool sameCell = hit.row == ds->CurrentRow() && hit.column == SelectedIndex();
            // Taken, like sameCell and onButton, before the selection moves. Moving can scroll the
            // grid, and the click has to be judged by where the cell was when it was hit.
            const QRect cell = CellRect(hit.column, hit.row);
            const bool onButton = d->EffectiveButtonStyle(column) != cbsNone &&
                                  (column->AlwaysShowEditButton || sameCell) &&
                                  d->EditButtonRect(cell).contains(pos);
            d->drag = Impl::Drag::CellPress;
            if (!sameCell) {
                d->MoveToRow(hit.row, event->modifiers());
                SetSelectedIndex(hit.column);
                CurrentCellMoved(event->modifiers());
            }
            // A check box changes with the first click, even in a cell that was not current. A
            // click beside the box merely selects.
            if (column->Checkboxes) {
                if (CheckBoxClickRect(cell).contains(pos))
                    d->ToggleCheckbox(column);
                return;
            }
            if (onButton) {
                d->ShowEditor();
                // ShowEditor() can leave the grid without an editor, so the mode is checked before
                // the button is pressed.
                if (d->editorMode)
                    d->EditorButton(0);
                return;
            }
            // The first click on a cell selects it, a further click on the same cell opens the
            // editor.
            if (sameCell && (options_ & dgEditing) && !d->editorMode)
                d->ShowEditor();
            return;
        }
        default:
            return;
    }
}

void TCustomDBGridX::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    d->EnsureLayout();
    switch (d->drag) {
        case Impl::Drag::ColumnResize: {
            // Taken from the whole distance since the press: a column of 80 pressed at x 200 is
            // 110 wide at x 230. It never falls below 1.
            const int width = std::max(1, d->resizeStartWidth + pos.x() - d->pressPos.x());
            if (optionsX_ & dgxTraceColSizing) {
                d->ResizeColumn(d->resizePosition, width);
            } else {
                // Without dgxTraceColSizing just a guide line follows the mouse; the width is
                // applied on release.
                d->resizeLineX = d->layout.ColumnLeft(d->resizePosition) + width;
                viewport()->update();
            }
            return;
        }
        case Impl::Drag::RowResize: {
            d->ResizeRows(d->rowResizeStart + pos.y() - d->pressPos.y());
            return;
        }
        case Impl::Drag::TitlePress:
            // A press becomes a column move once the mouse has gone the platform's drag distance
            // sideways. Until then it remains a possible click, and the title pops up or down as
            // the mouse leaves and re-enters it.
            if ((options_ & dgColumnResize) &&
                std::abs(pos.x() - d->pressPos.x()) >= QApplication::startDragDistance()) {
                d->drag = Impl::Drag::ColumnMove;
                d->titlePressedDown = false;
            } else {
                const bool inside = TitleNodeRect(d->pressNode).contains(pos);
                if (inside != d->titlePressedDown) {
                    d->titlePressedDown = inside;
                    viewport()->update();
                }
                return;
            }
            // Goes on into the move, so the drop mark shows with the very event that starts the
            // drag.
            [[fallthrough]];
        case Impl::Drag::ColumnMove: {
            d->moveTarget = d->layout.DropGapAt(pos.x());
            viewport()->update();
            return;
        }
        default:
            break;
    }
    const TGridHitX hit = HitTest(pos);
    if (SelectionMouseMove(hit, event))
        return;
    if (event->buttons() == Qt::NoButton) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if ((options_ & dgColumnResize) && hit.area == TGridHitX::Title &&
            d->layout.ColumnBorderAt(pos.x(), kResizeTolerance) >= 0)
            shape = Qt::SplitHCursor;
        else if (RowSizingAllowed && hit.area == TGridHitX::Indicator &&
                 d->layout.RowBorderAt(pos.y(), 2) >= 0)
            shape = Qt::SplitVCursor;
        viewport()->setCursor(shape);
    }
}

void TCustomDBGridX::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const Impl::Drag drag = d->drag;
    // Reset before handlers run, so that a handler that opens a dialog does not leave the grid in
    // a drag. The old state is kept in the local copy.
    d->drag = Impl::Drag::None;
    switch (drag) {
        case Impl::Drag::ColumnResize:
            if (!(optionsX_ & dgxTraceColSizing)) {
                const int width = std::max(1, d->resizeStartWidth + pos.x() - d->pressPos.x());
                d->resizeLineX = -1;
                d->ResizeColumn(d->resizePosition, width);
            }
            viewport()->update();
            return;
        case Impl::Drag::RowResize:
            return;
        case Impl::Drag::TitlePress: {
            d->titlePressedDown = false;
            viewport()->update();
            const TGridHitX hit = HitTest(pos);
            // A title click: pressed and released on the same column's own
            // (lowest) title cell.
            if (event->button() == Qt::LeftButton && hit.area == TGridHitX::Title &&
                hit.column == d->pressColumn && hit.titleNode == d->pressNode) {
                TColumnX* column = (*columns_)[hit.column];
                if (column->Title.TitleButton) {
                    if (OnTitleBtnClick)
                        OnTitleBtnClick(this, hit.column, column);
                    // Sort marking plugs in here.
                    TitleClicked(hit.column, event->modifiers());
                }
            }
            return;
        }
        case Impl::Drag::ColumnMove: {
            const int n = d->layout.ColumnCount();
            const int from = VisiblePosition((*columns_)[d->pressColumn]);
            const int target = d->moveTarget;
            d->moveTarget = -1;
            viewport()->update();
            // The gaps directly before and after the dragged column both mean its present place.
            if (from < 0 || target < 0 || target == from || target == from + 1)
                return;
            const int fromIndex = d->pressColumn;
            int to;
            // Gap numbers count visible columns, Move() takes collection indexes, and taking a
            // column out shifts those behind it by one. In A B C D, dragging A to the gap before C
            // finds index 2 and moves to 1, giving B A C D. Dragging D before B moves to 1 without
            // correction, giving A D B C.
            if (target < n) {
                const int idx = columns_->IndexOf(d->visible[target]);
                to = fromIndex < idx ? idx - 1 : idx;
            } else {
                // The gap after the last visible column. The column lands right behind that one,
                // so hidden columns at the end of the collection stay at the end.
                const int idx = columns_->IndexOf(d->visible[n - 1]);
                to = fromIndex < idx ? idx : idx + 1;
            }
            columns_->Move(fromIndex, to);
            return;
        }
        default:
            break;
    }
    SelectionMouseRelease(HitTest(pos), event);
}

void TCustomDBGridX::mouseDoubleClickEvent(QMouseEvent* event) {
    const TGridHitX hit = HitTest(event->position().toPoint());
    if (hit.area == TGridHitX::Data || hit.area == TGridHitX::Indicator) {
        if (OnDblClick)
            OnDblClick(this);
        return;
    }
    // Qt sends the second press of a fast pair as a double click. Treating it as a press in titles
    // and elsewhere makes quick clicks on a title count one by one.
    mousePressEvent(event);
}

void TCustomDBGridX::Impl::ResizeColumn(int position, int width) {
    if (position < 0 || position >= static_cast<int>(visible.size()))
        return;
    TColumnX* column = visible[position];
    // The column's own limits apply first; MaxWidth comes second and wins if the two conflict.
    width = std::max(width, std::max(1, column->MinWidth));
    if (column->MaxWidth > 0)
        width = std::min(width, column->MaxWidth);
    const int n = static_cast<int>(visible.size());
    // The widths from the start of the drag serve as the base while the number of visible columns
    // still matches, otherwise the present ones do.
    std::vector<int> widths =
        resizeStartWidths.size() == visible.size() ? resizeStartWidths : layout.Input().widths;
    if ((q->optionsX_ & dgxResizeWholeRightPart) && position + 1 < n) {
        // The columns to the right give or take the change together.
        widths = ShareResizeWithRightPart(std::move(widths), position, width);
        for (int i = 0; i < n; ++i)
            visible[i]->width_ = widths[i];
    } else if (q->autoFit_ && n > 1) {
        // The others keep their base widths; this one takes the base width
        // that makes its share the wanted width.
        long long others = 0;
        for (int i = 0; i < n; ++i) {
            if (i != position)
                others += visible[i]->Width();
        }
        const int dataLeft = layout.DataLeft();
        // The space the columns share, worked out as in ComputeLayout(): a viewport of 400 with
        // data from 13 and four columns with 1-pixel lines leaves 383. The two sums must agree, or
        // the column would not end up at the wanted width.
        const int available = q->viewport()->width() - dataLeft - n * layout.Input().colLineWidth;
        column->width_ = AutoFitBaseWidthFor(width, others, available);
    } else {
        column->width_ = width;
    }
    q->LayoutChanged();
}

void TCustomDBGridX::Impl::ResizeRows(int height) {
    const int rowLine = (q->options_ & dgRowLines) ? 1 : 0;
    int interior = std::max(4, height - rowLine);
    const int lines = std::max(1, q->RowLines);
    if (q->optionsX_ & dgxFitRowHeightToText) {
        // Whole text lines; the extra pixels stay as set.
        const int extra = q->RowHeight;
        // Rounds to the nearest number of lines. With a text height of 16, 3 extra pixels and 45
        // wanted, (45 - 3 + 8) / 16 gives 3 lines.
        const int n = std::max(1, (interior - extra + textHeight / 2) / std::max(1, textHeight));
        q->RowLines = n;
    } else {
        // Stores at least one line, so that a RowHeight of 0 is not taken for the default height
        // in ComputeLayout(). RowHeight then holds the rest: two lines of 16 and 40 wanted leave
        // 8, and a row lower than its text gives a negative value.
        q->RowLines = lines;
        q->RowHeight = interior - lines * textHeight;
    }
    q->LayoutChanged();
}

// ---- Other events ------------------------------------------------------------------

void TCustomDBGridX::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    d->EnsureLayout();
    // A taller viewport shows more rows, so the old top row could leave empty space under the last
    // one. The current record is then kept in view, which can matter when the grid shrinks.
    d->ClampTopRow();
    d->MakeCurrentVisible();
    d->UpdateScrollBars();
    d->PlaceEditor();
}

void TCustomDBGridX::scrollContentsBy(int, int) {
    // UpdateScrollBars() is setting the bars from the grid's state, so nothing may be read back
    // from them now. Otherwise the user has scrolled: the view follows the bars, while the current
    // record stays the same and may move out of sight.
    if (d->inScrollUpdate)
        return;
    d->topRow = verticalScrollBar()->value();
    d->horzOffset = horizontalScrollBar()->value();
    d->EnsureLayout();
    d->PlaceEditor();
    viewport()->update();
}

void TCustomDBGridX::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupMenu) {
        PopupMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}

bool TCustomDBGridX::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const TGridHitX hit = HitTest(help->pos());
        QString tip;
        if (hit.area == TGridHitX::Title && hit.column >= 0 && ShowHint) {
            TColumnX* column = (*columns_)[hit.column];
            const int position = VisiblePosition(column);
            // A column's hint belongs to its lowest title cell, so a group title above shows none.
            if (hit.titleNode == d->tree.Leaf(position))
                tip = column->Title.Hint;
        } else if (hit.area == TGridHitX::Data && hit.column >= 0) {
            tip = d->CellToolTip(hit.column, hit.row);
        } else if (hit.area == TGridHitX::Footer && hit.column >= 0) {
            tip = d->FooterToolTip(hit.column, hit.row);
        }
        // An empty text also takes away the tip of the cell the mouse came from.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TCustomDBGridX::paintEvent(QPaintEvent* event) {
    // In a QAbstractScrollArea the content is drawn on the viewport, not on the widget itself.
    QPainter painter(viewport());
    d->Paint(painter, event->rect());
}
