#pragma once
// What a grid cell shows for the current record: the text of a data or
// footer cell and the font, colour and alignment the cell-parameter events
// leave. One set of rules for everything that shows the grid's cells (the
// screen, the exporters, the clipboard, the print job), so that they all
// agree on every cell.
#include <QString>

#include "platform/grid/GridTypes.h"
#include "platform/grid/TColumnX.h"
#include "platform/ui/TColor.h"
#include "platform/ui/TFont.h"

class TCustomDBGridX;
class TField;
class TUtf8Buffer;

// ---- Data cells ---------------------------------------------------------------

// The text the grid shows in column's cell for the current record; field is
// the column's field (column->Field(), found once by a caller's loop). The
// first form replaces out, reusing its buffer; the second appends UTF-8.
void ColumnDisplayText(const TCustomDBGridX& grid, const TColumnX* column, TField* field,
                       QString& out);
void ColumnDisplayTextUtf8(const TCustomDBGridX& grid, const TColumnX* column, TField* field,
                           TUtf8Buffer& out);

// Whether a column's cell text is its field's display text as it stands
// (no key list, display format, special row or memo text of the column's
// own); field is the column's, not null.
bool ColumnShowsFieldText(const TCustomDBGridX& grid, const TColumnX* column, const TField* field);

// How a column's cell text is found for a record of the store named by the
// caller, without the grid or the dataset's state, so that other threads
// may read it: the field's display text, and for a lookup column whose
// special row stands for a null key, that row's text where the key is
// null. Made on the user-interface thread by ColumnTextAtPlan; Usable is
// false for the columns whose text needs more (key and pick lists, display
// formats of the column, memo text, special rows for other keys).
struct TColumnTextAtX {
    bool Usable = false;
    const TField* Field = nullptr;    // none: the text is empty
    const TField* NullKey = nullptr;  // records where it is null show SpecialText
    QByteArray SpecialText;           // as UTF-8
};
TColumnTextAtX ColumnTextAtPlan(const TCustomDBGridX& grid, const TColumnX* column,
                                const TField* field);
// The text of a record by the plan, appended to out.
void ColumnDisplayTextUtf8At(const TColumnTextAtX& plan, int record, TUtf8Buffer& out);

// What may be left out of a cell's parameters when nothing reads it.
enum TCellParamsPartsX { cppAll = 0, cppNoText = 1 };

// What stays the same for a column's cells from record to record while the
// grid's settings and the dataset's field list stay: found once per column
// by loops over many records (exports, printing) with ColumnCellRun.
struct TColumnCellRunX {
    TField* Field = nullptr;
    TAlignment Alignment = taLeftJustify;
    TFont Font;  // the column's font, for cells no handler can change
};
TColumnCellRunX ColumnCellRun(const TColumnX* column);

// Fills params for column's cell of the current record as the screen does:
// the column's font (into workFont, to which params.Font points), colour and
// alignment, its image index, text and check-box state, then the grid's
// OnGetCellParams (on workFont and params.Background) and the column's own
// OnGetCellParams (EditMode false). Row and Col are left to the caller. The
// grid's fonts must be handed down to its columns already (the grid's own
// GetCellParams and Layout() do that). With run, its field and alignment
// serve, and when no handler is set params.Font points at run->Font.
void GetCellParams(TCustomDBGridX& grid, TColumnX* column, TColCellParamsX& params, TFont& workFont,
                   TGridDrawState state, TCellParamsPartsX parts = cppAll,
                   TColumnCellRunX* run = nullptr);

// ---- Footer cells -------------------------------------------------------------

// A footer cell as drawn: its look and text after OnGetFooterParams.
struct TFooterCellParamsX {
    TFont Font;
    TColor Background = clWindow;
    TAlignment Alignment = taLeftJustify;
    QString Text;
    bool Numeric = false;  // a number: drawn as the "does not fit" mark when too wide
};

// The field a footer reads: the footer's FieldName, else the column's; null
// when the dataset has no such field.
TField* FooterFieldX(const TCustomDBGridX& grid, const TColumnX* column,
                     const TColumnFooterX* footer);

// The text the grid shows in a footer cell, from whole-dataset values (the
// sum list for sums, averages and counts; the current record for a field
// value).
QString GridFooterText(const TCustomDBGridX& grid, int footerRow, TColumnX* column);

// A sum, average or count as a footer shows it: footerFormat when not empty,
// else by the field's type and display format (a count needs no field). The
// grid passes the footer's DisplayFormat; exported totals pass none.
QString FooterTotalText(TFooterValueType kind, double total, const QString& footerFormat,
                        const TField* field);

// Fills params for a footer cell: the footer's font, colour and alignment
// (the grid's footer font and colour, the field's alignment, where the
// footer has none of its own), text (GridFooterText, or *text when given),
// then the grid's OnGetFooterParams.
void GetFooterParams(TCustomDBGridX& grid, TColumnX* column, int footerRow, TGridDrawState state,
                     TFooterCellParamsX& params, const QString* text = nullptr);
