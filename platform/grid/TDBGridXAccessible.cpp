/*
 * Presents a grid to Qt's accessibility layer as a table whose cells, titles and footer summary
 * are small interfaces made on demand. GridFactory builds the table object for a grid widget. The
 * table's lookups go through Cached(), which keys a part by kind and position, registers it with
 * Qt and hands the same one out again until a sweep or a model change frees it. Parts hold
 * positions rather than data and ask the grid at each call, so they must check that their position
 * still exists. The table's selection queries start from SelectedArea(), which turns the grid's
 * selection into row numbers and visible column positions.
 */
#include "platform/grid/TDBGridXAccessible.h"

#include <QPointer>
#include <algorithm>
#include <climits>

#include "platform/grid/TDBGridX.h"

namespace {

// Keys of the interfaces made on demand: a kind in the top bits, then the
// row (or title level) and the column position.
enum : quint64 { KeyCell = 0, KeyHeader = 1, KeySummary = 2 };
// The column takes bits 0 to 23, the row or level bits 24 to 55, the kind bits 62 and 63, so the
// three cannot overlap. The cast through unsigned stops a negative row from spreading its sign
// into the kind. A header at level 1 with first column 3 gets 0x4000000001000003. Positions of
// 2^24 and above would wrap round and share keys.
quint64 Key(quint64 kind, int a, int b) {
    return (kind << 62) | (quint64(unsigned(a)) << 24) | quint64(unsigned(b) & 0xFFFFFF);
}

// Takes a position among the visible columns, not a column's Index(). Null is a normal answer,
// since columns may have been hidden after an interface for that position was made.
TColumnX* VisibleColumn(TCustomDBGridX* grid, int position) {
    const TColumnsXList visible = grid->VisibleColumns();
    return position >= 0 && position < static_cast<int>(visible.size()) ? visible[position]
                                                                        : nullptr;
}

QRect ToScreen(TCustomDBGridX* grid, const QRect& viewportRect) {
    // An empty rectangle stands for a part that is not showing. Mapping it would turn it into a
    // real screen position, so it is passed on as empty.
    if (viewportRect.isEmpty())
        return QRect();
    return QRect(grid->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size());
}

// What is selected, in table terms: rows and column positions, or all of
// either. Built only when a reader asks.
struct TSelectedArea {
    // When a flag is set its list stays empty, so selecting everything costs nothing per row.
    // Users of this struct must test the flag before they look at the list.
    bool allRows = false, allColumns = false;
    std::vector<int> rows, columns;  // ascending
};

TSelectedArea SelectedArea(TCustomDBGridX* grid) {
    TSelectedArea a;
    TDataSet* ds = grid->DataSet();
    if (!ds || !ds->Active())
        return a;
    const TDBGridXSelection& s = grid->Selection();
    const TColumnsXList visible = grid->VisibleColumns();
    switch (s.SelectionType()) {
        case gstNon:
            break;
        case gstAll:
            a.allRows = a.allColumns = true;
            break;
        case gstRecordBookmarks:
            a.allColumns = true;
            for (TBookmark b : s.Rows().Bookmarks()) {
                // A bookmark that no longer leads to a row gives a negative number and is left
                // out.
                const int row = ds->RowOf(b);
                if (row >= 0)
                    a.rows.push_back(row);
            }
            break;
        case gstColumns:
            a.allRows = true;
            for (TColumnX* c : s.Columns()) {
                const int position = grid->VisiblePosition(c);
                if (position >= 0)
                    a.columns.push_back(position);
            }
            // The column tests further down use binary_search, which needs ascending positions,
            // and the selection's own column order need not match the order on screen.
            std::sort(a.columns.begin(), a.columns.end());
            break;
        case gstRectangle: {
            const int top = ds->RowOf(s.Rect().TopRow()), bottom = ds->RowOf(s.Rect().BottomRow());
            // Either end may fail to resolve. A negative top stops the loop through its condition,
            // a negative bottom because no row is that low. With top 4 and bottom 6 the rows are
            // 4, 5 and 6.
            for (int row = top; top >= 0 && row <= bottom; ++row)
                a.rows.push_back(row);
            for (int i = 0; i < static_cast<int>(visible.size()); ++i) {
                // The rectangle's edges are column indexes, but readers count visible positions.
                // With edges 1 and 3 and column 2 hidden, the visible indexes 0, 1, 3 give
                // positions 1 and 2.
                const int index = visible[i]->Index();
                if (index >= s.Rect().LeftCol() && index <= s.Rect().RightCol())
                    a.columns.push_back(i);
            }
            break;
        }
    }
    return a;
}

// Common base of the parts: leaves with no QObject of their own, whose parent is the table. The
// grid is held through a QPointer, which turns null when the widget is destroyed, so derived
// classes test it before use. The table pointer is a plain one and relies on the table freeing its
// parts.
class TGridPartAccessible : public QAccessibleInterface {
  public:
    TGridPartAccessible(TDBGridXAccessible* table, int a, int b)
        : table_(table), grid_(table->Grid()), a_(a), b_(b) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_->window(); }
    QAccessibleInterface* parent() const override { return table_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

  protected:
    TDBGridXAccessible* table_;
    QPointer<TCustomDBGridX> grid_;
    int a_, b_;
};

// A data cell: record row a_, column position b_.
class TGridCellAccessible : public TGridPartAccessible, public QAccessibleTableCellInterface {
  public:
    using TGridPartAccessible::TGridPartAccessible;
    static QAccessibleInterface* Make(TDBGridXAccessible* t, int row, int column) {
        return new TGridCellAccessible(t, row, column);
    }

