/*
 * Holds a grid's selection as one current kind backed by three stores: a row list, a rectangle and
 * a column list. The row list switches the kind by itself, through SelectRows() when a row is
 * added and Changed() when it empties, while the column list is filled first and made current by a
 * separate SelectColumns() call. Painting asks DataCellSelected(), which dispatches on the kind.
 * Commands pass a kind and walk its columns and records, moving the grid's dataset as they go. Row
 * order comes from the dataset's bookmark comparison, so placing and comparing rows needs an
 * active dataset.
 */
#include "platform/grid/TDBGridXSelection.h"

#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"

namespace {

// A missing grid, a missing dataset and a closed one all come back as nullptr, so callers need a
// single test before comparing bookmarks.
TDataSet* ActiveDataSet(const TCustomDBGridX* grid) {
    TDataSet* dataSet = grid ? grid->DataSet() : nullptr;
    return dataSet && dataSet->Active() ? dataSet : nullptr;
}

void Repaint(TCustomDBGridX* grid) {
    if (grid)
        grid->viewport()->update();
}

// Where a bookmark goes in a list kept in dataset order.
std::vector<TBookmark>::const_iterator Place(const std::vector<TBookmark>& items,
                                             const TDataSet* dataSet, TBookmark bookmark) {
    // The search relies on the list already being sorted by CompareBookmarks. With rows 2, 5 and 9
    // listed, row 7 gets the position of 9 and is inserted before it.
    return std::lower_bound(
        items.begin(), items.end(), bookmark,
        [dataSet](TBookmark a, TBookmark b) { return dataSet->CompareBookmarks(a, b) < 0; });
}

}  // namespace

// ---------------------------------------------------------------------------
// TBookmarkListX

bool TBookmarkListX::Contains(TBookmark bookmark) const {
    // Asks the hash set rather than the vector, so every change to items_ has to be made in
    // members_ as well.
    return members_.count(bookmark) > 0;
}

void TBookmarkListX::Add(TBookmark bookmark) {
    if (bookmark == NoBookmark || Contains(bookmark))
        return;
    // Binary insertion keeps the list in dataset order whatever the order
    // in which the user picks the rows.
    const TDataSet* dataSet = ActiveDataSet(grid_);
    // Without an active dataset there is nothing to compare with, so the bookmark goes to the end.
    items_.insert(dataSet ? Place(items_, dataSet, bookmark) : items_.end(), bookmark);
    members_.insert(bookmark);
    // Must follow the insertion: SelectRows() looks at the row count and would set gstNon if the
    // list were still empty.
    if (grid_ && grid_->Selection().SelectionType() != gstRecordBookmarks)
        grid_->Selection().SelectRows();
    Repaint(grid_);
}

void TBookmarkListX::Remove(TBookmark bookmark) {
    // A plain search by value needs no dataset, so a row can be taken off the list while the data
    // is closed.
    auto it = std::find(items_.begin(), items_.end(), bookmark);
    if (it == items_.end())
        return;
    items_.erase(it);
    members_.erase(bookmark);
    Changed();
}

void TBookmarkListX::Clear() {
    // This early return also ends the mutual call with TDBGridXSelection::Clear(), which Changed()
    // invokes once the list is empty.
    if (items_.empty())
        return;
    items_.clear();
    members_.clear();
    Changed();
}

bool TBookmarkListX::CurrentRowSelected() const {
    TDataSet* dataSet = ActiveDataSet(grid_);
    // An empty dataset has no current record, so the bookmark is not asked for.
    return dataSet && !dataSet->IsEmpty() && Contains(dataSet->GetBookmark());
}

void TBookmarkListX::SetCurrentRowSelected(bool selected) {
    TDataSet* dataSet = ActiveDataSet(grid_);
    if (!dataSet || dataSet->IsEmpty())
        return;
    const TBookmark current = dataSet->GetBookmark();
    selected ? Add(current) : Remove(current);
}

