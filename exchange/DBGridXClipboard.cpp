#include "exchange/DBGridXClipboard.h"

#include <QSysInfo>
#include <vector>

#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXImport.h"
#include "exchange/DBGridXImportAsGRIDXIF.h"
#include "exchange/DBGridXImportAsText.h"
#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"
#include "platform/ui/Confirm.h"

// The text formats end at a 0 byte, as text on the clipboard does; the
// interchange format's length is in its header.
const TClipboardFormat GRIDXIFClipboardFormat =
    RegisterClipboardFormat("GRIDXIF", "application/x-gridxif", ctNone);
const TClipboardFormat CsvClipboardFormat = RegisterClipboardFormat("Csv", "text/csv", ctZero);
const TClipboardFormat RichTextClipboardFormat =
    RegisterClipboardFormat("Rich Text Format", "text/rtf", ctZero);

namespace {

// A memory stream that lives for one action.
class TActionStream : public QBuffer {
  public:
    TActionStream() { open(QIODevice::ReadWrite); }
};

void WriteTerminator(QIODevice& stream) {
    if (stream.write("\0", 1) != 1)
        throw EClipboardError("Stream write error");
}

void PutUnicodeText(const QByteArray& bytes) {
    // Every byte, the terminating 0 included, becomes UTF-16.
    TClipboard::Instance().SetData(CF_UNICODETEXT, Utf16TextBlock(QString::fromUtf8(bytes)));
}

// Hands an export's block over. A large block has gone to a file by then,
// so the blocks of one copy never sit in memory together.
void PutBlockOnClipboard(std::shared_ptr<TClipboardBlock> block, TClipboardFormat format,
                         bool terminated) {
    if (terminated)
        WriteTerminator(*block);
    PutStreamOnClipboard(format, block);
    if (format == CF_TEXT && IsNtPlatform())
        PutUnicodeTextOnClipboard(*block);
}

// Runs one export into a block of its own and hands the block over.
void PutExportOnClipboard(TDBGridXExportClass exporterClass, TCustomDBGridX* grid, bool wholeGrid,
                          TClipboardFormat format, bool terminated) {
    auto block = std::make_shared<TClipboardBlock>();
    ExportGridToStream(exporterClass, grid, block.get(), wholeGrid);
    PutBlockOnClipboard(std::move(block), format, terminated);
}

// Asks before deleting or clearing a kind of selection; true to go on.
// Selected columns and everything selected ask nothing.
bool ConfirmSelectionDelete(TCustomDBGridX* grid, TDBGridXSelectionType kind) {
    switch (kind) {
        case gstRecordBookmarks:
            return ConfirmDelete(grid, grid->Selection().Rows().Count() < 2
                                           ? dqDeleteRecord
                                           : dqDeleteSelectedRecords);
        case gstRectangle:
            return ConfirmDelete(grid, dqClearSelectedCells);
        default:
            return true;
    }
}

// Sets the listed columns of the current record to null, where the column
// takes values and its field's dataset can be changed.
void ClearColumns(TCustomDBGridX* grid, const TColumnsXList& columns) {
    for (TColumnX* column : columns) {
        if (!grid->ColumnAcceptsEdits(column))
            continue;
        TField* field = grid->ColumnValueField(column);
        if (!field || !field->DataSet())
            continue;
        TDataSet* dataSet = field->DataSet();
        if (!dataSet->CanModify())
            continue;
        dataSet->Edit();
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert)
            field->Clear();
    }
}

void DeleteRows(TCustomDBGridX* grid, TDataSet* dataSet) {
    // The bookmarks name their records whatever is deleted meanwhile; the
    // list itself may drop entries as their records go.
    grid->Selection().ForEachSelectedRecord(gstRecordBookmarks, [&] { dataSet->Delete(); });
    grid->Selection().Clear();
}

// Sets the kind's columns to null in each of its records.
void ClearSelectedCells(TCustomDBGridX* grid, TDBGridXSelectionType kind,
                        const TGridPositionX& position) {
    const TColumnsXList columns = grid->Selection().SelectedColumns(kind);
    grid->Selection().ForEachSelectedRecord(kind, [&] { ClearColumns(grid, columns); });
    grid->RestoreGridPosition(position);
}

void DeleteAll(TDataSet* dataSet) {
    dataSet->First();
    while (!dataSet->Eof())
        dataSet->Delete();
}

}  // namespace

void PutStreamOnClipboard(TClipboardFormat format, QBuffer& stream) {
    TClipboardOpener opener;
    // The block shares the stream's bytes; it is the clipboard's from here.
    TClipboard::Instance().SetData(format, stream.data());
}

void PutStreamOnClipboard(TClipboardFormat format, std::shared_ptr<TClipboardBlock> stream) {
    TClipboardOpener opener;
    TClipboard::Instance().SetData(format, std::move(stream));
}

void PutUnicodeTextOnClipboard(QBuffer& stream) {
    TClipboardOpener opener;
    PutUnicodeText(stream.data());
}

