/*
 * Turns a title click into new sort markers and reads the marked columns back as an ordered list
 * of sort keys. The only state is the marker and the index in each column's title: marked columns
 * count from 1, and unmarking sets 0. Indexes that run without gaps before a click still do so
 * after it.
 */
#include "platform/grid/TSortMarkingX.h"

#include <algorithm>

bool ChangeSortMarkersX(const TColumnsX& columns, TColumnX* clicked, bool ctrl, bool multiSort) {
    TColumnTitleX& title = clicked->Title;
    if (!ctrl || !multiSort) {
        for (int i = 0; i < columns.Count(); ++i) {
            if (columns[i] != clicked) {
                columns[i]->Title.SortMarker = smNoneX;
                columns[i]->Title.SortIndex = 0;
            }
        }
        title.SortMarker = title.SortMarker == smDownX ? smUpX : smDownX;
        title.SortIndex = 1;
        return true;
    }
    switch (title.SortMarker) {
        case smNoneX: {
            // Starting at 0 gives the first key index 1; with 1 and 2 in use the new key gets 3.
            int highest = 0;
            for (int i = 0; i < columns.Count(); ++i)
                if (columns[i]->Title.SortMarker != smNoneX)
                    highest = std::max(highest, columns[i]->Title.SortIndex);
            title.SortMarker = smDownX;
            title.SortIndex = highest + 1;
            break;
        }
        case smDownX:
            title.SortMarker = smUpX;
            break;
        case smUpX: {
            // Kept before the reset, because the loop compares with it: unmarking key 1 of 1, 2, 3
            // leaves the others as 1 and 2.
            const int removed = title.SortIndex;
            title.SortMarker = smNoneX;
            title.SortIndex = 0;
            for (int i = 0; i < columns.Count(); ++i) {
                TColumnTitleX& other = columns[i]->Title;
                if (other.SortMarker != smNoneX && other.SortIndex > removed)
                    --other.SortIndex;
            }
            break;
        }
    }
    return false;
}

TColumnsXList SortMarkedColumnsX(const TColumnsX& columns) {
    TColumnsXList marked;
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i]->Title.SortMarker != smNoneX)
            marked.push_back(columns[i]);
    std::stable_sort(marked.begin(), marked.end(), [](TColumnX* a, TColumnX* b) {
        return a->Title.SortIndex < b->Title.SortIndex;
    });
    return marked;
}
