#include "platform/grid/GridCellText.h"

#include <cmath>

#include "platform/db/DisplayFormat.h"
#include "platform/db/KeyValue.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"
#include "platform/db/Utf8Buffer.h"
#include "platform/grid/GridLook.h"
#include "platform/grid/TCellTextFitX.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TDBGridX_p.h"

namespace {

bool IsMemo(const TField* field) {
    return field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
}

// The two forms a cell text is made in: a QString that is replaced (its
// buffer reused) and UTF-8 bytes that are appended.
struct TQStringTextSink {
    QString& out;
    void Text(const QString& text) { out = text; }
    void FieldText(TField* field) { field->DisplayText(out); }
    void Number(const QString& format, double value) { FormatFloat(format, value, out); }
};

struct TUtf8TextSink {
    TUtf8Buffer& out;
    void Text(const QString& text) { out.AppendUtf16(text); }
    void FieldText(TField* field) { field->DisplayTextUtf8(out); }
    void Number(const QString& format, double value) { FormatFloatUtf8(format, value, out); }
};

// The pick-list text of a column with a key list: the item at the key's
// place, else the one for keys not in the list; null when there is none.
const QString* PickListText(const TColumnX* column, TField* field) {
    const QString key = field->Text();
    int k = -1;
    for (int i = 0; i < column->KeyList.size() && k < 0; ++i)
        if (column->KeyList[i].compare(key, Qt::CaseInsensitive) == 0)
            k = i;
    if (k < 0)
        k = column->NotInKeyListIndex;
    return k >= 0 && column->PickList.size() > k ? &column->PickList[k] : nullptr;
}

// Whether a lookup column's record shows the special row's text: its key is
// the special row's value, or it is not in the lookup dataset when the row
// stands for such keys too.
bool ShowsSpecialRow(const TColumnX* column, TField* field) {
    TField* keyField = column->LookupKeyField();
    if (!keyField)
        return false;
    const TDropDownSpecRowX& row = column->DropDownSpecRow;
    // The usual special row stands for a null key: no value to build.
    const bool nullRow = row.Value.isNull() || !row.Value.isValid();
    if (nullRow && keyField->IsNull())
        return true;
    if (nullRow && !row.ShowIfNotInKeyList)
        return false;
    const QVariant key = keyField->AsVariant();
    if (SameKeyValue(key, row.Value))
        return true;
    if (!row.ShowIfNotInKeyList)
        return false;
    if (key.isNull() || !field->LookupDataSet || !field->LookupDataSet->Active())
        return true;
    const QVariant hit =
        field->LookupDataSet->Lookup(field->LookupKeyFields, key, field->LookupKeyFields);
    return hit.isNull() || !hit.isValid();
}

// The text a cell shows for the special row: its first list column's.
QString SpecialRowText(const TColumnX* column) {
    return column->DropDownSpecRow.CellsText.section(';', 0, 0);
}

// The usual special row: it stands for a null key and for no other.
bool SpecialRowForNullKeyOnly(const TColumnX* column) {
    const TDropDownSpecRowX& row = column->DropDownSpecRow;
    return (row.Value.isNull() || !row.Value.isValid()) && !row.ShowIfNotInKeyList;
}

// No key list, display format or memo text: a column that shows the field's
// own text, unless a lookup's special row comes first. (Pictures need a key
// list too.)
bool ColumnHasNoTextOfItsOwn(const TCustomDBGridX& grid, const TColumnX* column,
                             const TField* field) {
    return column->KeyList.isEmpty() && column->DisplayFormat.isEmpty() &&
           !(grid.DrawMemoText && IsMemo(field));
}

bool ColumnHasSpecialRow(const TColumnX* column, const TField* field) {
    return field->IsLookup() && column->DropDownSpecRow.Visible;
}

// The cell-text rules, in their order; the sink takes at most one piece.
template <class Sink>
void EmitColumnText(const TCustomDBGridX& grid, const TColumnX* column, TField* field,
                    Sink&& sink) {
    if (!field)
        return;
    if (ColumnShowsFieldText(grid, column, field)) {
        sink.FieldText(field);
        return;
    }
    const bool specialRow = ColumnHasSpecialRow(column, field);
    const bool memoText = grid.DrawMemoText && IsMemo(field);
    if (column->ShowsImages())
        return;
    if (!column->KeyList.isEmpty()) {
        if (const QString* text = PickListText(column, field))
            sink.Text(*text);
        return;
    }
    if (memoText) {
        sink.Text(field->AsString());
        return;
    }
    if (specialRow && ShowsSpecialRow(column, field)) {
        sink.Text(SpecialRowText(column));
        return;
    }
    if (column->DisplayFormat.isEmpty()) {
        sink.FieldText(field);
        return;
    }
    if (field->IsNull())
        return;
    if (field->IsNumeric())
        sink.Number(column->DisplayFormat, field->AsFloat());
    else if (IsDateType(field->DataType()))
        sink.Text(FormatDateTime(column->DisplayFormat, field->AsDateTime()));
}

}  // namespace

