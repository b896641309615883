#pragma once
// What the user has selected in a grid: nothing, a list of records, a
// rectangle of cells, whole columns, or everything.
#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/db/DBTypes.h"
#include "platform/grid/GridTypes.h"
#include "platform/grid/TColumnX.h"

class TCustomDBGridX;

// Bookmarks of selected records, kept in dataset order.
class TBookmarkListX {
  public:
    explicit TBookmarkListX(TCustomDBGridX* grid) : grid_(grid) {}
    int Count() const { return static_cast<int>(items_.size()); }
    TBookmark operator[](int i) const { return items_[i]; }
    TBookmark Items(int i) const { return items_[i]; }
    bool Contains(TBookmark bookmark) const;
    void Add(TBookmark bookmark);  // inserts at its place in dataset order; no duplicates
    void Remove(TBookmark bookmark);
    void Clear();
    // The current record selected or not.
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool selected);
    // Deletes every listed record from the dataset, the last entry first.
    void DeleteFromDataSet();
    // Drops bookmarks whose records are gone or filtered out.
    void Validate();
    const std::vector<TBookmark>& Bookmarks() const { return items_; }

  private:
    void Changed();  // an emptied list ends the row selection; repaints
    TCustomDBGridX* grid_;
    std::vector<TBookmark> items_;           // in dataset order
    std::unordered_set<TBookmark> members_;  // the same, for painting's many questions
};

// A rectangle of cells between two corner cells. Column numbers index the
// full column collection, hidden columns included.
class TDBGridXSelectionRect {
  public:
    explicit TDBGridXSelectionRect(TCustomDBGridX* grid) : grid_(grid) {}
    void Select(TBookmark fromRow, int fromCol, TBookmark toRow, int toCol);
    // The earlier and the later corner row in dataset order, the smaller and
    // the larger corner column. Raise "Error in TDBGridXSelectionRect.GetBottomRow"
    // while the grid's dataset is inactive.
    TBookmark TopRow() const;
    TBookmark BottomRow() const;
    int LeftCol() const;
    int RightCol() const;
    bool DataCellSelected(int col, TBookmark row) const;
    // The corner where the selection started and the one it was extended to.
    TBookmark AnchorRow() const { return anchorRow_; }
    int AnchorCol() const { return anchorCol_; }
    TBookmark ShiftRow() const { return shiftRow_; }
    int ShiftCol() const { return shiftCol_; }

  private:
    void CheckActive() const;
    TCustomDBGridX* grid_;
    TBookmark anchorRow_ = NoBookmark, shiftRow_ = NoBookmark;
    int anchorCol_ = -1, shiftCol_ = -1;
};

// Whole columns, kept in column order.
class TDBGridXSelectionCols : public TColumnsXList {
  public:
    void Add(TColumnX* column);  // at its place by column index; no duplicates
    void Remove(TColumnX* column);
    bool Contains(const TColumnX* column) const;
    void SortByIndex();
};

class TDBGridXSelection {
  public:
    explicit TDBGridXSelection(TCustomDBGridX* grid);
    TDBGridXSelectionType SelectionType() const { return type_; }
    TBookmarkListX& Rows() { return rows_; }
    const TBookmarkListX& Rows() const { return rows_; }
    TDBGridXSelectionRect& Rect() { return rect_; }
    const TDBGridXSelectionRect& Rect() const { return rect_; }
    TDBGridXSelectionCols& Columns() { return columns_; }
    const TDBGridXSelectionCols& Columns() const { return columns_; }

    void Clear();       // kind becomes gstNon
    void SelectAll();   // kind becomes gstAll
    void SelectRows();  // kind becomes gstRecordBookmarks (list kept)
    void SelectRect(TBookmark fromRow, int fromCol, TBookmark toRow, int toCol);
    void SelectColumns();  // kind becomes gstColumns (list kept)
    // Whether a data cell shows as selected.
    bool DataCellSelected(int col, TBookmark row) const;
    // The walk of a kind of selection that the commands share (export,
    // import, copy as text, delete). The columns it covers, in order: the
    // visible columns for a row list and for everything, the visible columns
    // from the rectangle's left to its right column, the selected columns.
    TColumnsXList SelectedColumns(TDBGridXSelectionType kind) const;
    // Visits the records it covers in order, with the grid's dataset on
    // each: every bookmark of the row list (taken before the walk, so that a
    // visit may delete its record), the rectangle's rows from the top row to
    // the bottom row or the end of the data, every record from the first for
    // columns and for everything. The dataset stays on the last record
    // visited; saving and restoring the grid position is the caller's.
    void ForEachSelectedRecord(TDBGridXSelectionType kind,
                               const std::function<void()>& visit) const;
    // The rows that walk visits when they are one run of rows (everything,
    // columns, a rectangle): moves the dataset to the first of them, as the
    // walk does, and gives the first row and how many there are. False for
    // a row list (and for no dataset), which takes the walk.
    bool SelectedRowRange(TDBGridXSelectionType kind, int& firstRow, int& rowCount) const;
    // The column collection changed: selected columns that are gone are
    // dropped, the rest kept in column order; a rectangle that reaches past
    // the last column is cleared.
    void ColumnsChanged();

  private:
    TCustomDBGridX* grid_;
    TDBGridXSelectionType type_ = gstNon;
    TBookmarkListX rows_;
    TDBGridXSelectionRect rect_;
    TDBGridXSelectionCols columns_;
};
