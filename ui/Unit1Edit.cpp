// The main window's edit commands: the enabling of the copy button and the
// pop-up menu at idle time, cut, copy, paste, delete, select all, "Save
// selection as ..." and the Ctrl+Insert text copy of the orders grid.
#include <QAction>
#include <QPushButton>
#include <iterator>

#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExport.h"
#include "exchange/DBGridXExportAsHTML.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXExportAsXLS.h"
#include "exchange/DBGridXTabText.h"
#include "platform/clipboard/TClipboard.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/ui/TSaveDialog.h"
#include "ui/Unit1.h"

namespace {

// The commands work on the focused control, and only when it is a grid.
TCustomDBGridX* ActiveGrid(const QWidget* form) {
    return qobject_cast<TCustomDBGridX*>(form->focusWidget());
}

bool Holds(const TCustomDBGridX* grid, TDBGridXEditAction action) {
    return (grid->EditActions & action) != 0;
}

bool MayCut(const TCustomDBGridX* grid) {
    return grid->CanCut() && Holds(grid, geaCutX);
}
bool MayCopy(const TCustomDBGridX* grid) {
    return grid->CanCopy() && Holds(grid, geaCopyX);
}
bool MayPaste(const TCustomDBGridX* grid) {
    return grid->CanPaste() && Holds(grid, geaPasteX);
}
bool MayDelete(const TCustomDBGridX* grid) {
    return grid->CanDelete() && Holds(grid, geaDeleteX);
}
bool MaySelectAll(const TCustomDBGridX* grid) {
    return grid->CanSelectAll() && Holds(grid, geaSelectAllX);
}

// The save dialog's filter index picks the format and its extension.
struct TSaveFormat {
    TDBGridXExportClass exporterClass;
    const char* extension;
};
const TSaveFormat SaveFormats[] = {
    {&CreateGridExporter<TDBGridXExportAsText>, "txt"},
    {&CreateGridExporter<TDBGridXExportAsCSV>, "csv"},
    {&CreateGridExporter<TDBGridXExportAsHTML>, "htm"},
    {&CreateGridExporter<TDBGridXExportAsRTF>, "rtf"},
    {&CreateGridExporter<TDBGridXExportAsXLS>, "xls"},
};

QString AsciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        if (c >= 'a' && c <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return result;
}

// A name whose last three characters are not the extension gets it appended.
QString WithExtension(const QString& fileName, const QString& extension) {
    if (AsciiUpper(fileName.right(3)) == AsciiUpper(extension))
        return fileName;
    return fileName + '.' + extension;
}

}  // namespace

void TForm1::FormIdle(QObject* /*Sender*/, bool& /*Done*/) {
    bbCopy->setEnabled(DBGridX1->Selection().SelectionType() != gstNon);
    const TCustomDBGridX* grid = ActiveGrid(this);
    if (!grid)
        return;
    ppmCut->setEnabled(MayCut(grid));
    ppmCopy->setEnabled(MayCopy(grid));
    ppmPaste->setEnabled(MayPaste(grid));
    ppmDelete->setEnabled(MayDelete(grid));
    ppmSelectAll->setEnabled(MaySelectAll(grid));
    ppmSaveSelection->setEnabled(MayCopy(grid));
    ppmPreview->setEnabled(true);
}

void TForm1::bbCopyClick(QObject* /*Sender*/) {
    CopyGridSelection(DBGridX1, false);
}

void TForm1::ppmCutClick(QObject* /*Sender*/) {
    if (TCustomDBGridX* grid = ActiveGrid(this); grid && MayCut(grid))
        CutGridSelection(grid, false);
}

void TForm1::ppmCopyClick(QObject* /*Sender*/) {
    if (TCustomDBGridX* grid = ActiveGrid(this); grid && MayCopy(grid))
        CopyGridSelection(grid, false);
}

void TForm1::ppmPasteClick(QObject* /*Sender*/) {
    if (TCustomDBGridX* grid = ActiveGrid(this); grid && MayPaste(grid))
        PasteIntoGrid(grid, false);
}

void TForm1::ppmDeleteClick(QObject* /*Sender*/) {
    if (TCustomDBGridX* grid = ActiveGrid(this); grid && MayDelete(grid))
        DeleteGridSelection(grid, false);
}

void TForm1::ppmSelectAllClick(QObject* /*Sender*/) {
    if (TCustomDBGridX* grid = ActiveGrid(this); grid && MaySelectAll(grid))
        grid->Selection().SelectAll();
}

void TForm1::ppmSaveSelectionClick(QObject* /*Sender*/) {
    // The dialog always opens on this name, also after a command that stopped.
    SaveDialog1->FileName = QStringLiteral("file1");
    TCustomDBGridX* grid = ActiveGrid(this);
    if (!grid)
        return;
    if (!SaveDialog1->Execute(this))
        return;
    const int index = SaveDialog1->FilterIndex;
    if (index < 1 || index > static_cast<int>(std::size(SaveFormats)))
        return;
    const TSaveFormat& format = SaveFormats[index - 1];
    const QString fileName = WithExtension(SaveDialog1->FileName, format.extension);
    ExportGridToFile(format.exporterClass, grid, fileName, false);
}

void TForm1::DBGridX1KeyDown(QObject* /*Sender*/, int& Key, Qt::KeyboardModifiers Shift) {
    const Qt::KeyboardModifiers state =
        Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (Key == Qt::Key_Insert && state == Qt::ControlModifier)
        TClipboard::Instance().SetAsText(SelectionAsTabText(DBGridX1));
}

// The menu keeps it enabled (see FormIdle); away from a grid it does nothing.
void TForm1::ppmPreviewClick(QObject* /*Sender*/) {
    TCustomDBGridX* grid = ActiveGrid(this);
    if (!grid)
        return;
    PrepareGridPrint(grid);
    PrintDBGridX1->ShowGridPreview();
}