    bool isValid() const override {
        // The grid is tested first because the table's counts go through it. Only upper bounds are
        // checked here, since cellAt() refuses negative positions before a cell is made. A cell
        // turns invalid when the rows or columns shrink past it.
        return grid_ && a_ < table_->rowCount() && b_ < table_->columnCount();
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The caller receives a bare void pointer and treats it as the table cell interface, so
        // the cast must select that base here. With two base classes its address differs from that
        // of the object.
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }

    // The cell's text and check state as the grid shows them, handlers included.
    bool Read(TColCellParamsX& params) const {
        if (!isValid())
            return false;
        TColumnX* column = VisibleColumn(grid_, b_);
        TDataSet* ds = grid_->DataSet();
        // GetCellParams() is given no row. The scope is what ties the call to a_, so it has to
        // stay alive until the call has returned.
        TDataSet::TRowScope scope(ds, a_);
        TFont font;
        grid_->GetCellParams(column, params, font, 0);
        return true;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name && t != QAccessible::Value)
            return QString();
        TColCellParamsX params;
        if (!Read(params))
            return QString();
        // A picture is read as its pick-list text ("Super smile").
        TColumnX* column = VisibleColumn(grid_, b_);
        // The picture's text is used only when the cell has none of its own. An image index
        // outside the pick list falls through to the empty text instead of reading past the list.
        if (column->ShowsImages() && params.Text.isEmpty() && params.ImageIndex >= 0 &&
            params.ImageIndex < column->PickList.size())
            return column->PickList[params.ImageIndex];
        return params.Text;
    }

    QRect rect() const override {
        TColumnX* column = isValid() ? VisibleColumn(grid_, b_) : nullptr;
        // CellRect() wants the column's index, while b_ counts visible columns. With column 0
        // hidden, position 0 is index 1.
        return column ? ToScreen(grid_, grid_->CellRect(column->Index(), a_)) : QRect();
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        // An invalid cell reports nothing else, because the code below uses the column and data
        // set without testing them.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        TColumnX* column = VisibleColumn(grid_, b_);
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        const bool current =
            a_ == grid_->DataSet()->CurrentRow() && column->Index() == grid_->SelectedIndex();
        s.focused = current && grid_->hasFocus();
        s.readOnly = !grid_->ColumnAcceptsEdits(column);
        // An empty rectangle means the cell is not in view. It stays valid and readable, and is
        // merely reported as not visible.
        if (grid_->CellRect(column->Index(), a_).isEmpty())
            s.invisible = s.offscreen = true;
        // Only check box columns pay for Read(), which runs the grid's cell handlers. A grayed box
        // is reported as mixed, not as checked.
        if (column->Checkboxes) {
            TColCellParamsX params;
            Read(params);
            s.checkable = true;
            s.checked = params.CheckboxState == cbChecked;
            s.checkStateMixed = params.CheckboxState == cbGrayed;
        }
        return s;
    }

