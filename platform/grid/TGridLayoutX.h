#pragma once
// Geometry of the grid, kept apart from painting and input: where each
// column, row, title node and footer cell lies, and what lies at a point.
// Plain numbers in, plain numbers out, so it is testable without a screen
// and the print job can ask the same questions.
#include <QPoint>
#include <QRect>
#include <vector>

class TTitleTreeX;
struct TTitleNodeX;

// One column as auto-fit sees it.
struct TAutoFitColumnX {
    int baseWidth = 0;
    int minWidth = 0;
    int maxWidth = 0;    // 0: no limit
    bool fixed = false;  // keeps baseWidth and takes no share
};

// Widths that make the columns fill `available` pixels (the client width
// less the indicator, the column lines and nothing else): fixed columns
// keep their width; the rest share what is left in proportion to their
// base widths (multiply, then divide, rounded); a column whose share lies
// outside its limits keeps the limit and the others share again; the
// rounding remainder goes to the last sharing column.
std::vector<int> AutoFitWidths(const std::vector<TAutoFitColumnX>& columns, int available);

// Widths after the column at position is resized to width while the columns
// to its right give or take the change together, in proportion to their
// widths, so that the whole keeps its width (each keeps 1 pixel at least;
// the last takes the rounding remainder).
std::vector<int> ShareResizeWithRightPart(std::vector<int> widths, int position, int width);

// The base width that gives a column the shown width `width` under
// auto-fit, when the other sharing columns' base widths add up to
// othersBase and the columns share `available` pixels; width itself when
// that cannot be worked out.
int AutoFitBaseWidthFor(int width, long long othersBase, int available);

// The box a check-box cell shows, centred in the cell, and the area a click
// toggles it in (a little larger, for a mouse that misses by a pixel).
QRect CheckBoxRect(const QRect& cell);
QRect CheckBoxClickRect(const QRect& cell);

struct TGridLayoutInputX {
    int clientWidth = 0;
    int clientHeight = 0;
    int indicatorWidth = 0;   // 0: no indicator column; a line follows it
    int colLineWidth = 0;     // after every data column
    int titleHeight = 0;      // all title levels, lines included
    int rowHeight = 1;        // one data row, its line included
    int rowLineWidth = 0;     // the line under every data row
    int footerRowHeight = 0;  // one footer row, the line above it included
    int footerRowCount = 0;
    int frozenCols = 0;       // leading visible columns that do not scroll
    std::vector<int> widths;  // shown width of each visible column, lines excluded
    int horzOffset = 0;       // pixels the unfrozen part is scrolled left
    int topRow = 0;           // dataset row shown first
    int rowCount = 0;         // rows of the dataset as filtered
};

struct TLayoutHitX {
    enum Area { None, Indicator, Title, Data, Footer, TopLeft, Empty } area = None;
    int position = -1;  // in the visible column list
    int row = -1;       // dataset row (Data) or footer row (Footer)
    const TTitleNodeX* node = nullptr;
};

class TGridLayoutX {
  public:
    void Compute(const TGridLayoutInputX& input);
    const TGridLayoutInputX& Input() const { return in_; }

    int ColumnCount() const { return static_cast<int>(in_.widths.size()); }
    // Left edge of the first data column (after the indicator and its line).
    int DataLeft() const { return dataLeft_; }
    // Right edge of the frozen part (where the scrolled columns start).
    int FrozenRight() const { return frozenRight_; }
    // Left edge of a visible column in viewport coordinates, scrolling applied.
    int ColumnLeft(int position) const;
    int ColumnWidth(int position) const { return in_.widths[position]; }
    bool IsFrozen(int position) const { return position < frozen_; }
    // Total width of the columns with their lines, from DataLeft.
    int ColumnsWidth() const { return columnsWidth_; }
    // The largest useful horizontal offset.
    int MaxHorzOffset() const;

    int DataTop() const { return in_.titleHeight; }
    int FooterTop() const { return footerTop_; }
    // Rows that fit whole / rows touched by the data area.
    int FullRows() const { return fullRows_; }
    int PaintedRows() const;
    int RowTop(int row) const { return DataTop() + (row - in_.topRow) * in_.rowHeight; }

    // Rectangles in viewport coordinates, the line after the cell excluded;
    // empty when not on screen.
    QRect CellRect(int position, int row) const;
    QRect FooterCellRect(int position, int footerRow) const;
    QRect IndicatorRect(int row) const;
    QRect TitleNodeRect(const TTitleTreeX& tree, const TTitleNodeX* node) const;
    // The horizontal extent of a column, clipped to the part it may show in.
    QRect ColumnClip(int position, int top, int height) const;

    TLayoutHitX HitTest(const QPoint& point, const TTitleTreeX* tree) const;
    // Where a column dragged to x would go: the gap before the first column
    // whose middle lies right of x, or after the last (ColumnCount()).
    int DropGapAt(int x) const;
    // The column whose right border lies within `tolerance` pixels of x, or -1.
    int ColumnBorderAt(int x, int tolerance) const;
    // The data row whose bottom border lies within `tolerance` pixels of y, or -1.
    int RowBorderAt(int y, int tolerance) const;

  private:
    TGridLayoutInputX in_;
    std::vector<int> lefts_;  // unscrolled left edges
    int dataLeft_ = 0;
    int frozen_ = 0;
    int frozenRight_ = 0;
    int columnsWidth_ = 0;
    int footerTop_ = 0;
    int fullRows_ = 0;
};