void TBookmarkListX::DeleteFromDataSet() {
    TDataSet* dataSet = ActiveDataSet(grid_);
    if (!dataSet)
        return;
    // The last entry first: each entry is removed as soon as its record is
    // gone, so a failure part-way leaves exactly the undeleted ones listed.
    while (!items_.empty()) {
        const TBookmark bookmark = items_.back();
        // An entry whose record is already gone is just dropped from the list, with nothing
        // deleted.
        if (dataSet->BookmarkValid(bookmark)) {
            dataSet->GotoBookmark(bookmark);
            dataSet->Delete();
        }
        items_.pop_back();
        members_.erase(bookmark);
    }
    Changed();
}

void TBookmarkListX::Validate() {
    TDataSet* dataSet = ActiveDataSet(grid_);
    std::vector<TBookmark> kept;
    for (TBookmark b : items_) {
        // With no active dataset no bookmark counts as valid, so the whole list is emptied and a
        // row selection ends.
        if (dataSet && dataSet->BookmarkValid(b))
            kept.push_back(b);
        else
            members_.erase(b);
    }
    // Equal sizes mean nothing was dropped, so neither the kind nor the display needs touching.
    if (kept.size() == items_.size())
        return;
    items_.swap(kept);
    Changed();
}

void TBookmarkListX::Changed() {
    // An empty row list is no selection at all.
    if (grid_ && items_.empty() && grid_->Selection().SelectionType() == gstRecordBookmarks)
        grid_->Selection().Clear();
    Repaint(grid_);
}

// ---------------------------------------------------------------------------
// TDBGridXSelectionRect

void TDBGridXSelectionRect::Select(TBookmark fromRow, int fromCol, TBookmark toRow, int toCol) {
    anchorRow_ = fromRow;
    anchorCol_ = fromCol;
    shiftRow_ = toRow;
    shiftCol_ = toCol;
}

void TDBGridXSelectionRect::CheckActive() const {
    if (!ActiveDataSet(grid_))
        throw Exception("Error in TDBGridXSelectionRect.GetBottomRow");
}

TBookmark TDBGridXSelectionRect::TopRow() const {
    CheckActive();
    // BottomRow() makes the same test with the results swapped, so the two return opposite corners
    // whichever way the user dragged.
    return grid_->DataSet()->CompareBookmarks(anchorRow_, shiftRow_) <= 0 ? anchorRow_ : shiftRow_;
}

TBookmark TDBGridXSelectionRect::BottomRow() const {
    CheckActive();
    return grid_->DataSet()->CompareBookmarks(anchorRow_, shiftRow_) <= 0 ? shiftRow_ : anchorRow_;
}

int TDBGridXSelectionRect::LeftCol() const {
    // The column numbers need no dataset, yet the check applies here too, so SelectedColumns() for
    // a rectangle throws while the data is closed.
    CheckActive();
    return std::min(anchorCol_, shiftCol_);
}

int TDBGridXSelectionRect::RightCol() const {
    CheckActive();
    return std::max(anchorCol_, shiftCol_);
}

bool TDBGridXSelectionRect::DataCellSelected(int col, TBookmark row) const {
    // Works out the bounds itself instead of calling TopRow() and BottomRow(), because those throw
    // on an inactive dataset, where this answers false.
    TDataSet* dataSet = ActiveDataSet(grid_);
    if (!dataSet || anchorRow_ == NoBookmark || shiftRow_ == NoBookmark)
        return false;
    // Corners may come in either order: anchor column 4 and shift column 2 cover columns 2 to 4.
    if (col < std::min(anchorCol_, shiftCol_) || col > std::max(anchorCol_, shiftCol_))
        return false;
    const bool anchorFirst = dataSet->CompareBookmarks(anchorRow_, shiftRow_) <= 0;
    const TBookmark top = anchorFirst ? anchorRow_ : shiftRow_;
    const TBookmark bottom = anchorFirst ? shiftRow_ : anchorRow_;
    return dataSet->CompareBookmarks(top, row) <= 0 && dataSet->CompareBookmarks(row, bottom) <= 0;
}

