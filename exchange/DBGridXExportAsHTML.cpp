/*
 * Writes a grid's selection as an HTML table that is pure ASCII: every character beyond it becomes
 * a numeric reference, so the output needs no charset. EmitPrologue resets the caches of colours,
 * font markup, widths and cell pieces, so it has to run before any row. Rows then take one of two
 * paths: cell by cell through WriteDataCell, or as whole rows through BeginRowPieces and
 * MakeDataRow when no cell's look can change during the run. Both paths take their markup from
 * CellPieces and their text from PutCellText, which keeps their bytes alike. Titles and footers
 * are put together from WriteFontText and smaller writes.
 */
#include "exchange/DBGridXExportAsHTML.h"

#include <charconv>
#include <cstring>

#include "exchange/DBGridXTitleLevels.h"
#include "exchange/PlainAscii.h"
#include "platform/grid/GridLook.h"

using namespace Qt::Literals::StringLiterals;

// Gives six hex digits without the leading "#", which callers write themselves. clNone becomes
// black instead of going through ColorToRGB.
QByteArray HtmlColor(TColor color) {
    if (color == clNone)
        return "000000"_ba;
    const TColor rgb = ColorToRGB(color);
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(6, '0');
    const int parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
    // Each part gives two digits, high half first: a red of 200 is 12 * 16 + 8, so it is written
    // as C8.
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = digits[parts[i] >> 4];
        out[2 * i + 1] = digits[parts[i] & 15];
    }
    return out;
}

QByteArray HtmlAlign(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return "RIGHT"_ba;
        case taCenter:
            return "CENTER"_ba;
        case taLeftJustify:
            break;
    }
    return "LEFT"_ba;
}

// PutCellText follows the same entity rules for cell text, so a change here has to be made there
// too.
QString HtmlEscapeText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += u"&amp;"_s;
                break;
            case u'<':
                out += u"&lt;"_s;
                break;
            case u'>':
                out += u"&gt;"_s;
                break;
            case u'"':
                out += u"&quot;"_s;
                break;
            default:
                out += c;
        }
    }
    // Each character adds at least one to out, so only an empty input gets here. The non-breaking
    // space gives the cell some content, as some browsers draw an empty cell without its border or
    // background.
    if (out.isEmpty())
        out = u"&nbsp;"_s;
    return out;
}

