/*
 * Chooses the side of the anchor first, then fits the width and shifts sideways; the left edge is
 * corrected last, so it wins when the pop-up is wider than the area.
 */
#include "platform/ui/PopupPlace.h"

#include <algorithm>

QRect PopupPlace(const QRect& anchor, const QSize& size, const QRect& area, bool shrink) {
    QRect place(QPoint(anchor.left(), anchor.bottom() + 1), size);
    if (!area.isValid())
        return place;
    const int roomBelow = area.bottom() - anchor.bottom();
    const int roomAbove = anchor.top() - area.top();
    // With area rows 0 to 1079 and an anchor at 1000 to 1019, 60 rows remain below and 1000 above:
    // a pop-up 200 high spans 800 to 999.
    if (place.height() > roomBelow && roomAbove > roomBelow) {
        if (shrink)
            place.setHeight(std::min(place.height(), roomAbove));
        place.moveBottom(anchor.top() - 1);
    } else if (shrink) {
        place.setHeight(std::min(place.height(), std::max(roomBelow, 1)));
    }
    if (shrink)
        place.setWidth(std::min(place.width(), area.width()));
    if (place.right() > area.right())
        place.moveRight(area.right());
    if (place.left() < area.left())
        place.moveLeft(area.left());
    return place;
}
