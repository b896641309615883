#include "exchange/DBGridXTabText.h"

#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"

namespace {

const QString Tab = QStringLiteral("\t");
const QString CrLf = QStringLiteral("\r\n");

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

// Titles, every record, then the footers.
void AppendWholeColumns(QString& text, TCustomDBGridX* grid, const TColumnsXList& columns) {
    TDataSet* dataSet = grid->DataSet();
    AppendTitles(text, columns);
    dataSet->First();
    while (!dataSet->Eof()) {
        AppendValues(text, grid, columns);
        text += CrLf;
        dataSet->Next();
    }
    AppendFooters(text, grid, columns);
}

void AppendSelection(QString& text, TCustomDBGridX* grid) {
    const TDBGridXSelection& selection = grid->Selection();
    TDataSet* dataSet = grid->DataSet();
    switch (selection.SelectionType()) {
        case gstRecordBookmarks: {
            const TColumnsXList columns = grid->VisibleColumns();
            for (TBookmark row : selection.Rows().Bookmarks()) {
                dataSet->GotoBookmark(row);
                AppendValues(text, grid, columns);
                text += CrLf;
            }
            break;
        }
        case gstRectangle: {
            const TDBGridXSelectionRect& rect = selection.Rect();
            TColumnsXList columns;
            for (int i = rect.LeftCol(); i <= rect.RightCol(); ++i)
                if (grid->Columns()[i]->Visible())
                    columns.push_back(grid->Columns()[i]);
            const TBookmark bottom = rect.BottomRow();
            dataSet->GotoBookmark(rect.TopRow());
            for (;;) {
                AppendValues(text, grid, columns);
                if (dataSet->CompareBookmarks(dataSet->GetBookmark(), bottom) == 0)
                    break;
                dataSet->Next();
                if (dataSet->Eof())
                    break;
                text += CrLf;
            }
            break;
        }
        case gstColumns:
            AppendWholeColumns(text, grid, selection.Columns());
            break;
        case gstAll:
            AppendWholeColumns(text, grid, grid->VisibleColumns());
            break;
        case gstNon:
            break;
    }
}

}  // namespace

QString SelectionAsTabText(TCustomDBGridX* grid) {
    if (grid->Selection().SelectionType() == gstNon || !grid->DataSet())
        return {};
    TDataSet* dataSet = grid->DataSet();
    const TGridPositionX position = grid->SaveGridPosition();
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
