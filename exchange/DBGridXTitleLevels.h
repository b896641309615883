#pragma once
// The rows of a multi-level title part, as the HTML and rich-text formats
// write them: row 0 holds the leaves (the bottom row); each row has one entry
// per exported column. A node that spans levels stands in several rows of its
// column, one that spans columns at several positions of a row.
#include <memory>
#include <vector>

#include "platform/grid/TColumnX.h"
#include "platform/grid/TTitleTreeX.h"

class TCustomDBGridX;

using TTitleLevelRowX = std::vector<const TTitleNodeX*>;

struct TTitleLevelsX {
    std::vector<TTitleLevelRowX> Rows;
    // Stand-in leaves for columns the grid's title tree does not hold.
    std::vector<std::unique_ptr<TTitleNodeX>> OwnNodes;
    int Count() const { return static_cast<int>(Rows.size()); }
};

// The levels over the given leaves (one per column, in order).
std::vector<TTitleLevelRowX> BuildTitleLevels(const std::vector<const TTitleNodeX*>& leaves);
// The levels of the exported columns, from the grid's title tree.
TTitleLevelsX BuildTitleLevels(const TCustomDBGridX* grid, const TColumnsXList& columns);

struct TTitleSpanX {
    int ColSpan = 1;
    int RowSpan = 1;
};
// The spans of the node at row k, position j; empties the entries it covers.
// An empty entry gives spans of 1.
TTitleSpanX TitleSpan(std::vector<TTitleLevelRowX>& rows, int k, int j);
