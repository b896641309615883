#pragma once
// Writes a grid's selection as one grid interchange stream (see
// GRIDXIFFormat.h): each value typed and taken from the field's stored value,
// not from the text the grid shows. No titles, no footers.
#include <string>
#include <vector>

#include "exchange/DBGridXExport.h"
#include "platform/db/Utf8Buffer.h"

class TField;

class TDBGridXExportAsGRIDXIF : public TDBGridXExport {
  protected:
    // The header and the column table of ExportedColumns.
    void EmitPrologue() override;
    // The end mark.
    void EmitEpilogue() override;
    // One tagged value for the column on the current record.
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    // One value per column. The cell's looks and shown text play no part in
    // this format, so they are not worked out (nor their handlers called):
    // that is most of the cost of a row.
    void EmitDataRow(const TColumnsXList& columns) override;

  private:
    // Appends one tagged value to row_.
    void AppendValue(const TField* field);
    std::string row_;
    // The text of a value not kept as text.
    TUtf8Buffer text_;
    // The value field of each exported column, found once per run.
    std::vector<const TField*> valueFields_;
    const TColumnsXList* valueFieldsOf_ = nullptr;
};
