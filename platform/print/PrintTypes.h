#pragma once
// Settings types of the grid print job.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/ui/TFont.h"

enum TPrintDBGridXOption : std::uint32_t {
    pghFitGridToPageWidth = 1u << 0,
    pghColored = 1u << 1,
    pghRowAutoStretch = 1u << 2,
    pghFitingByColWidths = 1u << 3,  // fit by narrowing columns instead of scaling
    pghOptimalColWidths = 1u << 4,
};
using TPrintDBGridXOptions = std::uint32_t;

enum TPageColontitulLineType { pcltNon, pcltSingleLine, pcltDoubleLine };
enum TPrintUnitsX { MM, Inches };

// Distances of the printable area from the paper edge, in Units.
struct TPageParamsX {
    double TopMargin = 2, BottomMargin = 2, LeftMargin = 2, RightMargin = 2;
    bool operator==(const TPageParamsX&) const = default;
};

// A page header or footer: texts with macros, a font and the rule under
// (header) or over (footer) it.
struct TPageColontitulX {
    QStringList LeftText, CenterText, RightText;
    TFont Font;
    TPageColontitulLineType LineType = pcltNon;
};

// What the setup dialog edits.
struct TPrnDBGridXSettings {
    TPageParamsX Page;
    TPrintDBGridXOptions Options = 0;
    QString PrintFontName;
    bool operator==(const TPrnDBGridXSettings&) const = default;
};
