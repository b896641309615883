#pragma once
// One HTML 3.2 document holding one table: the title part, a row per
// record and a row per footer row, each cell with the width, alignment,
// colour and font of the grid cell it comes from.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

#include "exchange/DBGridXExport.h"

// Six upper-case hex digits RRGGBB; clNone gives 000000.
QByteArray HtmlColor(TColor color);
QByteArray HtmlAlign(TAlignment alignment);
// The text as it stands in a cell: & < > and the double quote as entities,
// "&nbsp;" for an empty text. Characters beyond ASCII are left to the writer.
QString HtmlEscapeText(const QString& text);

class TDBGridXExportAsHTML : public TDBGridXExport {
  protected:
    void EmitPrologue() override;
    void EmitEpilogue() override;
    void EmitTitleRow(const TColumnsXList& columns) override;
    void EmitDataRow(const TColumnsXList& columns) override;
    void EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) override;
    bool WritesCellsAsUtf8() const override;
    void EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                          std::string_view text) override;
    void EmitFooterRow(const TColumnsXList& columns, int footerRow) override;
    void EmitFooterCell(int position, int footerRow, TColumnX* column, const TFont& font,
                        TColor background, TAlignment alignment, const QString& text) override;

    // Rows in pieces: with no handler to change a cell's looks, every cell
    // of a column has the same markup around its text.
    bool MakesRowsInPieces() const override;
    void BeginRowPieces(std::int64_t rows) override;
    void MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const override;

    // The document declares no character set, so every character beyond
    // ASCII goes out as a numeric character reference.
    void WriteHtml(QStringView text);
    void WriteHtml(QLatin1StringView text) { WriteLatin1(text); }
    void WriteHtmlLine(QStringView text);
    void WriteHtmlLine(QLatin1StringView text);
    void WriteFontText(const TFont& font, QStringView text);
    // A data cell, its text in either form (EmitDataCell, EmitDataCellUtf8).
    template <class Text>
    void WriteDataCell(TColumnX* column, const TColCellParamsX& cellParams, const Text& text);

  private:
    // The text of a cell, escaped as HtmlEscapeText does, in one pass.
    void WriteCellText(QStringView text);
    void WriteCellStart(TColumnX* column, int position, TAlignment alignment, TColor background);
    void WriteMultiTitleRows(const TColumnsXList& columns);
    // What every cell of a run repeats, worked out once per run.
    const QByteArray& RunColor(TColor color);
    struct TFontMarkup {
        TFont font;
        QByteArray open, close;
    };
    const TFontMarkup& RunFontMarkup(const TFont& font);
    std::vector<std::pair<TColor, QByteArray>> colors_;
    std::vector<TFontMarkup> fonts_;
    std::vector<QByteArray> widths_;  // per exported column
    int cellPosition_ = 0;            // of the next data cell in its row
    // The markup around a data cell of an exported column, kept with the
    // values it was made from: a cell whose handlers leave those values as
    // they were takes the bytes as they stand, other cells make them anew.
    struct TCellPieces {
        bool valid = false;
        TAlignment alignment = taLeftJustify;
        TColor background = clNone;
        TFont font;
        QByteArray open;   // "  <TD ...>" and the font's opening tags
        QByteArray close;  // the font's closing tags, "</TD>" and the line end
    };
    std::vector<TCellPieces> cellPieces_;
    const TCellPieces& CellPieces(int position, const TFont& font, TColor background,
                                  TAlignment alignment);
    // The markup between the texts of a row made in pieces: "<TR>" and the
    // first cell's opening, then each cell's closing joined to the next
    // one's opening, and the last cell's closing with "</TR>".
    std::vector<QByteArray> rowJoins_;
};
