/*
 * Works out where columns, rows, titles and footer cells lie in pixels, and which of them a point
 * falls on. Compute must run first, and again after any change of input, because the other
 * TGridLayoutX methods read the edges and counts it stores. Left edges are kept unscrolled and
 * ColumnLeft alone subtracts the scroll offset, so rectangles and hit tests agree. The free
 * functions keep no state: they share out column widths and place the check box.
 */
#include "platform/grid/TGridLayoutX.h"

#include <algorithm>

#include "platform/core/MulDiv.h"
#include "platform/grid/TTitleTreeX.h"

// Shares the space in rounds, since a column held at its limit changes what is left for the
// others. With base widths 100, 100 and 200, 300 pixels and a maximum of 50 on the first, round
// one gives 75, 75 and 150. The first settles at 50, and round two splits the remaining 250 into
// 83 and 167.
std::vector<int> AutoFitWidths(const std::vector<TAutoFitColumnX>& columns, int available) {
    const int n = static_cast<int>(columns.size());
    std::vector<int> widths(n, 0);
    std::vector<bool> settled(n, false);
    int space = available;
    for (int i = 0; i < n; ++i) {
        if (columns[i].fixed) {
            widths[i] = columns[i].baseWidth;
            settled[i] = true;
            space -= widths[i];
        }
    }
    // Each round either settles at least one column at its limit or ends.
    for (;;) {
        long long weights = 0;
        int last = -1;
        for (int i = 0; i < n; ++i) {
            if (!settled[i]) {
                weights += std::max(0, columns[i].baseWidth);
                last = i;
            }
        }
        // With every column fixed or held at a limit nobody is left to absorb the difference, so
        // the total may then miss the available width.
        if (last < 0)
            return widths;
        int given = 0;
        for (int i = 0; i < n; ++i) {
            if (settled[i])
                continue;
            widths[i] = weights > 0 ? MulDiv(std::max(0, columns[i].baseWidth), space,
                                             static_cast<int>(weights))
                                    : 0;
            given += widths[i];
        }
        if (weights == 0) {  // no weights: the last column takes it all
            widths[last] = space;
            given = space;
        }
        // Three equal columns in 100 pixels get 33 each, and the last one becomes 34.
        widths[last] += space - given;
        bool clamped = false;
        for (int i = 0; i < n; ++i) {
            if (settled[i])
                continue;
            const int lo = std::max(0, columns[i].minWidth);
            // A maximum below the minimum is raised to it, so the minimum wins; -1 means no upper
            // limit.
            const int hi = columns[i].maxWidth > 0 ? std::max(lo, columns[i].maxWidth) : -1;
            int limit = -1;
            if (widths[i] < lo)
                limit = lo;
            else if (hi >= 0 && widths[i] > hi)
                limit = hi;
            if (limit >= 0) {
                widths[i] = limit;
                settled[i] = true;
                space -= limit;
                clamped = true;
            }
        }
        if (!clamped)
            return widths;
    }
}

// Derives the stored geometry from left to right. With an indicator of 12, lines of 1, widths 50
// and 60 and one frozen column, the data starts at 13, the second column and the scrolled part at
// 64, and the columns take 112 pixels in all.
void TGridLayoutX::Compute(const TGridLayoutInputX& input) {
    in_ = input;
    const int n = ColumnCount();
    dataLeft_ = in_.indicatorWidth > 0 ? in_.indicatorWidth + 1 : 0;
    frozen_ = std::clamp(in_.frozenCols, 0, n);
    lefts_.resize(n);
    int x = dataLeft_;
    for (int i = 0; i < n; ++i) {
        lefts_[i] = x;
        x += in_.widths[i] + in_.colLineWidth;
        if (i + 1 == frozen_)
            frozenRight_ = x;
    }
    if (frozen_ == 0)
        frozenRight_ = dataLeft_;
    columnsWidth_ = x - dataLeft_;
    // This has to follow the column loop, because MaxHorzOffset reads the edges set there. Input()
    // afterwards returns the clamped offset, not the one passed in.
    in_.horzOffset = std::clamp(in_.horzOffset, 0, MaxHorzOffset());
    footerTop_ = in_.clientHeight - in_.footerRowCount * in_.footerRowHeight;
    const int dataHeight = std::max(0, footerTop_ - DataTop());
    fullRows_ = in_.rowHeight > 0 ? dataHeight / in_.rowHeight : 0;
}

// In the example at Compute, a client width of 100 leaves 36 pixels for 61 pixels of scrolled
// columns, so the limit is 25.
int TGridLayoutX::MaxHorzOffset() const {
    const int scrolledWidth = dataLeft_ + columnsWidth_ - frozenRight_;
    const int room = in_.clientWidth - frozenRight_;
    return std::max(0, scrolledWidth - room);
}