// ---------------------------------------------------------------------------
// TDBGridXSelectionCols

void TDBGridXSelectionCols::Add(TColumnX* column) {
    if (!column || Contains(column))
        return;
    const int index = column->Index();
    // Inserts before the first column with a larger index, which keeps the order only if the list
    // is sorted beforehand. Adding index 3 to 1 and 4 gives 1, 3, 4. Unlike the row list, this
    // neither changes the selection kind nor repaints.
    auto at = std::find_if(begin(), end(), [index](TColumnX* c) { return c->Index() > index; });
    insert(at, column);
}

void TDBGridXSelectionCols::Remove(TColumnX* column) {
    auto it = std::find(begin(), end(), column);
    if (it != end())
        erase(it);
}

bool TDBGridXSelectionCols::Contains(const TColumnX* column) const {
    return std::find(begin(), end(), column) != end();
}

void TDBGridXSelectionCols::SortByIndex() {
    std::stable_sort(begin(), end(),
                     [](TColumnX* a, TColumnX* b) { return a->Index() < b->Index(); });
}

// ---------------------------------------------------------------------------
// TDBGridXSelection

TDBGridXSelection::TDBGridXSelection(TCustomDBGridX* grid)
    : grid_(grid), rows_(grid), rect_(grid) {}

void TDBGridXSelection::Clear() {
    const bool wasSelected = type_ != gstNon;
    // The kind goes first, so the row list's own notification finds no
    // row selection left to clear.
    type_ = gstNon;
    rows_.Clear();
    // Unset corners make the rectangle's own DataCellSelected() answer false.
    rect_.Select(NoBookmark, -1, NoBookmark, -1);
    columns_.clear();
    if (wasSelected)
        Repaint(grid_);
}

void TDBGridXSelection::SelectAll() {
    Clear();
    type_ = gstAll;
    Repaint(grid_);
}

void TDBGridXSelection::SelectRows() {
    if (type_ == gstRecordBookmarks)
        return;
    // Empties the other two stores one by one, since Clear() would also drop the rows that are to
    // be kept.
    columns_.clear();
    rect_.Select(NoBookmark, -1, NoBookmark, -1);
    type_ = rows_.Count() > 0 ? gstRecordBookmarks : gstNon;
    Repaint(grid_);
}

void TDBGridXSelection::SelectRect(TBookmark fromRow, int fromCol, TBookmark toRow, int toCol) {
    // While a rectangle is being extended the kind stays the same, so only the corners move and
    // the other stores, already empty, are left alone.
    if (type_ != gstRectangle) {
        Clear();
        type_ = gstRectangle;
    }
    rect_.Select(fromRow, fromCol, toRow, toCol);
    Repaint(grid_);
}

void TDBGridXSelection::SelectColumns() {
    if (type_ == gstColumns)
        return;
    // Clear() empties columns_, so the list is copied first and put back afterwards.
    const TDBGridXSelectionCols keep = columns_;
    Clear();
    columns_ = keep;
    type_ = columns_.empty() ? gstNon : gstColumns;
    Repaint(grid_);
}

bool TDBGridXSelection::DataCellSelected(int col, TBookmark row) const {
    switch (type_) {
        case gstNon:
            return false;
        case gstRecordBookmarks:
            return rows_.Contains(row);
        case gstRectangle:
            return rect_.DataCellSelected(col, row);
        case gstColumns:
            // The range test comes before the indexing, so a column number outside the collection
            // is simply not selected.
            return col >= 0 && col < grid_->Columns().Count() &&
                   columns_.Contains(grid_->Columns()[col]);
        case gstAll:
            return true;
    }
    return false;
}

