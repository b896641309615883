#pragma once
// A font that carries its colour. Height follows the convention of the
// program's settings: a negative height is the character height in pixels
// at 96 pixels per inch (-11 is 8 points, -12 is 9 points).
#include <QFont>
#include <QString>

#include "platform/ui/TColor.h"

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

// Maps the designed font names to the installed fonts that stand in for
// them; ToQFont installs it on first use.
void InstallScreenFontSubstitutes();

class TFont {
  public:
    TFont();
    TFont(const QString& name, int height, TFontStyles style = 0, TColor color = clWindowText);

    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    // Size in points, from the height at 96 pixels per inch (rounded).
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style) { style_ = style; }
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }

    void Assign(const TFont& other) { *this = other; }
    QFont ToQFont() const;
    bool operator==(const TFont& o) const = default;

  private:
    QString name_ = QStringLiteral("MS Sans Serif");  // static text: no allocation per font
    int height_ = -11;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
};