namespace {

// Writes a character beyond ASCII as &#N; and returns the end.
char* PutCharacterReference(char* out, char32_t code) {
    // U+FFFD is the replacement character; the reference then reads &#65533;.
    if (code >= 0xD800 && code < 0xE000)
        code = 0xFFFD;  // a lone surrogate is no character
    *out++ = '&';
    *out++ = '#';
    // Eight places are enough: the highest code point, 1114111, has seven digits. The caller must
    // have reserved MaxReferenceSize for the whole reference.
    out = std::to_chars(out, out + 8, static_cast<unsigned>(code)).ptr;
    *out++ = ';';
    return out;
}

// Two characters for "&#", up to seven digits and the semicolon. Rooms are reckoned as this many
// bytes per UTF-16 unit, which is ample, since a code point with seven digits takes two units.
constexpr qsizetype MaxReferenceSize = 10;  // &#1114111;

char* PutLiteral(char* out, const char* literal, std::size_t size) {
    std::memcpy(out, literal, size);
    return out + size;
}

// ASCII kept, every other character as a reference; returns the end.
char* PutAsciiHtml(char* out, QStringView text) {
    const TUtf16Text in{text};
    // Next moves i on past what it read, so the loop has no step of its own. A surrogate pair
    // comes back as one code point: U+1F600 is written as &#128512;, not as two references. The
    // characters & < > and the quote pass unchanged here, unlike in PutCellText.
    for (qsizetype i = 0; i < in.Size();) {
        const char32_t c = in.Next(i);
        if (c < 0x80)
            *out++ = static_cast<char>(c);
        else
            out = PutCharacterReference(out, c);
    }
    return out;
}

QByteArray AsciiHtml(QStringView text) {
    // Sized for the worst case and left unfilled, then cut to the bytes really written.
    QByteArray out(text.size() * MaxReferenceSize, Qt::Uninitialized);
    out.truncate(PutAsciiHtml(out.data(), text) - out.constData());
    return out;
}

// What a data or footer cell's tag says between its width and its colour.
QLatin1StringView AlignAndColorAttributes(TAlignment alignment) {
    // Each text ends in "#", so the colour's hex digits have to be written right after it.
    switch (alignment) {
        case taRightJustify:
            return " ALIGN=\"RIGHT\" BGCOLOR=#"_L1;
        case taCenter:
            return " ALIGN=\"CENTER\" BGCOLOR=#"_L1;
        case taLeftJustify:
            return " ALIGN=\"LEFT\" BGCOLOR=#"_L1;
    }
    return {};
}

// The room the markup of a cell's text can take.
qsizetype CellTextRoom(const TUtf16Text& text) {
    // At least 6, because an empty text is still written as "&nbsp;".
    return std::max<qsizetype>(text.Size() * MaxReferenceSize, 6);
}

qsizetype CellTextRoom(const TUtf8Text& text) {
    // "&quot;" is the longest form of a byte; a character beyond ASCII takes
    // at most ten for its two to four bytes.
    return std::max<qsizetype>(text.Size() * 6, 6);
}

// A cell's text as HtmlEscapeText gives it, every character beyond ASCII as
// a reference; returns the end.
template <class Text>
char* PutCellText(char* out, const Text& text) {
    // Writes without checking for space: the caller reserves CellTextRoom(text) first. For a<b,
    // PutPlain copies "a" and i becomes 1; the loop then writes "&lt;" and "b".
    const qsizetype n = text.Size();
    if (n == 0)
        return PutLiteral(out, "&nbsp;", 6);
    // Most cells hold plain ASCII: copied as it stands until the first
    // character that needs an entity or a reference.
    qsizetype i = text.template PutPlain<'&', '<', '>', '"'>(out);
    out += i;
    while (i < n) {
        const char32_t c = text.Next(i);
        switch (c) {
            case U'&':
                out = PutLiteral(out, "&amp;", 5);
                break;
            case U'<':
                out = PutLiteral(out, "&lt;", 4);
                break;
            case U'>':
                out = PutLiteral(out, "&gt;", 4);
                break;
            case U'"':
                out = PutLiteral(out, "&quot;", 6);
                break;
            default:
                if (c < 0x80)
                    *out++ = static_cast<char>(c);
                else
                    out = PutCharacterReference(out, c);
        }
    }
    return out;
}

}  // namespace

// Reserves the upper bound and passes EndWrite the real end of the text, which is usually much
// nearer.
void TDBGridXExportAsHTML::WriteHtml(QStringView text) {
    EndWrite(PutAsciiHtml(BeginWrite(text.size() * MaxReferenceSize), text));
}

void TDBGridXExportAsHTML::WriteCellText(QStringView text) {
    const TUtf16Text in{text};
    EndWrite(PutCellText(BeginWrite(CellTextRoom(in)), in));
}

