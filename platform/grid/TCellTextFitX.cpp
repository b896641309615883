/*
 * Decides whether a text fits its width and puts "#" in place of a number that does not. The
 * whole-pixel and the floating-point FitCellText go through the same templates, so both kinds of
 * metrics follow one rule. ColumnShowsNumber and FooterShowsNumber answer whether a cell or footer
 * counts as numeric.
 */
#include "platform/grid/TCellTextFitX.h"

#include "platform/db/TField.h"
#include "platform/grid/TColumnX.h"

Qt::Alignment HorizontalAlignment(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return Qt::AlignRight;
        case taCenter:
            return Qt::AlignHCenter;
        case taLeftJustify:
            break;
    }
    return Qt::AlignLeft;
}

namespace {
// The first test is an upper estimate: with a widest character of 12, five characters need at most
// 60 and pass at once in a width of 80. In a width of 50 the text is measured.
template <class Metrics, class Width>
bool Fits(const QString& text, Width width, const Metrics& metrics) {
    // Most cells are far wider than their text: answer those without laying it out.
    return static_cast<Width>(metrics.maxWidth()) * text.size() <= width ||
           metrics.horizontalAdvance(text) <= width;
}

// The text, or the row of "#" as wide as the room allows.
template <class Metrics, class Width>
QString Fit(const QString& text, bool numeric, Width width, const Metrics& metrics) {
    if (!numeric || text.isEmpty() || Fits(text, width, metrics))
        return text;
    // At least 1, so that a "#" without width cannot cause a division by zero. A width of 50 and a
    // "#" of 8 give 6 marks; a width below 8, or a negative one, still gives one.
    const Width hash = std::max<Width>(1, metrics.horizontalAdvance(QLatin1Char('#')));
    return QString(std::max(1, static_cast<int>(width / hash)), QLatin1Char('#'));
}
}  // namespace

bool CellTextFits(const QString& text, int width, const QFontMetrics& metrics) {
    return Fits(text, width, metrics);
}

QString FitCellText(const QString& text, bool numeric, int width, const QFontMetrics& metrics) {
    return Fit(text, numeric, width, metrics);
}

QString FitCellText(const QString& text, bool numeric, qreal width, const QFontMetricsF& metrics) {
    return Fit(text, numeric, width, metrics);
}

bool ColumnShowsNumber(const TColumnX* column, const TField* field) {
    return field && field->IsNumeric() && column->KeyList.isEmpty();
}

bool FooterShowsNumber(TFooterValueType type, const TField* field) {
    switch (type) {
        case fvtSum:
        case fvtAvg:
        case fvtCount:
            return true;
        case fvtFieldValue:
            return field && field->IsNumeric();
        default:
            return false;
    }
}