    bool isSelected() const override {
        if (!isValid())
            return false;
        TColumnX* column = VisibleColumn(grid_, b_);
        // Asks the grid about this one cell rather than building the whole SelectedArea(), as a
        // reader may request the state of many cells.
        return grid_->Selection().DataCellSelected(column->Index(),
                                                   grid_->DataSet()->BookmarkAt(a_));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        // The column's title from the top level down to its own caption.
        QList<QAccessibleInterface*> out;
        if (!isValid())
            return out;
        // Climbs from the column's own title through its hosts and stops at a negative level,
        // which is no title cell. Prepending reverses the climb: a caption at level 1 under a
        // group at level 0 comes out as group, caption.
        for (const TTitleNodeX* node = grid_->TitleTree().Leaf(b_); node && node->Level >= 0;
             node = node->Host)
            out.prepend(table_->HeaderCell(node));
        return out;
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return b_; }
    int rowIndex() const override { return a_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return table_; }
};

// A title cell: title level a_, first column position b_.
class TGridHeaderAccessible : public TGridPartAccessible {
  public:
    using TGridPartAccessible::TGridPartAccessible;
    static QAccessibleInterface* Make(TDBGridXAccessible* t, int level, int first) {
        return new TGridHeaderAccessible(t, level, first);
    }
    // Searches the title tree at each call instead of keeping a node pointer, so after the tree is
    // rebuilt the answer is the new node or null, not a pointer to a freed one. Level and first
    // column are also what the cache key is made of.
    const TTitleNodeX* Node() const {
        if (!grid_)
            return nullptr;
        for (const auto& node : grid_->TitleTree().Nodes())
            if (node->Level == a_ && node->FirstColumn == b_)
                return node.get();
        return nullptr;
    }
    bool isValid() const override { return Node() != nullptr; }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QString text(QAccessible::Text t) const override {
        const TTitleNodeX* node = Node();
        return node && t == QAccessible::Name ? node->Text : QString();
    }
    QRect rect() const override {
        const TTitleNodeX* node = Node();
        return node && (grid_->Options() & dgTitles) ? ToScreen(grid_, grid_->TitleNodeRect(node))
                                                     : QRect();
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        // With titles switched off the cell is hidden but still valid, so its text can go on
        // naming the column for a reader.
        s.invisible = s.offscreen = !(grid_ && (grid_->Options() & dgTitles));
        return s;
    }
};

// The footers, read as the table's summary.
class TGridSummaryAccessible : public TGridPartAccessible {
  public:
    using TGridPartAccessible::TGridPartAccessible;
    // The positions are ignored because a table has one summary. They are in the signature to fit
    // the function pointer Cached() takes.
    static QAccessibleInterface* Make(TDBGridXAccessible* t, int, int) {
        return new TGridSummaryAccessible(t, 0, 0);
    }
    bool isValid() const override { return grid_; }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Footer; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name || t == QAccessible::Value ? table_->FooterSummary()
                                                                 : QString();
    }
    QRect rect() const override {
        QRect band;
        if (!grid_)
            return band;
        // Uniting with a null rectangle leaves the other one as it is, so the band can start out
        // null. Without footer rows it stays that way and ToScreen() returns an empty rectangle.
        for (TColumnX* column : grid_->VisibleColumns())
            for (int row = 0; row < grid_->FooterRowCount(); ++row)
                band |= grid_->FooterCellRect(column->Index(), row);
        return ToScreen(grid_, band);
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* GridFactory(const QString& /*className*/, QObject* object) {
    if (auto* grid = qobject_cast<TCustomDBGridX*>(object))
        return new TDBGridXAccessible(grid);
    // Null tells Qt that this factory does not handle the object, and it goes on to the others.
    return nullptr;
}

}  // namespace

void InstallGridAccessibility() {
    // The static's initializer runs once, so calling this function again does not install the
    // factory twice. The comma supplies a value, as installFactory() returns none.
    static const bool installed = (QAccessible::installFactory(GridFactory), true);
    Q_UNUSED(installed);
}