bool ColumnShowsFieldText(const TCustomDBGridX& grid, const TColumnX* column, const TField* field) {
    // Most columns have nothing of their own: the field's text it is.
    return ColumnHasNoTextOfItsOwn(grid, column, field) && !ColumnHasSpecialRow(column, field);
}

TColumnTextAtX ColumnTextAtPlan(const TCustomDBGridX& grid, const TColumnX* column,
                                const TField* field) {
    TColumnTextAtX plan;
    plan.Field = field;
    if (!field || ColumnShowsFieldText(grid, column, field)) {
        plan.Usable = true;
        return plan;
    }
    // The rules of EmitColumnText that reach a lookup column's special row
    // before the field's text, for the usual row alone.
    plan.Usable = ColumnHasSpecialRow(column, field) &&
                  ColumnHasNoTextOfItsOwn(grid, column, field) && SpecialRowForNullKeyOnly(column);
    if (plan.Usable) {
        plan.NullKey = column->LookupKeyField();
        plan.SpecialText = SpecialRowText(column).toUtf8();
    }
    return plan;
}

void ColumnDisplayTextUtf8At(const TColumnTextAtX& plan, int record, TUtf8Buffer& out) {
    if (plan.NullKey && plan.NullKey->IsNullAt(record))
        out.Append(plan.SpecialText.constData(), plan.SpecialText.size());
    else if (plan.Field)
        plan.Field->DisplayTextUtf8At(record, out);
}

void ColumnDisplayText(const TCustomDBGridX& grid, const TColumnX* column, TField* field,
                       QString& out) {
    // Emptied, not cleared: clear() would give the buffer away.
    if (!out.isEmpty())
        out.resize(0);
    if (column)
        EmitColumnText(grid, column, field, TQStringTextSink{out});
}

void ColumnDisplayTextUtf8(const TCustomDBGridX& grid, const TColumnX* column, TField* field,
                           TUtf8Buffer& out) {
    if (column)
        EmitColumnText(grid, column, field, TUtf8TextSink{out});
}

TColumnCellRunX ColumnCellRun(const TColumnX* column) {
    return {column->Field(), column->Alignment(), ColumnFontX(column)};
}

void GetCellParams(TCustomDBGridX& grid, TColumnX* column, TColCellParamsX& params, TFont& workFont,
                   TGridDrawState state, TCellParamsPartsX parts, TColumnCellRunX* run) {
    if (run && !grid.OnGetCellParams && !column->OnGetCellParams) {
        // Nothing can change the font: the run's copy serves.
        params.Font = &run->Font;
    } else {
        workFont = ColumnFontX(column);
        params.Font = &workFont;
    }
    params.State = state;
    params.Background = column->Color;
    params.Alignment = run ? run->Alignment : column->Alignment();
    params.ImageIndex = column->ImageIndex();
    if (parts & cppNoText)
        params.Text.resize(0);
    else
        ColumnDisplayText(grid, column, run ? run->Field : column->Field(), params.Text);
    // Only a column that shows check boxes has a state worth reading.
    params.CheckboxState = column->Checkboxes ? column->CheckboxState() : cbUnchecked;
    if (grid.OnGetCellParams)
        grid.OnGetCellParams(&grid, column, workFont, params.Background, state);
    if (column->OnGetCellParams)
        column->OnGetCellParams(column, false, params);
}