int TGridLayoutX::ColumnLeft(int position) const {
    return IsFrozen(position) ? lefts_[position] : lefts_[position] - in_.horzOffset;
}

int TGridLayoutX::PaintedRows() const {
    if (in_.rowHeight <= 0)
        return 0;
    const int dataHeight = std::max(0, footerTop_ - DataTop());
    // Rounds up so that a row cut off at the bottom is counted too: 100 pixels with rows of 16
    // give 7 here but 6 in FullRows.
    int rows = (dataHeight + in_.rowHeight - 1) / in_.rowHeight;
    return std::max(0, std::min(rows, in_.rowCount - in_.topRow));
}

QRect TGridLayoutX::ColumnClip(int position, int top, int height) const {
    int left = ColumnLeft(position);
    int right = left + in_.widths[position];
    // A scrolled column slides underneath the frozen ones, so its covered part is cut away.
    if (!IsFrozen(position))
        left = std::max(left, frozenRight_);
    right = std::min(right, in_.clientWidth);
    if (right <= left)
        return QRect();
    return QRect(left, top, right - left, height);
}

QRect TGridLayoutX::CellRect(int position, int row) const {
    if (position < 0 || position >= ColumnCount() || row < in_.topRow ||
        row >= in_.topRow + PaintedRows())
        return QRect();
    const int lineH = in_.rowHeight - in_.rowLineWidth;
    const int top = RowTop(row);
    const int left = ColumnLeft(position);
    // Only a cell that is wholly out of view gives an empty rectangle. A partly covered one comes
    // back at full width, so its left edge may lie before the frozen border; ColumnClip gives the
    // visible part.
    if (left + in_.widths[position] <= (IsFrozen(position) ? 0 : frozenRight_) ||
        left >= in_.clientWidth)
        return QRect();
    return QRect(left, top, in_.widths[position], lineH);
}

QRect TGridLayoutX::FooterCellRect(int position, int footerRow) const {
    if (position < 0 || position >= ColumnCount() || footerRow < 0 ||
        footerRow >= in_.footerRowCount)
        return QRect();
    const int left = ColumnLeft(position);
    return QRect(left, footerTop_ + footerRow * in_.footerRowHeight + 1, in_.widths[position],
                 in_.footerRowHeight - 1);
}

QRect TGridLayoutX::IndicatorRect(int row) const {
    if (in_.indicatorWidth <= 0 || row < in_.topRow || row >= in_.topRow + PaintedRows())
        return QRect();
    return QRect(0, RowTop(row), in_.indicatorWidth, in_.rowHeight - in_.rowLineWidth);
}

QRect TGridLayoutX::TitleNodeRect(const TTitleTreeX& tree, const TTitleNodeX* node) const {
    if (!node || node->FirstColumn < 0 || node->LastColumn >= ColumnCount())
        return QRect();
    const int left = ColumnLeft(node->FirstColumn);
    // Lines between the columns under the node fall inside the rectangle; the line after its last
    // column does not.
    const int right = ColumnLeft(node->LastColumn) + in_.widths[node->LastColumn];
    return QRect(left, tree.NodeTop(node), right - left, node->Height);
}

TLayoutHitX TGridLayoutX::HitTest(const QPoint& p, const TTitleTreeX* tree) const {
    TLayoutHitX hit;
    if (p.x() < 0 || p.y() < 0 || p.x() >= in_.clientWidth || p.y() >= in_.clientHeight)
        return hit;
    // Column under x: frozen part first, then the scrolled part.
    int position = -1;
    if (p.x() >= dataLeft_) {
        for (int i = 0; i < ColumnCount(); ++i) {
            // Frozen columns come first, so reaching an unfrozen one with x still in the frozen
            // part means that no visible column is there. Without this stop, a column scrolled
            // underneath would be hit.
            if (!IsFrozen(i) && p.x() < frozenRight_)
                break;
            const int left = ColumnLeft(i);
            // The line after a column counts as part of that column, which leaves no dead pixels
            // between neighbours.
            if (p.x() >= left && p.x() < left + in_.widths[i] + in_.colLineWidth) {
                position = i;
                break;
            }
        }
    }
    const bool inIndicator = in_.indicatorWidth > 0 && p.x() < dataLeft_;
    hit.position = position;
    if (p.y() < DataTop()) {
        if (inIndicator) {
            hit.area = TLayoutHitX::TopLeft;
        } else if (position >= 0 && tree) {
            hit.area = TLayoutHitX::Title;
            // Climbs from the column's leaf through its hosts until a node's vertical span holds
            // the point. The topmost node, which has no host, is not tested, so node can stay null
            // in a Title hit.
            for (const TTitleNodeX* node = tree->Leaf(position); node && node->Host;
                 node = node->Host) {
                const int top = tree->NodeTop(node);
                if (p.y() >= top && p.y() < top + node->Height) {
                    hit.node = node;
                    break;
                }
            }
        } else {
            hit.area = TLayoutHitX::Empty;
        }
        return hit;
    }
    if (p.y() >= footerTop_) {
        // Without footer rows footerTop_ equals the client height, and the bounds check at the top
        // has already turned such points away.
        hit.row = (p.y() - footerTop_) / std::max(1, in_.footerRowHeight);
        hit.area = position >= 0 ? TLayoutHitX::Footer : TLayoutHitX::Empty;
        if (inIndicator)
            hit.area = TLayoutHitX::Footer;
        return hit;
    }
    const int row = in_.topRow + (p.y() - DataTop()) / std::max(1, in_.rowHeight);
    if (row >= in_.rowCount) {
        hit.area = TLayoutHitX::Empty;
        return hit;
    }
    hit.row = row;
    if (inIndicator)
        hit.area = TLayoutHitX::Indicator;
    else
        hit.area = position >= 0 ? TLayoutHitX::Data : TLayoutHitX::Empty;
    return hit;
}

