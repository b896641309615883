/*
 * Converts between TColor values and QColor, resolving system colours through the application's
 * palette. The palette is read on each call, so a result follows later palette changes only if it
 * is asked for again.
 */
#include "platform/ui/TColor.h"

#include <QApplication>
#include <QPalette>

TColor ColorToRGB(TColor color) {
    // Without the system flag the value already holds its colour; the mask keeps the low 24 bits.
    if ((color & clSystemColor) == 0)
        return color & 0xFFFFFF;
    // Must precede the switch, which sees the low byte alone and would give these two a palette
    // colour.
    if (color == clNone || color == clDefault)
        return clBlack;
    QPalette pal = QGuiApplication::palette();
    QColor c;
    switch (color & 0xFF) {
        case 5:
            c = pal.color(QPalette::Base);
            break;
        case 8:
            c = pal.color(QPalette::Text);
            break;
        case 13:
            c = pal.color(QPalette::Highlight);
            break;
        case 14:
            c = pal.color(QPalette::HighlightedText);
            break;
        case 15:
            c = pal.color(QPalette::Button);
            break;
        case 16:
            c = pal.color(QPalette::Dark);
            break;
        case 17:
            // Names the Disabled group explicitly; the other cases read the palette's current
            // group.
            c = pal.color(QPalette::Disabled, QPalette::Text);
            break;
        case 18:
            c = pal.color(QPalette::ButtonText);
            break;
        case 20:
            c = pal.color(QPalette::Light);
            break;
        case 21:
            c = pal.color(QPalette::Shadow);
            break;
        case 22:
            c = pal.color(QPalette::Midlight);
            break;
        case 23:
            c = pal.color(QPalette::ToolTipText);
            break;
        case 24:
            c = pal.color(QPalette::ToolTipBase);
            break;
        case 1:
            c = pal.color(QPalette::Window);
            break;
        case 2:
            c = pal.color(QPalette::Highlight);
            break;
        default:
            c = pal.color(QPalette::Window);
            break;
    }
    return QColorToColor(c);
}

QColor ColorToQColor(TColor color) {
    // Resolved first, because a system colour's own bytes hold an index and not red, green and
    // blue.
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Alpha is dropped, so a translucent colour comes back opaque.
TColor QColorToColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}