void PutUnicodeTextOnClipboard(const TClipboardBlock& stream) {
    TClipboardOpener opener;
    PutUnicodeText(stream.Bytes());
}

void GetClipboardIntoStream(TClipboardFormat format, QBuffer& stream) {
    TClipboardOpener opener;
    const std::optional<QByteArray> block = TClipboard::Instance().GetData(format);
    if (!block)
        return;
    if (stream.size() == 0) {
        // An empty stream takes the block's bytes as they are: a large
        // interchange block is not copied once more.
        stream.buffer() = *block;
        stream.seek(stream.size());
        return;
    }
    if (stream.write(*block) != block->size())
        throw EClipboardError("Stream write error");
}

bool IsNtPlatform() {
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

void CopyGridSelection(TCustomDBGridX* grid, bool wholeGrid) {
    TClipboardOpener opener;
    const TDataSet::TControlsDisabled disabled(grid->DataSet());
    // Text, CSV and rich text show the same cell texts: worked out once.
    TCellTextReuse cellTexts(grid);
    PutExportOnClipboard(&CreateGridExporter<TDBGridXExportAsText>, grid, wholeGrid, CF_TEXT, true);
    PutExportOnClipboard(&CreateGridExporter<TDBGridXExportAsCSV>, grid, wholeGrid,
                         CsvClipboardFormat, true);
    // The rich text's rows, the largest form, may still be written from
    // those texts by a thread of their own while the interchange export
    // walks the records; the blocks are handed over in order once both are
    // done.
    auto richText = std::make_shared<TClipboardBlock>();
    TDBGridXExportAsRTF richTextExport;
    richTextExport.SourceGrid = grid;
    richTextExport.SetFinishInBackground(true);
    richTextExport.WriteSelection(richText.get(), wholeGrid);
    auto interchange = std::make_shared<TClipboardBlock>();
    ExportGridToStream(&CreateGridExporter<TDBGridXExportAsGRIDXIF>, grid, interchange.get(),
                       wholeGrid);
    richTextExport.FinishWrites();
    PutBlockOnClipboard(std::move(richText), RichTextClipboardFormat, true);
    PutBlockOnClipboard(std::move(interchange), GRIDXIFClipboardFormat, false);
}

void CutGridSelection(TCustomDBGridX* grid, bool wholeGrid) {
    CopyGridSelection(grid, wholeGrid);
    DeleteGridSelection(grid, wholeGrid);
}

void PasteIntoGrid(TCustomDBGridX* grid, bool wholeGrid) {
    TClipboardOpener opener;
    TClipboard& clipboard = TClipboard::Instance();
    if (clipboard.HasFormat(GRIDXIFClipboardFormat)) {
        TActionStream stream;
        GetClipboardIntoStream(GRIDXIFClipboardFormat, stream);
        stream.seek(0);
        ImportGridFromStream<TDBGridXImportAsGRIDXIF>(grid, &stream, wholeGrid);
    } else if (clipboard.HasFormat(CF_TEXT)) {
        // The clipboard gives text without its terminator, read in pieces
        // so that a huge text is not held twice while the rows fill.
        if (const std::unique_ptr<TClipboardTextStream> text = clipboard.TextStream())
            ImportGridFromStream<TDBGridXImportAsText>(grid, text.get(), wholeGrid);
    }
}

void DeleteGridSelection(TCustomDBGridX* grid, bool wholeGrid) {
    const TDBGridXSelectionType kind = wholeGrid ? gstAll : grid->Selection().SelectionType();
    if (kind == gstNon || !grid->DataSource() || !grid->DataSource()->DataSet())
        return;
    TDataSet* dataSet = grid->DataSource()->DataSet();
    if ((grid->Options() & dgConfirmDelete) && !ConfirmSelectionDelete(grid, kind))
        return;
    const TGridPositionX position = grid->SaveGridPosition();
    const TDataSet::TControlsDisabled disabled(dataSet);
    switch (kind) {
        case gstRecordBookmarks:
            DeleteRows(grid, dataSet);
            break;
        case gstRectangle:
        case gstColumns:
            ClearSelectedCells(grid, kind, position);
            break;
        case gstAll:
            DeleteAll(dataSet);
            break;
        case gstNon:
            break;
    }
}

void InstallClipboardActions() {
    SetGridEditKeyHook([](TCustomDBGridX* grid, TGridEditKeyAction action) {
        switch (action) {
            case gekCopy:
                CopyGridSelection(grid, false);
                break;
            case gekCut:
                CutGridSelection(grid, false);
                break;
            case gekPaste:
                PasteIntoGrid(grid, false);
                break;
            case gekDelete:
                DeleteGridSelection(grid, false);
                break;
        }
    });
    SetGridClipboardHasPasteFormat([] {
        TClipboard& clipboard = TClipboard::Instance();
        return clipboard.HasFormat(GRIDXIFClipboardFormat) || clipboard.HasFormat(CF_TEXT);
    });
}