void NotifyGridCurrentCell(TCustomDBGridX* grid) {
    // Leaves early when nobody is listening, so moving about the grid makes no interfaces in
    // normal use.
    if (!QAccessible::isActive() || !grid->hasFocus())
        return;
    // The cast depends on GridFactory being the one that answers for grids, so
    // InstallGridAccessibility() must have run before a grid is first queried.
    auto* table = static_cast<TDBGridXAccessible*>(QAccessible::queryAccessibleInterface(grid));
    if (QAccessibleInterface* cell = table ? table->focusChild() : nullptr) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

TDBGridXAccessible::TDBGridXAccessible(TCustomDBGridX* grid)
    : QAccessibleWidget(grid, QAccessible::Table) {}

TDBGridXAccessible::~TDBGridXAccessible() {
    // The parts point back at this table without owning it, so they have to go before it does.
    FreeMade(true);
}

// Interfaces registered with Qt's cache belong to it; deleting them there
// also drops them from the ids a reader holds.
void TDBGridXAccessible::FreeMade(bool all) const {
    for (auto it = made_.begin(); it != made_.end();) {
        // Without all, an entry survives only if Cached() made it or found it during the current
        // generation. The caller must therefore sweep before it advances generation_.
        if (all || it->second.generation != generation_) {
            QAccessible::deleteAccessibleInterface(it->second.id);
            it = made_.erase(it);
        } else {
            ++it;
        }
    }
}

QString TDBGridXAccessible::text(QAccessible::Text t) const {
    // A grid without a name of its own is known by its component name.
    if (t == QAccessible::Name && Grid()->accessibleName().isEmpty())
        return Grid()->objectName();
    return QAccessibleWidget::text(t);
}

TCustomDBGridX* TDBGridXAccessible::Grid() const {
    // The constructor accepts nothing but a grid, which is what makes the cast hold.
    return static_cast<TCustomDBGridX*>(widget());
}

QAccessibleInterface* TDBGridXAccessible::Cached(
    quint64 key, QAccessibleInterface* (*make)(TDBGridXAccessible*, int, int), int a, int b) const {
    const auto found = made_.find(key);
    if (found != made_.end()) {
        // A hit renews the stamp, which carries the interface through the next sweep. It does not
        // count towards the generation's limit.
        found->second.generation = generation_;
        return QAccessible::accessibleInterface(found->second.id);
    }
    // For a reader walking straight on through new cells, the 4097th sweeps but frees nothing, as
    // all earlier ones carry generation 0. The 8193rd frees the first 4096, which were not asked
    // for during generation 1. Such a walk thus holds at most 8192 interfaces.
    if (madeInGeneration_ == KeptInterfaces) {
        // A generation full: what was not asked for during it goes.
        FreeMade(false);
        ++generation_;
        madeInGeneration_ = 0;
    }
    // Made after the sweep, so the new part carries the new generation and is not caught by the
    // sweep it caused.
    QAccessibleInterface* made = make(const_cast<TDBGridXAccessible*>(this), a, b);
    made_.emplace(key, TMade{QAccessible::registerAccessibleInterface(made), generation_});
    ++madeInGeneration_;
    return made;
}

void* TDBGridXAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State TDBGridXAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiSelectable = Grid()->Options() & dgMultiSelect;
    return s;
}

int TDBGridXAccessible::childCount() const {
    const qint64 headers = static_cast<qint64>(Grid()->TitleTree().Nodes().size());
    // Multiplied in 64 bits and then capped, as Qt wants an int: a billion rows of three columns
    // would overflow one.
    return static_cast<int>(
        std::min<qint64>(INT_MAX, headers + qint64(rowCount()) * columnCount()));
}

// Children are numbered with the title nodes first, then the cells row by row. With 3 title nodes
// and 4 columns, index 12 is cell number 9, which is row 2, column 1. The test for no columns
// keeps the division from dividing by zero.
QAccessibleInterface* TDBGridXAccessible::child(int index) const {
    const auto& nodes = Grid()->TitleTree().Nodes();
    const int headers = static_cast<int>(nodes.size());
    if (index < 0)
        return nullptr;
    if (index < headers)
        return HeaderCell(nodes[index].get());
    const int columns = columnCount();
    if (columns == 0)
        return nullptr;
    return cellAt((index - headers) / columns, (index - headers) % columns);
}

int TDBGridXAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->parent() != this)
        return -1;
    const auto& nodes = Grid()->TitleTree().Nodes();
    if (child->role() == QAccessible::ColumnHeader) {
        for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
            if (HeaderCell(nodes[i].get()) == child)
                return i;
        return -1;
    }
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    // The footer summary is no table cell and ends here with -1. It is reached through summary(),
    // not by a child index.
    if (!cell)
        return -1;
    // The reverse of the split in child(): 3 title nodes, 4 columns, row 2 and column 1 give 3 + 2
    // * 4 + 1 = 12.
    return static_cast<int>(nodes.size()) + cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface* TDBGridXAccessible::childAt(int x, int y) const {
    TCustomDBGridX* grid = Grid();
    const TGridHitX hit = grid->HitTest(grid->viewport()->mapFromGlobal(QPoint(x, y)));
    // The hit's column is an index into Columns(), hidden ones included, so it is turned into a
    // visible position for cellAt().
    if (hit.area == TGridHitX::Data && hit.column >= 0)
        return cellAt(hit.row, grid->VisiblePosition(grid->Columns()[hit.column]));
    if (hit.area == TGridHitX::Title && hit.titleNode)
        return HeaderCell(hit.titleNode);
    return nullptr;
}

QAccessibleInterface* TDBGridXAccessible::focusChild() const {
    TCustomDBGridX* grid = Grid();
    TDataSet* ds = grid->DataSet();
    TColumnX* column = grid->SelectedColumn();
    if (!grid->hasFocus() || !ds || !ds->Active() || !column)
        return nullptr;
    const int row = ds->CurrentRow();
    const int position = grid->VisiblePosition(column);
    // Without a current row, or with the selected column hidden, there is no focus child, and
    // NotifyGridCurrentCell() then sends no event.
    return row >= 0 && position >= 0 ? cellAt(row, position) : nullptr;
}

QAccessibleInterface* TDBGridXAccessible::caption() const {
    return nullptr;
}

QAccessibleInterface* TDBGridXAccessible::summary() const {
    if (Grid()->FooterRowCount() == 0)
        return nullptr;
    return Cached(Key(KeySummary, 0, 0), &TGridSummaryAccessible::Make, 0, 0);
}

QAccessibleInterface* TDBGridXAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    return Cached(Key(KeyCell, row, column), &TGridCellAccessible::Make, row, column);
}

QAccessibleInterface* TDBGridXAccessible::HeaderCell(const TTitleNodeX* node) const {
    if (!node || node->Level < 0)
        return nullptr;
    return Cached(Key(KeyHeader, node->Level, node->FirstColumn), &TGridHeaderAccessible::Make,
                  node->Level, node->FirstColumn);
}

int TDBGridXAccessible::columnCount() const {
    return static_cast<int>(Grid()->VisibleColumns().size());
}

int TDBGridXAccessible::rowCount() const {
    // The rows the grid shows: a screen reader asking never waits for a
    // result still being read.
    TDataSet* ds = Grid()->DataSet();
    return ds && ds->Active() ? ds->RowsReady() : 0;
}

QString TDBGridXAccessible::columnDescription(int column) const {
    const TTitleNodeX* leaf = Grid()->TitleTree().Leaf(column);
    // This is the column's own caption only. The group titles above it come from
    // columnHeaderCells().
    return leaf ? leaf->Text : QString();
}

QString TDBGridXAccessible::rowDescription(int /*row*/) const {
    return QString();
}

int TDBGridXAccessible::selectedCellCount() const {
    const TSelectedArea a = SelectedArea(Grid());
    // Each flag is replaced by the real count before multiplying: 3 marked records in a grid of 5
    // visible columns give 15, and no selection gives 0.
    const qint64 rows = a.allRows ? rowCount() : static_cast<qint64>(a.rows.size());
    const qint64 columns = a.allColumns ? columnCount() : static_cast<qint64>(a.columns.size());
    return static_cast<int>(std::min<qint64>(INT_MAX, rows * columns));
}

int TDBGridXAccessible::selectedColumnCount() const {
    return static_cast<int>(selectedColumns().size());
}

int TDBGridXAccessible::selectedRowCount() const {
    const TSelectedArea a = SelectedArea(Grid());
    // A row counts as selected only when the selection takes in all columns by its kind. A
    // rectangle does not set that flag, so it yields 0 rows even if it happens to span the full
    // width.
    if (!a.allColumns)
        return 0;
    return a.allRows ? rowCount() : static_cast<int>(a.rows.size());
}

