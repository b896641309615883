#pragma once
// Writes a grid's selection as one grid interchange stream (see
// GRIDXIFFormat.h): each value typed and taken from the field's stored value,
// not from the text the grid shows. No titles, no footers.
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

    // Never read: the cells' looks and texts play no part in this format.
    bool CellTextNeeded(TColumnX* column) override;

    // Rows in pieces: every row is its values, wherever it stands.
    bool MakesRowsInPieces() const override;
    // Only the value fields: a lookup column's key, not its looked-up value.
    bool ReadsColumnField(TColumnX* column) const override;
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;

  private:
    // Finds the value field of each column once per run.
    void FindValueFields(const TColumnsXList& columns);
    TUtf8Buffer row_;
    // The text of a value not kept as text.
    TUtf8Buffer text_;
    // The value field of each exported column, found once per run.
    std::vector<const TField*> valueFields_;
    const TColumnsXList* valueFieldsOf_ = nullptr;
};
