#pragma once
// Writes a grid's selection as one grid interchange stream (see
// GRIDXIFFormat.h): each value typed and taken from the field's stored value,
// not from the text the grid shows. No titles, no footers.
#include "exchange/DBGridXExport.h"

class TDBGridXExportAsGRIDXIF : public TDBGridXExport {
  protected:
    // The header and the column table of ExportedColumns.
    void EmitPrologue() override;
    // The end mark.
    void EmitEpilogue() override;
    // One tagged value for the column on the current record.
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
};
