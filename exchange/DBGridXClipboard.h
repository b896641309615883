#pragma once
// The grid's clipboard actions: copy places a selection on the clipboard in
// several formats at once, paste reads the richest one back, delete removes
// the selected records or clears the selected cells. Also the program's
// clipboard formats and the moves of streams to and from the clipboard.
#include <QBuffer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/clipboard/TClipboard.h"

class TCustomDBGridX;

// Registered by name when the program starts, once for the whole run.
extern const TClipboardFormat GRIDXIFClipboardFormat;
extern const TClipboardFormat CsvClipboardFormat;
extern const TClipboardFormat RichTextClipboardFormat;

// wholeGrid true works as if everything were selected.
void CutGridSelection(TCustomDBGridX* grid, bool wholeGrid);
void CopyGridSelection(TCustomDBGridX* grid, bool wholeGrid);
void PasteIntoGrid(TCustomDBGridX* grid, bool wholeGrid);
void DeleteGridSelection(TCustomDBGridX* grid, bool wholeGrid);

// Hands the whole content of a memory stream to the clipboard under a format.
void PutStreamOnClipboard(TClipboardFormat format, QBuffer& stream);
// The same for a block stream (which may have moved to a file); it takes no
// more bytes after this.
void PutStreamOnClipboard(TClipboardFormat format, std::shared_ptr<TClipboardBlock> stream);
// Appends the clipboard's block of a format to a memory stream (nothing
// when the format is absent).
void GetClipboardIntoStream(TClipboardFormat format, QBuffer& stream);
// Hands a stream of text in the locale's encoding over as UTF-16 text.
void PutUnicodeTextOnClipboard(QBuffer& stream);
void PutUnicodeTextOnClipboard(const TClipboardBlock& stream);
// Whether the system is of the Windows NT family (which wants UTF-16 text
// beside the ANSI text).
bool IsNtPlatform();

// Connects the grids' edit keys and their "can paste" test to the actions
// and the clipboard. Called once at start-up.
void InstallClipboardActions();