QList<QAccessibleInterface*> TDBGridXAccessible::selectedCells() const {
    // Only the selected cells on screen: a selection of everything in a
    // large grid would otherwise make an interface per cell of it.
    QList<QAccessibleInterface*> out;
    TCustomDBGridX* grid = Grid();
    const TSelectedArea a = SelectedArea(grid);
    const int top = grid->TopRow();
    // The view may reach past the last record: from top row 95 with room for 10 rows, a table of
    // 100 rows stops after row 99. The list can therefore be much shorter than
    // selectedCellCount().
    const int bottom = std::min(rowCount(), top + grid->VisibleRowCount());
    for (int row = top; row < bottom; ++row) {
        if (!a.allRows && !std::binary_search(a.rows.begin(), a.rows.end(), row))
            continue;
        for (int c = 0; c < columnCount(); ++c)
            if (a.allColumns || std::binary_search(a.columns.begin(), a.columns.end(), c))
                out << cellAt(row, c);
    }
    return out;
}

QList<int> TDBGridXAccessible::selectedColumns() const {
    const TSelectedArea a = SelectedArea(Grid());
    QList<int> out;
    // Marked records and rectangles do not cover all rows, so no column of theirs counts as
    // selected.
    if (!a.allRows)
        return out;
    if (a.allColumns) {
        for (int c = 0; c < columnCount(); ++c)
            out << c;
        return out;
    }
    return QList<int>(a.columns.begin(), a.columns.end());
}

QList<int> TDBGridXAccessible::selectedRows() const {
    const TSelectedArea a = SelectedArea(Grid());
    QList<int> out;
    if (!a.allColumns)
        return out;
    // With everything selected the list gets one entry per row, so it grows with the table. For
    // the number alone, selectedRowCount() builds no such list.
    if (a.allRows) {
        for (int r = 0; r < rowCount(); ++r)
            out << r;
        return out;
    }
    return QList<int>(a.rows.begin(), a.rows.end());
}

bool TDBGridXAccessible::isColumnSelected(int column) const {
    const TSelectedArea a = SelectedArea(Grid());
    // The range test matters when everything is selected, as the flag alone would also accept a
    // column that does not exist.
    return a.allRows && column >= 0 && column < columnCount() &&
           (a.allColumns || std::binary_search(a.columns.begin(), a.columns.end(), column));
}

bool TDBGridXAccessible::isRowSelected(int row) const {
    const TSelectedArea a = SelectedArea(Grid());
    return a.allColumns && row >= 0 && row < rowCount() &&
           (a.allRows || std::binary_search(a.rows.begin(), a.rows.end(), row));
}

// Selecting through a reader is not offered: the grid's selection follows
// its own gestures and options.
bool TDBGridXAccessible::selectRow(int) {
    return false;
}
bool TDBGridXAccessible::selectColumn(int) {
    return false;
}
bool TDBGridXAccessible::unselectRow(int) {
    return false;
}
bool TDBGridXAccessible::unselectColumn(int) {
    return false;
}

// A changed table makes new cells: the ones made for the old one go.
void TDBGridXAccessible::modelChange(QAccessibleTableModelChangeEvent* /*event*/) {
    // The generation counters run on unchanged, since all they decide is when the next sweep
    // comes.
    FreeMade(true);
}

QString TDBGridXAccessible::FooterSummary() const {
    TCustomDBGridX* grid = Grid();
    QStringList lines;
    const TColumnsXList visible = grid->VisibleColumns();
    for (int row = 0; row < grid->FooterRowCount(); ++row) {
        QStringList cells;
        for (int i = 0; i < static_cast<int>(visible.size()); ++i) {
            const QString text = grid->FooterDisplayText(row, visible[i]);
            if (text.isEmpty())
                continue;
            // The title leaf is found by visible position, which is the index in this list. A
            // column without one is read as its bare text.
            const TTitleNodeX* leaf = grid->TitleTree().Leaf(i);
            cells << (leaf ? leaf->Text + ": " : QString()) + text;
        }
        // A footer row with no text still adds an empty line, so line numbers keep matching footer
        // rows. If only a column titled Sum has a footer, 12.50, its row reads "Sum: 12.50".
        lines << cells.join("; ");
    }
    return lines.join('\n');
}