void TDBGridXExportAsHTML::WriteHtmlLine(QStringView text) {
    WriteHtml(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsHTML::WriteHtmlLine(QLatin1StringView text) {
    WriteLatin1(text);
    WriteBytes("\r\n", 2);
}

// Kept for the run, so a colour is turned into hex once however many cells use it. The list is
// searched from the start, which suits the few colours a grid has.
const QByteArray& TDBGridXExportAsHTML::RunColor(TColor color) {
    for (const auto& [c, hex] : colors_)
        if (c == color)
            return hex;
    colors_.emplace_back(color, HtmlColor(color));
    return colors_.back().second;
}

// Builds the opening and closing tags of a font once per run. Later calls with an equal font get
// the stored pair, so WriteFontText and CellPieces share the same markup.
const TDBGridXExportAsHTML::TFontMarkup& TDBGridXExportAsHTML::RunFontMarkup(const TFont& font) {
    for (const TFontMarkup& m : fonts_)
        if (m.font == font)
            return m;
    TFontMarkup m;
    m.font = font;
    m.open = "<FONT STYLE=\"font-family: "_ba;
    m.open += AsciiHtml(font.Name());
    m.open += "; font-size: "_ba + QByteArray::number(font.Size()) + "pt; color: #"_ba +
              RunColor(font.Color()) + "\">"_ba;
    const TFontStyles style = font.Style();
    if (style & fsBold)
        m.open += "<B>";
    if (style & fsItalic)
        m.open += "<I>";
    if (style & fsUnderline)
        m.open += "<U>";
    if (style & fsStrikeOut)
        m.open += "<STRIKE>";
    // Closed in the reverse order of opening, so the tags nest: bold italic text gives
    // <B><I>text</I></B></FONT>. A new style needs its place in both lists.
    if (style & fsStrikeOut)
        m.close += "</STRIKE>";
    if (style & fsUnderline)
        m.close += "</U>";
    if (style & fsItalic)
        m.close += "</I>";
    if (style & fsBold)
        m.close += "</B>";
    m.close += "</FONT>";
    fonts_.push_back(std::move(m));
    return fonts_.back();
}

void TDBGridXExportAsHTML::WriteFontText(const TFont& font, QStringView text) {
    const TFontMarkup& markup = RunFontMarkup(font);
    WriteBytes(markup.open);
    WriteCellText(text);
    WriteBytes(markup.close);
}

void TDBGridXExportAsHTML::EmitPrologue() {
    // A run starts: the colours may have changed since the last one.
    colors_.clear();
    fonts_.clear();
    widths_.clear();
    // Widths are turned into text once, by position in ExportedColumns; WriteCellStart and
    // CellPieces look them up by that index.
    for (TColumnX* column : *ExportedColumns)
        widths_.push_back(QByteArray::number(column->Width()));
    // One blank entry per exported column. CellPieces fills an entry on first use, and
    // WriteDataCell takes its fast path only for positions within this list.
    cellPieces_.assign(ExportedColumns->size(), TCellPieces());

    WriteHtmlLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">"_L1);
    WriteHtmlLine("<HTML>"_L1);
    WriteHtmlLine("<HEAD>"_L1);
    WriteHtmlLine("<TITLE>"_L1);
    WriteHtmlLine(SourceGrid->objectName());
    WriteHtmlLine("</TITLE>"_L1);
    WriteHtmlLine("</HEAD>"_L1);
    const TGridOptions options = SourceGrid->Options();
    QByteArray table = "<TABLE "_ba;
    // With no grid lines, neither border nor spacing is drawn. With lines and Ctl3D the table's
    // own border draws them; otherwise a one-pixel cell spacing lets the table's background show
    // between the cells as lines.
    if (!(options & (dgColLines | dgRowLines)))
        table += "BORDER=0 CELLSPACING=0 CELLPADDING="_ba;
    else if (SourceGrid->Ctl3D)
        table += "BORDER=1 CELLSPACING=0 CELLPADDING="_ba;
    else
        table += "BORDER=0 CELLSPACING=1 CELLPADDING="_ba;
    table += SourceGrid->Flat ? "1"_ba : "2"_ba;
    table += " BGCOLOR=#"_ba + HtmlColor(SourceGrid->FixedColor) + ">\r\n"_ba;
    WriteHtmlLine(QLatin1StringView(table));
}

void TDBGridXExportAsHTML::EmitEpilogue() {
    WriteHtmlLine("</TABLE>"_L1);
    WriteHtmlLine("</BODY>"_L1);
    WriteHtmlLine("</HTML>"_L1);
}

void TDBGridXExportAsHTML::WriteCellStart(TColumnX* column, int position, TAlignment alignment,
                                          TColor background) {
    WriteLatin1("  <TD WIDTH="_L1);
    // The prepared width counts only if this position really holds this column. For any other
    // column list the width is taken from the column itself.
    if (position < static_cast<int>(widths_.size()) && (*ExportedColumns)[position] == column)
        WriteBytes(widths_[position]);
    else
        WriteDecimal(column->Width());
    WriteLatin1(AlignAndColorAttributes(alignment));
    WriteBytes(RunColor(background));
    WriteBytes(">", 1);
}

// Keeps the last look used at each position, so a column whose look stays the same from row to row
// costs only a comparison. The position must lie within both cellPieces_ and widths_. The width is
// not compared, since widths_ is filled once in EmitPrologue. The returned entry is overwritten
// when the same position is asked for with another look.
const TDBGridXExportAsHTML::TCellPieces& TDBGridXExportAsHTML::CellPieces(int position,
                                                                          const TFont& font,
                                                                          TColor background,
                                                                          TAlignment alignment) {
    TCellPieces& pieces = cellPieces_[position];
    if (pieces.valid && pieces.alignment == alignment && pieces.background == background &&
        pieces.font == font)
        return pieces;
    // The same markup, in the same order, as WriteCellStart and WriteFontText.
    const TFontMarkup& markup = RunFontMarkup(font);
    // RunColor, called below, may add to colors_ but leaves fonts_ alone, so the markup reference
    // stays good.
    const QLatin1StringView attributes = AlignAndColorAttributes(alignment);
    pieces.open = "  <TD WIDTH="_ba + widths_[position];
    pieces.open.append(attributes.data(), attributes.size());
    pieces.open += RunColor(background) + ">"_ba + markup.open;
    pieces.close = markup.close + "</TD>\r\n"_ba;
    pieces.alignment = alignment;
    pieces.background = background;
    pieces.font = font;
    pieces.valid = true;
    return pieces;
}

void TDBGridXExportAsHTML::EmitDataRow(const TColumnsXList& columns) {
    WriteHtmlLine("<TR>"_L1);
    // WriteDataCell moves this on by one per cell, so it has to be back at 0 before the base class
    // emits the row's cells.
    cellPosition_ = 0;
    TDBGridXExport::EmitDataRow(columns);
    WriteHtmlLine("</TR>"_L1);
}

template <class Text>
void TDBGridXExportAsHTML::WriteDataCell(TColumnX* column, const TColCellParamsX& cellParams,
                                         const Text& text) {
    // Advanced on both paths below, so a cell that takes the slow one doesn't shift those after
    // it.
    const int position = cellPosition_++;
    const TFont& font = cellParams.Font ? *cellParams.Font : ColumnFontX(column);
    // The pieces belong to ExportedColumns by position. A cell of another column list is written
    // in steps instead, with the same markup.
    if (position < static_cast<int>(cellPieces_.size()) && (*ExportedColumns)[position] == column) {
        const TCellPieces& pieces =
            CellPieces(position, font, cellParams.Background, cellParams.Alignment);
        // One reservation for the whole cell.
        char* out = BeginWrite(pieces.open.size() + CellTextRoom(text) + pieces.close.size());
        out = PutLiteral(out, pieces.open.constData(), pieces.open.size());
        out = PutCellText(out, text);
        EndWrite(PutLiteral(out, pieces.close.constData(), pieces.close.size()));
        return;
    }
    WriteCellStart(column, position, cellParams.Alignment, cellParams.Background);
    WriteFontText(font, text.Utf16());
    WriteHtmlLine("</TD>"_L1);
}

// This and EmitDataCellUtf8 differ only in the encoding of the text they wrap; WriteDataCell does
// the rest for both.
void TDBGridXExportAsHTML::EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) {
    WriteDataCell(column, cellParams, TUtf16Text{cellParams.Text});
}

