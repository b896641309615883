#include "platform/ui/TFont.h"

#include <cmath>

TFont::TFont() = default;

TFont::TFont(const QString& name, int height, TFontStyles style, TColor color)
    : name_(name), height_(height), style_(style), color_(color) {}

int TFont::Size() const {
    int h = height_ < 0 ? -height_ : height_;
    return static_cast<int>(std::lround(h * 72.0 / 96.0));
}

void TFont::SetSize(int points) {
    height_ = -static_cast<int>(std::lround(points * 96.0 / 72.0));
}

void InstallScreenFontSubstitutes() {
    // The designed "MS Sans Serif" is not installed; its fallback DejaVu Sans
    // is much wider and cuts captions and numbers at the designed sizes
    // ("Custom preview as bitmap" is 147 pixels at 8 points in a 133-pixel
    // button). Measured over every caption and grid title of the main window
    // at 8 and 9 points, Liberation Sans comes closest: the same average
    // letter width class as the designed font (6 dialog units), the button
    // caption fits (129 pixels), and no more titles overflow than with any
    // wider font. DejaVu Sans Condensed overflows the button; Liberation
    // Sans Narrow is a class narrower. "Arial" gets Liberation Sans too,
    // which is metric-compatible with it.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QFont TFont::ToQFont() const {
    static const bool substituted = (InstallScreenFontSubstitutes(), true);
    Q_UNUSED(substituted);
    QFont f(name_);
    f.setPixelSize(height_ < 0 ? -height_ : (height_ == 0 ? 11 : height_));
    f.setBold(style_ & fsBold);
    f.setItalic(style_ & fsItalic);
    f.setUnderline(style_ & fsUnderline);
    f.setStrikeOut(style_ & fsStrikeOut);
    return f;
}