TColumnsXList TDBGridXSelection::SelectedColumns(TDBGridXSelectionType kind) const {
    switch (kind) {
        case gstNon:
            return {};
        case gstRecordBookmarks:
        case gstAll:
            return grid_->VisibleColumns();
        case gstRectangle: {
            // Column numbers count hidden columns; those are left out.
            const TColumnsX& all = grid_->Columns();
            TColumnsXList columns;
            // Clamps the rectangle to the existing columns: with 5 columns, a rectangle from 3 to
            // 7 yields 3 and 4. An unset rectangle has -1 on both sides, so the loop runs from 0
            // to -1 and gives an empty list.
            const int right = std::min(rect_.RightCol(), all.Count() - 1);
            for (int c = std::max(rect_.LeftCol(), 0); c <= right; ++c)
                if (all[c]->Visible())
                    columns.push_back(all[c]);
            return columns;
        }
        case gstColumns:
            return columns_;
    }
    return {};
}

void TDBGridXSelection::ForEachSelectedRecord(TDBGridXSelectionType kind,
                                              const std::function<void()>& visit) const {
    TDataSet* dataSet = grid_->DataSet();
    if (!dataSet || kind == gstNon)
        return;
    switch (kind) {
        case gstNon:
            break;
        case gstRecordBookmarks: {
            const std::vector<TBookmark> rows = rows_.Bookmarks();
            for (TBookmark row : rows) {
                // Bookmarks are not tested here; Validate() is what drops the stale ones.
                dataSet->GotoBookmark(row);
                visit();
            }
            break;
        }
        case gstRectangle: {
            // Both corners are fixed before the first visit. The bottom test sits between the
            // visit and Next(), so the bottom row is included and the dataset stays on it; a
            // one-row rectangle gets one visit.
            const TBookmark bottom = rect_.BottomRow();
            dataSet->GotoBookmark(rect_.TopRow());
            for (;;) {
                visit();
                if (dataSet->CompareBookmarks(dataSet->GetBookmark(), bottom) == 0)
                    break;
                dataSet->Next();
                if (dataSet->Eof())
                    break;
            }
            break;
        }
        case gstColumns:
        case gstAll:
            for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
                visit();
            break;
    }
}

bool TDBGridXSelection::SelectedRowRange(TDBGridXSelectionType kind, int& firstRow,
                                         int& rowCount) const {
    TDataSet* dataSet = grid_->DataSet();
    if (!dataSet)
        return false;
    switch (kind) {
        case gstColumns:
        case gstAll:
            dataSet->First();
            firstRow = 0;
            rowCount = dataSet->RecordCount();
            return true;
        case gstRectangle: {
            const TBookmark bottom = rect_.BottomRow();
            // The move has to come first, because CurrentRow() is then read as the index of the
            // top row.
            dataSet->GotoBookmark(rect_.TopRow());
            firstRow = std::max(dataSet->CurrentRow(), 0);
            // A bottom row before the top one, or gone, is never met: the
            // walk goes on to the end of the data.
            const int last = dataSet->RowOf(bottom);
            // With the top at row 4 and the bottom at row 9 the count is 10 - 4 = 6. If the bottom
            // is not met in a dataset of 20 records, it is 20 - 4 = 16.
            rowCount = (last >= firstRow ? last + 1 : dataSet->RecordCount()) - firstRow;
            return true;
        }
        case gstNon:
        case gstRecordBookmarks:
            break;
    }
    // Both output arguments are left untouched when the answer is false.
    return false;
}

void TDBGridXSelection::ColumnsChanged() {
    const TColumnsX& all = grid_->Columns();
    const auto gone = [&all](TColumnX* c) { return all.IndexOf(c) < 0; };
    // Removed columns must leave the list before the sort, which calls Index() on the entries.
    columns_.erase(std::remove_if(columns_.begin(), columns_.end(), gone), columns_.end());
    columns_.SortByIndex();
    if (type_ == gstColumns && columns_.empty())
        Clear();
    // Column numbers start at 0, so with 5 columns a rectangle reaching column 4 stays and one
    // reaching column 5 is cleared.
    if (type_ == gstRectangle && std::max(rect_.AnchorCol(), rect_.ShiftCol()) >= all.Count())
        Clear();
}