bool TDBGridXExportAsHTML::WritesCellsAsUtf8() const {
    return true;
}

void TDBGridXExportAsHTML::EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                                            std::string_view text) {
    WriteDataCell(column, cellParams, TUtf8Text{text});
}

// Row pieces fix each column's markup before the first row, which holds only while no cell can get
// a look of its own.
bool TDBGridXExportAsHTML::MakesRowsInPieces() const {
    return RunLooksFixed();
}

void TDBGridXExportAsHTML::BeginRowPieces(std::int64_t /*rows*/) {
    // The cells' looks as the walk gives them when no handler can change
    // them: the column's run font and alignment, its colour.
    rowJoins_.assign(1, "<TR>\r\n"_ba);
    // Joins the fixed markup between texts, so n columns leave n + 1 joins. For two columns:
    // "<TR>" with the first opening, the first closing with the second opening, the second closing
    // with "</TR>". The pieces are copied into the joins, so later changes to cellPieces_ don't
    // reach them.
    for (std::size_t i = 0; i < ExportedColumns->size(); ++i) {
        const TColumnCellRunX& run = RunColumn(i);
        const TCellPieces& pieces =
            CellPieces(static_cast<int>(i), run.Font, (*ExportedColumns)[i]->Color, run.Alignment);
        rowJoins_.back() += pieces.open;
        rowJoins_.push_back(pieces.close);
    }
    rowJoins_.back() += "</TR>\r\n"_ba;
}

