#pragma once
// The title tree of a grid with multi-level titles: each column's caption
// split at "|" into parts, top part first; adjacent columns whose captions
// begin with the same parts share the nodes for them. Each column has a
// leaf node with the last part. The hosts of the top nodes are one root.
#include <QString>
#include <memory>
#include <vector>

class TColumnX;

struct TTitleNodeX {
    QString Text;
    int Height = 0;  // pixels; a node spanning several levels is as high as those levels
    TTitleNodeX* Host = nullptr;          // the node above; null for the root
    int Level = 0;                        // 0 for the top parts
    int FirstColumn = 0, LastColumn = 0;  // positions in the visible column list
};

class TTitleTreeX {
  public:
    // Rebuilds the tree for the visible columns; textHeight is the height of
    // one title text line, margin the vertical margin above and below it.
    // Every level is textHeight + 2 * margin + 1 (its bottom line) high; the
    // bottom level is at least minBottomHeight (vertical title texts).
    void Build(const std::vector<TColumnX*>& visibleColumns, bool multiTitle, int textHeight,
               int margin, int minBottomHeight = 0);
    // The same from plain captions (one per visible column).
    void Build(const std::vector<QString>& captions, bool multiTitle, int textHeight, int margin,
               int minBottomHeight = 0);
    // Height of one title level; the bottom level may be higher.
    int LevelHeight(int level) const;
    const TTitleNodeX* Root() const { return root_.get(); }
    // The leaf node of the visible column at a position.
    const TTitleNodeX* Leaf(int position) const;
    int LevelCount() const { return levels_; }
    int TotalHeight() const { return totalHeight_; }
    const std::vector<std::unique_ptr<TTitleNodeX>>& Nodes() const { return nodes_; }
    // Top edge of a node, in pixels from the top of the title area.
    int NodeTop(const TTitleNodeX* node) const;

  private:
    std::unique_ptr<TTitleNodeX> root_;
    std::vector<std::unique_ptr<TTitleNodeX>> nodes_;
    std::vector<const TTitleNodeX*> leaves_;
    int levels_ = 0;
    int totalHeight_ = 0;
    int levelHeight_ = 0;
    int bottomHeight_ = 0;
};
