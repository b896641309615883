#pragma once
// Tab-separated text and comma-separated values: rows joined by CR LF, no
// line end after the last row.
#include <QChar>

#include "exchange/DBGridXExport.h"

// The separator every CSV exporter takes when it is created.
extern QChar CsvSeparator;

class TDBGridXExportAsText : public TDBGridXExport {
  public:
    bool AtFirstRow = false;   // no row written yet in this run
    bool AtFirstCell = false;  // no value of the current row written yet

    void WriteSelection(QIODevice* stream, bool wholeGrid) override;

  protected:
    void EmitPrologue() override {}
    void EmitEpilogue() override {}
    void EmitTitleRow(const TColumnsXList& columns) override;
    void EmitDataRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    bool WritesCellsAsUtf8() const override { return true; }
    void EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                          std::string_view text) override;
    void EmitFooterRow(const TColumnsXList& columns, int footerRow) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;
    virtual void EmitRowSeparator();
    virtual void EmitCellSeparator();

    // Rows in pieces: each row the separator (none before the first row of
    // a run), then the cells.
    bool MakesRowsInPieces() const override;
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;
    void EndRowPieces(std::int64_t rows) override;
    // Appends a row's start: CR LF, unless it is the run's first row.
    void PutRowStart(std::int64_t index, TUtf8Buffer& out) const;

  private:
    bool piecesStartRows_ = false;  // the first row of the pieces is the run's first
};

class TDBGridXExportAsCSV : public TDBGridXExportAsText {
  public:
    TDBGridXExportAsCSV();
    QChar FieldDelimiter;

  protected:
    void EmitTitleRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    void EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                          std::string_view text) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;
    void EmitCellSeparator() override;
    // The value between double quotes, each quote inside it doubled.
    void WriteQuoted(QStringView value);
    // A data cell, its text in either form (EmitDataCell, EmitDataCellUtf8).
    template <class Text>
    void WriteDataCell(const Text& text);
    void WriteDelimiter();
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;

  private:
    QByteArray delimiterUtf8_;  // FieldDelimiter, for rows made in pieces
};
