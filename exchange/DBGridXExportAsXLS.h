#pragma once
// A spreadsheet as a bare stream of BIFF5 worksheet records: BOF, one cell
// record per exported column and sheet row, EOF. Numbers are stored as
// numbers, everything else as text.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "exchange/DBGridXExport.h"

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
    // Without cell hooks nothing else reads a cell's parameters: each record
    // is written straight from the field or the display text.
    void EmitDataRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;
    // Only text cells read the display text; numbers come from the field.
    bool CellTextNeeded(TColumnX* column) override;

    // Each writes one record at (CellRow, CellColumn), then advances.
    void WriteLabelRecord(const QString& text);
    // The same for a text as UTF-8.
    void WriteLabelRecord(std::string_view text);
    void WriteNumberRecord(double value);
    void WriteRkRecord(std::int64_t value);
    void WriteBlankRecord();
    void AdvanceCellPosition();

    // Rows in pieces: one record per column and row, a piece's mark telling
    // that a label has a byte above 127.
    bool MakesRowsInPieces() const override;
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;
    void RowPieceWritten(const TRowPiece& piece) override;
    void EndRowPieces(std::int64_t rows) override;

  private:
    // The record a column's cells take, fixed for a run by the column and
    // its field's type.
    enum TCellKind {
        ckBlank,       // no field
        ckMappedText,  // keys shown as texts: the text, null or not
        ckInteger,     // RK (or NUMBER), BLANK for null
        ckFloat,       // NUMBER, BLANK for null
        ckShownText,   // the text the grid shows, BLANK for null
    };
    struct TColumnKind {
        TColumnX* column;
        TField* field;
        TCellKind kind;
    };
    static TColumnKind KindOf(TColumnX* column);
    // text is the cell's display text, a QString or UTF-8 bytes.
    template <class Text>
    void WriteCell(const TColumnKind& k, const Text& text);
    template <class Text>
    void WriteLabel(const Text& text);
    std::vector<TColumnKind> kinds_;  // per exported column, for the run
    bool runHasCellHooks_ = false;    // the grid or an exported column has OnGetCellParams
    // A cell's display text as UTF-8, the buffer reused from cell to cell.
    TUtf8Buffer cellBytes_;
    // Whether the next cell has a place on the sheet; a cell that has none
    // is counted, so that the error at the end can tell how many rows the
    // selection needs.
    bool CellFits();
    bool sheetFull_ = false;    // the last sheet row has been filled
    qint64 overflowCells_ = 0;  // cells of the run beyond the sheet's last row
    // Readers take a sheet without CODEPAGE as ASCII: once a label has a
    // byte above 127, the record goes in right after BOF. Plain ASCII sheets
    // go without it. That needs a target the record can still be put into.
    static bool CanInsertLater(QIODevice* stream);
    void InsertCodePage();
    qint64 bofEnd_ = 0;  // where the record after BOF starts in TargetStream
    bool codePageWritten_ = false;
    std::int64_t piecesFirstRow_ = 0;  // the sheet row of the first row made in pieces
};
