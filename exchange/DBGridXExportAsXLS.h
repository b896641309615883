#pragma once
// A spreadsheet as a bare stream of BIFF5 worksheet records: BOF, one cell
// record per exported column and sheet row, EOF. Numbers are stored as
// numbers, everything else as text.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "exchange/DBGridXExport.h"

// The bytes of a text in Windows-1252, the code page a BIFF5 reader assumes
// when the file names none; a character it lacks becomes "?".
QByteArray ToWindows1252(QStringView text);

class TDBGridXExportAsXLS : public TDBGridXExport {
  public:
    std::uint16_t CellRow = 0;     // row of the next cell
    std::uint16_t CellColumn = 0;  // column of the next cell

    void WriteSelection(QIODevice* stream, bool wholeGrid) override;

    // The integers an RK record holds; others go into NUMBER records.
    static constexpr std::int64_t RkMin = -536870912;
    static constexpr std::int64_t RkMax = 536870911;
    // The most text bytes a LABEL record's 16-bit length fields allow.
    static constexpr int MaxLabelBytes = 65535 - 8;

  protected:
    void EmitPrologue() override;
    void EmitEpilogue() override;
    void EmitTitleRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;

    // Each writes one record at (CellRow, CellColumn), then advances.
    void WriteLabelRecord(const QString& text);
    void WriteNumberRecord(double value);
    void WriteRkRecord(std::int64_t value);
    void WriteBlankRecord();
    void AdvanceCellPosition();

  private:
    void WriteCellHead(std::uint16_t record, std::uint16_t length, std::uint16_t format);
    bool sheetFull_ = false;  // the last sheet row has been filled
};