int TGridLayoutX::DropGapAt(int x) const {
    for (int i = 0; i < ColumnCount(); ++i)
        if (x < ColumnLeft(i) + ColumnWidth(i) / 2)
            return i;
    return ColumnCount();
}

// Resizing the first of 100, 50 and 150 to 140 leaves 160 of the 200 pixels on its right, which
// become 40 and 120, so the total stays 300. The last column has nothing to its right and simply
// takes the width; a position out of range changes nothing.
std::vector<int> ShareResizeWithRightPart(std::vector<int> widths, int position, int width) {
    const int n = static_cast<int>(widths.size());
    if (position < 0 || position + 1 >= n) {
        if (position >= 0 && position < n)
            widths[position] = width;
        return widths;
    }
    int right = 0;
    for (int i = position + 1; i < n; ++i)
        right += widths[i];
    const int delta = width - widths[position];
    // Keeps one pixel for each column on the right, which limits how far the resized column can
    // grow.
    const int newRight = std::max(n - position - 1, right - delta);
    widths[position] += right - newRight;
    int given = 0;
    for (int i = position + 1; i < n; ++i) {
        widths[i] = i == n - 1 ? newRight - given : std::max(1, MulDiv(widths[i], newRight, right));
        given += widths[i];
    }
    for (int& w : widths)
        w = std::max(1, w);
    return widths;
}

// Solves the auto-fit share backwards: width / available = base / (base + othersBase). For 200 of
// 400 pixels beside a base sum of 300 the result is 300, and 300 of 600 is again half.
int AutoFitBaseWidthFor(int width, long long othersBase, int available) {
    if (available - width > 0 && othersBase > 0)
        return std::max(1, MulDiv(width, static_cast<int>(othersBase), available - width));
    return width;
}

QRect CheckBoxRect(const QRect& cell) {
    QRect box(0, 0, 13, 13);
    box.moveCenter(cell.center());
    return box;
}

QRect CheckBoxClickRect(const QRect& cell) {
    return CheckBoxRect(cell).adjusted(-2, -2, 2, 2);
}

int TGridLayoutX::ColumnBorderAt(int x, int tolerance) const {
    // The nearest border wins; scan right to left so that a narrow column's
    // right border is found before its left neighbour's.
    int best = -1, bestDistance = tolerance + 1;
    for (int i = ColumnCount() - 1; i >= 0; --i) {
        const int border = ColumnLeft(i) + in_.widths[i];
        if (!IsFrozen(i) && border < frozenRight_)
            continue;
        const int distance = std::abs(x - border);
        // The strict comparison keeps the border found first, so of two equally near ones the
        // right one wins.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int TGridLayoutX::RowBorderAt(int y, int tolerance) const {
    if (y < DataTop() || y >= footerTop_ || in_.rowHeight <= 0)
        return -1;
    const int rel = y - DataTop();
    // Adding the tolerance lets a point just above a border reach it. With rows of 20 and a
    // tolerance of 3, offsets 38 and 42 both give index 2 and the border at 40, while 45 is
    // rejected as 5 away. Index 0 is the edge under the titles, which belongs to no row.
    const int index = (rel + tolerance) / in_.rowHeight;  // the border below row index-1
    const int border = index * in_.rowHeight;
    if (index <= 0 || std::abs(rel - border) > tolerance)
        return -1;
    const int row = in_.topRow + index - 1;
    return row < in_.rowCount ? row : -1;
}
