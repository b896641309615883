/*
 * Turns the title tree into rows of node pointers by climbing from the leaves towards the root,
 * one level a round, then measures how far a node repeats. BuildTitleLevels finds or makes a leaf
 * for each column and stacks the rows bottom up; TitleSpan later consumes them, emptying entries
 * as it goes.
 */
#include "exchange/DBGridXTitleLevels.h"

#include <algorithm>

#include "platform/grid/TDBGridX.h"

std::vector<TTitleLevelRowX> BuildTitleLevels(const std::vector<const TTitleNodeX*>& leaves) {
    std::vector<TTitleLevelRowX> result;
    const std::size_t n = leaves.size();
    if (n == 0)
        return result;
    TTitleLevelRowX node = leaves;
    std::vector<long long> height(n);
    for (std::size_t j = 0; j < n; ++j)
        height[j] = node[j]->Height;
    // Starts true so that the leaf row is kept even when no leaf has a host.
    bool moved = true;
    for (;;) {
        const long long lowest = *std::min_element(height.begin(), height.end());
        TTitleLevelRowX row = node;
        for (std::size_t j = 0; j < n; ++j) {
            // Only the columns with the lowest summed height climb; a taller node stays and
            // repeats in the next row. With A of height 2 beside B and C of height 1 under H of
            // height 1, all below one root, the rows are A B C, then A H H.
            if (height[j] == lowest && node[j]->Host) {
                node[j] = node[j]->Host;
                height[j] += node[j]->Height;
                moved = true;
            }
        }
        if (!moved)
            break;  // only roots were left to climb from: this row is dropped
        result.push_back(std::move(row));
        moved = false;
    }
    return result;
}

TTitleLevelsX BuildTitleLevels(const TCustomDBGridX* grid, const TColumnsXList& columns) {
    TTitleLevelsX levels;
    const TTitleTreeX& tree = grid->TitleTree();
    const TColumnsXList visible = grid->VisibleColumns();
    std::vector<const TTitleNodeX*> leaves;
    leaves.reserve(columns.size());
    for (TColumnX* column : columns) {
        // The tree numbers its leaves by position among the visible columns, not among the
        // exported ones.
        const auto at = std::find(visible.begin(), visible.end(), column);
        const TTitleNodeX* leaf =
            at == visible.end() ? nullptr : tree.Leaf(static_cast<int>(at - visible.begin()));
        if (!leaf) {
            // A column the tree does not show: one cell over the whole title
            // height with the last part of its caption.
            auto own = std::make_unique<TTitleNodeX>();
            own->Text = column->Title.Caption().section(u'|', -1);
            own->Height = std::max(tree.TotalHeight(), 1);
            leaf = own.get();
            // The rows hold plain pointers, so the node must live as long as the levels; moving
            // its owner leaves the address in leaf valid.
            levels.OwnNodes.push_back(std::move(own));
        }
        leaves.push_back(leaf);
    }
    levels.Rows = BuildTitleLevels(leaves);
    return levels;
}

// Looks only down and to the right, so go from the top row down and from left to right, and test
// the entry for null first: a covered one also gives 1 and 1.
TTitleSpanX TitleSpan(std::vector<TTitleLevelRowX>& rows, int k, int j) {
    TTitleSpanX span;
    const TTitleNodeX* node = rows[k][j];
    if (!node)
        return span;
    for (int i = k - 1; i >= 0 && rows[i][j] == node; --i) {
        rows[i][j] = nullptr;
        ++span.RowSpan;
    }
    const int width = static_cast<int>(rows[k].size());
    for (int p = j + 1; p < width && rows[k][p] == node; ++p) {
        rows[k][p] = nullptr;
        ++span.ColSpan;
    }
    if (span.RowSpan > 1 && span.ColSpan > 1)
        for (int i = k - 1; i > k - span.RowSpan; --i)
            for (int p = j + 1; p < j + span.ColSpan; ++p)
                rows[i][p] = nullptr;
    return span;
}
