/*
 * Turns column captions into a tree of title nodes in one pass from left to right, where each
 * column either extends the previous column's upper nodes or starts its own. The heights are
 * worked out first, since each leaf must reach down to the common bottom. `nodes_` owns all nodes
 * but the root, while the leaf list and the Host links are plain pointers that hold only until the
 * next Build.
 */
#include "platform/grid/TTitleTreeX.h"

#include <algorithm>

#include "platform/grid/TColumnX.h"

void TTitleTreeX::Build(const std::vector<TColumnX*>& visibleColumns, bool multiTitle,
                        int textHeight, int margin, int minBottomHeight) {
    std::vector<QString> captions;
    captions.reserve(visibleColumns.size());
    for (const TColumnX* column : visibleColumns)
        captions.push_back(column->Title.Caption());
    Build(captions, multiTitle, textHeight, margin, minBottomHeight);
}

void TTitleTreeX::Build(const std::vector<QString>& captions, bool multiTitle, int textHeight,
                        int margin, int minBottomHeight) {
    nodes_.clear();
    leaves_.clear();
    root_ = std::make_unique<TTitleNodeX>();
    root_->Level = -1;
    root_->FirstColumn = 0;
    root_->LastColumn = static_cast<int>(captions.size()) - 1;

    std::vector<QStringList> parts;
    parts.reserve(captions.size());
    levels_ = captions.empty() ? 0 : 1;
    for (const QString& caption : captions) {
        // Without multiTitle a "|" stays in the text. Splitting an empty caption still gives one
        // empty part, so a leaf exists for each column.
        QStringList p = multiTitle ? caption.split('|') : QStringList{caption};
        levels_ = std::max(levels_, static_cast<int>(p.size()));
        parts.push_back(std::move(p));
    }
    levelHeight_ = textHeight + 2 * margin + 1;
    bottomHeight_ = std::max(levelHeight_, minBottomHeight);
    // With textHeight 16 and margin 2 a level is 21 high; three levels with a minBottomHeight of
    // 40 give 2 * 21 + 40 = 82.
    totalHeight_ = levels_ == 0 ? 0 : (levels_ - 1) * levelHeight_ + bottomHeight_;

    // Upper nodes: column j joins the node of column j-1 at level l when both
    // have a part above their leaf there and all parts down to l are equal.
    std::vector<TTitleNodeX*> above;  // the previous column's node per level
    for (size_t j = 0; j < parts.size(); ++j) {
        // "A|B|C" beside "A|B|D" shares A and B. "A|B" beside "A|B|C" shares only A, because B is
        // a leaf in the first.
        const QStringList& p = parts[j];
        const int last = static_cast<int>(p.size()) - 1;
        std::vector<TTitleNodeX*> mine(levels_, nullptr);
        TTitleNodeX* host = root_.get();
        bool sameSoFar = j > 0;
        for (int l = 0; l < last; ++l) {
            const QStringList* prev = j > 0 ? &parts[j - 1] : nullptr;
            sameSoFar = sameSoFar && prev && l < prev->size() - 1 && (*prev)[l] == p[l];
            TTitleNodeX* node = nullptr;
            if (sameSoFar && above[l]) {
                node = above[l];
                node->LastColumn = static_cast<int>(j);
            } else {
                auto fresh = std::make_unique<TTitleNodeX>();
                fresh->Text = p[l];
                fresh->Host = host;
                fresh->Level = l;
                fresh->Height = levelHeight_;
                fresh->FirstColumn = fresh->LastColumn = static_cast<int>(j);
                node = fresh.get();
                nodes_.push_back(std::move(fresh));
                // Once two columns part they can't join again lower down: "A|X|1" and "B|X|2" get
                // separate X nodes.
                sameSoFar = false;
            }
            mine[l] = node;
            host = node;
        }
        // The leaf spans from its own level down to the bottom.
        auto leaf = std::make_unique<TTitleNodeX>();
        leaf->Text = p[last];
        leaf->Host = host;
        leaf->Level = last;
        // With the heights above, a caption of one part in three levels is (3 - 1 - 0) * 21 + 40 =
        // 82 high, the full title area.
        leaf->Height = (levels_ - 1 - last) * levelHeight_ + bottomHeight_;
        leaf->FirstColumn = leaf->LastColumn = static_cast<int>(j);
        leaves_.push_back(leaf.get());
        nodes_.push_back(std::move(leaf));
        above = std::move(mine);
    }
    root_->Height = 0;
}

const TTitleNodeX* TTitleTreeX::Leaf(int position) const {
    if (position < 0 || position >= static_cast<int>(leaves_.size()))
        return nullptr;
    return leaves_[position];
}

int TTitleTreeX::NodeTop(const TTitleNodeX* node) const {
    // Covers the root as well, whose level is -1.
    if (!node || node->Level <= 0)
        return 0;
    return node->Level * levelHeight_;
}

int TTitleTreeX::LevelHeight(int level) const {
    return level == levels_ - 1 ? bottomHeight_ : levelHeight_;
}
