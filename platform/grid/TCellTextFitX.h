#pragma once
// What a reader sees of a cell's text in the width the cell gives it. A text
// that does not fit is clipped by the cell, and the tool tip shows it whole.
// A number is never drawn with digits cut off: ",069.2200" would read as
// another value than 1,069.22. It becomes a row of "#" filling the width,
// as spreadsheets show it, and its full text goes to the tool tip. Screen
// painting and the print job both draw through these, cells and footers.
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>

#include "platform/grid/GridTypes.h"

class TColumnX;
class TField;

// A text alignment of a column as Qt's horizontal alignment.
Qt::Alignment HorizontalAlignment(TAlignment alignment);

// The room a cell's text has: the cell's width less the margins the text
// is drawn with.
constexpr int CellTextMargin = 2;
inline int CellTextWidth(int cellWidth) {
    return cellWidth - 2 * CellTextMargin;
}

bool CellTextFits(const QString& text, int width, const QFontMetrics& metrics);

// The text to draw in `width` pixels (dots on a printer): the text itself,
// or, for a number that does not fit, as many "#" as the width holds (at
// least one).
QString FitCellText(const QString& text, bool numeric, int width, const QFontMetrics& metrics);
QString FitCellText(const QString& text, bool numeric, qreal width, const QFontMetricsF& metrics);

// Whether a column's cells show numbers: a numeric field shown as it is,
// not as the words of a key list.
bool ColumnShowsNumber(const TColumnX* column, const TField* field);

// Whether a footer of this kind shows a number: totals and counts always,
// a field's value when the field is numeric.
bool FooterShowsNumber(TFooterValueType type, const TField* field);
