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

QFont TFont::ToQFont() const {
    QFont f(name_);
    f.setPixelSize(height_ < 0 ? -height_ : (height_ == 0 ? 11 : height_));
    f.setBold(style_ & fsBold);
    f.setItalic(style_ & fsItalic);
    f.setUnderline(style_ & fsUnderline);
    f.setStrikeOut(style_ & fsStrikeOut);
    return f;
}
