#include "platform/grid/TCellTextFitX.h"

#include "platform/db/TField.h"

bool CellTextFits(const QString& text, int width, const QFontMetrics& metrics) {
    // Most cells are far wider than their text: answer those without laying it out.
    if (static_cast<qsizetype>(metrics.maxWidth()) * text.size() <= width)
        return true;
    return metrics.horizontalAdvance(text) <= width;
}

QString FitCellText(const QString& text, bool numeric, int width, const QFontMetrics& metrics) {
    if (!numeric || text.isEmpty() || CellTextFits(text, width, metrics))
        return text;
    const int hash = std::max(1, metrics.horizontalAdvance(QLatin1Char('#')));
    return QString(std::max(1, width / hash), QLatin1Char('#'));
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
