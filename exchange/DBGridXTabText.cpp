/*
 * Builds one string from a walk over the selected records. SelectionAsTabText guards the walk: it
 * saves the grid position, disables the dataset's controls, lets AppendSelection add titles,
 * records and footers in that order, and restores the position on success and on error. The
 * helpers only append to the shared string, so their call order is the line order.
 */
#include "exchange/DBGridXTabText.h"

#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"

namespace {

const QString Tab = QStringLiteral("\t");
const QString CrLf = QStringLiteral("\r\n");

// Takes no record: the texts are those of the record the grid stands on, so call it from within
// the record walk. It adds no line end, since that depends on the selection kind.
void AppendValues(QString& text, TCustomDBGridX* grid, const TColumnsXList& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += Tab;
        text += grid->ColumnDisplayText(columns[i]);
    }
}

void AppendTitles(QString& text, const TColumnsXList& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += Tab;
        text += columns[i]->Title.Caption();
    }
    text += CrLf;
}

void AppendFooters(QString& text, TCustomDBGridX* grid, const TColumnsXList& columns) {
    for (int row = 0; row < grid->FooterRowCount(); ++row) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += Tab;
            text += grid->GridFooterText(row, columns[i]);
        }
        text += CrLf;
    }
}

// Whole columns and everything come with titles and footers; the lines of
// a rectangle are joined without a line end after the last.
void AppendSelection(QString& text, TCustomDBGridX* grid) {
    const TDBGridXSelection& selection = grid->Selection();
    const TDBGridXSelectionType kind = selection.SelectionType();
    const TColumnsXList columns = selection.SelectedColumns(kind);
    const bool whole = kind == gstColumns || kind == gstAll;
    if (whole)
        AppendTitles(text, columns);
    bool first = true;
    selection.ForEachSelectedRecord(kind, [&] {
        // The break goes before each record but the first, so three rectangle records get two
        // breaks.
        if (kind == gstRectangle && !first)
            text += CrLf;
        first = false;
        AppendValues(text, grid, columns);
        if (kind != gstRectangle)
            text += CrLf;
    });
    if (whole)
        AppendFooters(text, grid, columns);
}

}  // namespace

QString SelectionAsTabText(TCustomDBGridX* grid) {
    if (grid->Selection().SelectionType() == gstNon || !grid->DataSet())
        return {};
    TDataSet* dataSet = grid->DataSet();
    const TGridPositionX position = grid->SaveGridPosition();
    // Lives until the function returns or throws, so the controls are still disabled while either
    // restore moves the grid.
    const TDataSet::TControlsDisabled disabled(dataSet);
    QString text;
    try {
        AppendSelection(text, grid);
    } catch (...) {
        // Back to where the grid was; the walk's own error is the one to see.
        try {
            grid->RestoreGridPosition(position);
        } catch (...) {
        }
        throw;
    }
    grid->RestoreGridPosition(position);
    return text;
}