// Reads the joins and writes only to the caller's piece, leaving the export's shared row state,
// such as cellPosition_, alone. Its bytes must match what EmitDataRow writes for the same record.
void TDBGridXExportAsHTML::MakeDataRow(int record, std::int64_t /*index*/, TRowPiece& piece) const {
    TUtf8Buffer& out = piece.bytes;
    // BeginRowPieces leaves at least one join, even with no columns, so this can't wrap below zero
    // once it has run.
    const std::size_t cells = rowJoins_.size() - 1;
    for (std::size_t i = 0; i < cells; ++i) {
        out.Append(rowJoins_[i].constData(), rowJoins_[i].size());
        // The text buffer is reused from cell to cell and has to be emptied each time, while the
        // row's bytes keep growing.
        piece.text.Clear();
        CellTextAt(i, record, piece.text);
        const TUtf8Text text{piece.text.View()};
        // Reserve gives room for the longest form, and Commit takes the end that PutCellText
        // reached.
        out.Commit(PutCellText(out.Reserve(CellTextRoom(text)), text));
    }
    out.Append(rowJoins_[cells].constData(), rowJoins_[cells].size());
}

void TDBGridXExportAsHTML::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    WriteHtmlLine("<TR>"_L1);
    TDBGridXExport::EmitFooterRow(columns, footerRow);
    WriteHtmlLine("</TR>"_L1);
}

void TDBGridXExportAsHTML::EmitFooterCell(int position, int /*footerRow*/, TColumnX* column,
                                          const TFont& font, TColor background,
                                          TAlignment alignment, const QString& text) {
    WriteCellStart(column, position, alignment, background);
    WriteFontText(font, text);
    WriteHtmlLine("</TD>"_L1);
}

void TDBGridXExportAsHTML::EmitTitleRow(const TColumnsXList& columns) {
    if (columns.empty())
        return;
    if (SourceGrid->UseMultiTitle) {
        WriteMultiTitleRows(columns);
        return;
    }
    WriteHtmlLine("<TR>"_L1);
    // Title cells name no colour of their own, so the table's background, the grid's FixedColor,
    // shows behind them.
    for (TColumnX* column : columns) {
        WriteLatin1("  <TD WIDTH="_L1);
        WriteDecimal(column->Width());
        WriteLatin1(" ALIGN=\""_L1);
        WriteBytes(HtmlAlign(column->Title.Alignment));
        WriteLatin1("\">"_L1);
        WriteFontText(TitleFontX(column), column->Title.Caption());
        WriteHtmlLine("</TD>"_L1);
    }
    WriteHtmlLine("</TR>"_L1);
}

void TDBGridXExportAsHTML::WriteMultiTitleRows(const TColumnsXList& columns) {
    TTitleLevelsX levels = BuildTitleLevels(SourceGrid, columns);
    std::vector<TTitleLevelRowX>& rows = levels.Rows;
    // Levels count upwards from the columns' own titles at 0, while HTML rows run downwards, so
    // the highest level is written first.
    for (int k = levels.Count() - 1; k >= 0; --k) {
        WriteHtmlLine("<TR>"_L1);
        for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
            const TTitleNodeX* node = rows[k][j];
            // Not even an empty cell is written here: in HTML, a place covered by a spanning
            // neighbour has no TD, and an extra one would push the rest of the row to the right.
            if (!node)
                continue;
            // Only at level 0 does a cell stand for the single column j, so only there is a width
            // given; a higher one may span several columns.
            if (k > 0) {
                WriteLatin1("  <TD ALIGN=\"CENTER\""_L1);
            } else {
                WriteLatin1("  <TD WIDTH="_L1);
                WriteDecimal(columns[j]->Width());
                WriteLatin1(" ALIGN=\"CENTER\""_L1);
            }
            // A span of 1 is HTML's default and is left out.
            const TTitleSpanX span = TitleSpan(rows, k, j);
            if (span.ColSpan > 1) {
                WriteLatin1(" COLSPAN = \""_L1);
                WriteDecimal(span.ColSpan);
                WriteBytes("\"", 1);
            }
            if (span.RowSpan > 1) {
                WriteLatin1(" ROWSPAN = \""_L1);
                WriteDecimal(span.RowSpan);
                WriteBytes("\"", 1);
            }
            WriteBytes(">", 1);
            // A heading above level 0 may cover several columns, so it takes the grid's title font
            // and not that of column j.
            WriteFontText(k > 0 ? SourceGrid->TitleFont : TitleFontX(columns[j]), node->Text);
            WriteHtmlLine("</TD>"_L1);
        }
        WriteHtmlLine("</TR>"_L1);
    }
}