namespace {
QString FooterFieldName(const TColumnX* column, const TColumnFooterX* footer) {
    return footer && !footer->FieldName.isEmpty() ? footer->FieldName : column->FieldName();
}
}  // namespace

TField* FooterFieldX(const TCustomDBGridX& grid, const TColumnX* column,
                     const TColumnFooterX* footer) {
    TDataSet* dataSet = grid.DataSet();
    if (!dataSet)
        return nullptr;
    const QString name = FooterFieldName(column, footer);
    return name.isEmpty() ? nullptr : dataSet->FindField(name);
}

QString FooterTotalText(TFooterValueType kind, double total, const QString& footerFormat,
                        const TField* field) {
    if (!footerFormat.isEmpty())
        return FormatFloat(footerFormat, total);
    if (kind == fvtCount)
        return FloatToStrG(total, 15);
    if (!field)
        return QString();
    const TFieldTypeTraits& type = TypeTraits(field->DataType());
    if (!type.numeric)
        return FloatToStrG(total, 15);
    if (!field->DisplayFormat.isEmpty())
        return FormatFloat(field->DisplayFormat, total);
    if (type.integer)
        return QString::number(static_cast<qlonglong>(std::llround(total)));
    if (field->Currency)
        return CurrToStrF(total);
    // A BCD field's precision counts its stored digits, not the digits worth
    // showing of a binary total.
    return FloatToStrG(
        total, field->DataType() == ftBCD || field->DataType() == ftFMTBcd ? 15 : field->Precision);
}

QString GridFooterText(const TCustomDBGridX& grid, int footerRow, TColumnX* column) {
    const TColumnFooterX* footer = grid.ColumnFooter(column, footerRow);
    if (!footer)
        return QString();
    TDataSet* ds = grid.DataSet();
    if (!ds || !ds->Active())
        return footer->ValueType == fvtStaticText ? footer->Value : QString();
    const TSumListX& sums = grid.SumList();
    switch (footer->ValueType) {
        case fvtNon:
            return QString();
        case fvtStaticText:
            return footer->Value;
        case fvtSum:
        case fvtAvg: {
            TField* field = FooterFieldX(grid, column, footer);
            if (!field || !sums.Active())
                return QString();
            const QString name = FooterFieldName(column, footer);
            const double total = footer->ValueType == fvtSum ? sums.Sum(name) : sums.Avg(name);
            return FooterTotalText(footer->ValueType, total, footer->DisplayFormat, field);
        }
        case fvtCount: {
            const int count = sums.Active() ? sums.Count() : ds->RecordCount();
            return FooterTotalText(fvtCount, count, footer->DisplayFormat, nullptr);
        }
        case fvtFieldValue: {
            TField* field = FooterFieldX(grid, column, footer);
            if (!field || ds->IsEmpty())
                return QString();
            if (footer->DisplayFormat.isEmpty() || field->IsNull())
                return field->DisplayText();
            if (field->IsNumeric())
                return FormatFloat(footer->DisplayFormat, field->AsFloat());
            if (IsDateType(field->DataType()))
                return FormatDateTime(footer->DisplayFormat, field->AsDateTime());
            return field->DisplayText();
        }
    }
    return QString();
}

void GetFooterParams(TCustomDBGridX& grid, TColumnX* column, int footerRow, TGridDrawState state,
                     TFooterCellParamsX& params, const QString* text) {
    const TColumnFooterX* footer = grid.ColumnFooter(column, footerRow);
    static const TColumnFooterX none;  // a column always has a footer; this is for null columns
    if (!footer)
        footer = &none;
    params.Font = column ? FooterFontX(column, footer) : grid.FooterFont;
    params.Background = column ? FooterColorX(column, footer) : grid.FooterColor;
    params.Alignment = column ? FooterAlignmentX(column, footer) : taLeftJustify;
    params.Text = text ? *text : GridFooterText(grid, footerRow, column);
    params.Numeric =
        column && FooterShowsNumber(footer->ValueType, FooterFieldX(grid, column, footer));
    if (grid.OnGetFooterParams)
        grid.OnGetFooterParams(&grid, grid.Columns().IndexOf(column), footerRow, column,
                               params.Font, params.Background, params.Alignment, state,
                               params.Text);
}
