#pragma once
// Where a pop-up (a drop-down list, a calendar, a calculator) opens beside the
// control or cell it belongs to, all in global coordinates: below the anchor,
// or above it when it does not fit below and there is more room above; moved
// left to stay on the screen's available area, but never past its left edge.
// A pop-up that scrolls its content (shrink) is also cut to the room it gets
// and to the area's width. Without an area (no screen) it opens below.
#include <QRect>
#include <QSize>

QRect PopupPlace(const QRect& anchor, const QSize& size, const QRect& area, bool shrink = false);
