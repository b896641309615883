#include "exchange/DBGridXExportAsHTML.h"

#include "exchange/DBGridXTitleLevels.h"
#include "platform/grid/GridLook.h"

using namespace Qt::Literals::StringLiterals;

QByteArray HtmlColor(TColor color) {
    if (color == clNone)
        return "000000"_ba;
    const TColor rgb = ColorToRGB(color);
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(6, '0');
    const int parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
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
    if (out.isEmpty())
        out = u"&nbsp;"_s;
    return out;
}

void TDBGridXExportAsHTML::WriteHtml(QStringView text) {
    qsizetype from = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            continue;
        WriteUtf8(text.sliced(from, i - from));
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i].unicode());
        else if (QChar::isSurrogate(c))
            code = 0xFFFD;
        WriteLatin1(QLatin1StringView("&#"));
        WriteBytes(QByteArray::number(static_cast<uint>(code)));
        WriteBytes(";", 1);
        from = i + 1;
    }
    WriteUtf8(text.sliced(from));
}

void TDBGridXExportAsHTML::WriteHtmlLine(QStringView text) {
    WriteHtml(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsHTML::WriteHtmlLine(QLatin1StringView text) {
    WriteLatin1(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsHTML::WriteFontText(const TFont& font, const QString& text) {
    WriteLatin1("<FONT STYLE=\"font-family: "_L1);
    WriteHtml(font.Name());
    WriteLatin1("; font-size: "_L1);
    WriteBytes(QByteArray::number(font.Size()));
    WriteLatin1("pt; color: #"_L1);
    WriteBytes(HtmlColor(font.Color()));
    WriteLatin1("\">"_L1);
    const TFontStyles style = font.Style();
    if (style & fsBold)
        WriteLatin1("<B>"_L1);
    if (style & fsItalic)
        WriteLatin1("<I>"_L1);
    if (style & fsUnderline)
        WriteLatin1("<U>"_L1);
    if (style & fsStrikeOut)
        WriteLatin1("<STRIKE>"_L1);
    WriteHtml(HtmlEscapeText(text));
    if (style & fsStrikeOut)
        WriteLatin1("</STRIKE>"_L1);
    if (style & fsUnderline)
        WriteLatin1("</U>"_L1);
    if (style & fsItalic)
        WriteLatin1("</I>"_L1);
    if (style & fsBold)
        WriteLatin1("</B>"_L1);
    WriteLatin1("</FONT>"_L1);
}

void TDBGridXExportAsHTML::EmitPrologue() {
    WriteHtmlLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">"_L1);
    WriteHtmlLine("<HTML>"_L1);
    WriteHtmlLine("<HEAD>"_L1);
    WriteHtmlLine("<TITLE>"_L1);
    WriteHtmlLine(SourceGrid->objectName());
    WriteHtmlLine("</TITLE>"_L1);
    WriteHtmlLine("</HEAD>"_L1);
    const TGridOptions options = SourceGrid->Options();
    QByteArray table = "<TABLE "_ba;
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

void TDBGridXExportAsHTML::WriteCellStart(TColumnX* column, TAlignment alignment,
                                          TColor background) {
    WriteLatin1("  <TD WIDTH="_L1);
    WriteBytes(QByteArray::number(column->Width()));
    WriteLatin1(" ALIGN=\""_L1);
    WriteBytes(HtmlAlign(alignment));
    WriteLatin1("\" BGCOLOR=#"_L1);
    WriteBytes(HtmlColor(background));
    WriteBytes(">", 1);
}

void TDBGridXExportAsHTML::EmitDataRow(const TColumnsXList& columns) {
    WriteHtmlLine("<TR>"_L1);
    TDBGridXExport::EmitDataRow(columns);
    WriteHtmlLine("</TR>"_L1);
}

void TDBGridXExportAsHTML::EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) {
    WriteCellStart(column, cellParams.Alignment, cellParams.Background);
    WriteFontText(*cellParams.Font, cellParams.Text);
    WriteHtmlLine("</TD>"_L1);
}

void TDBGridXExportAsHTML::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    WriteHtmlLine("<TR>"_L1);
    TDBGridXExport::EmitFooterRow(columns, footerRow);
    WriteHtmlLine("</TR>"_L1);
}

void TDBGridXExportAsHTML::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* column,
                                          const TFont& font, TColor background,
                                          TAlignment alignment, const QString& text) {
    WriteCellStart(column, alignment, background);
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
    for (TColumnX* column : columns) {
        WriteLatin1("  <TD WIDTH="_L1);
        WriteBytes(QByteArray::number(column->Width()));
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
    for (int k = levels.Count() - 1; k >= 0; --k) {
        WriteHtmlLine("<TR>"_L1);
        for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
            const TTitleNodeX* node = rows[k][j];
            if (!node)
                continue;
            if (k > 0) {
                WriteLatin1("  <TD ALIGN=\"CENTER\""_L1);
            } else {
                WriteLatin1("  <TD WIDTH="_L1);
                WriteBytes(QByteArray::number(columns[j]->Width()));
                WriteLatin1(" ALIGN=\"CENTER\""_L1);
            }
            const TTitleSpanX span = TitleSpan(rows, k, j);
            if (span.ColSpan > 1)
                WriteBytes(" COLSPAN = \""_ba + QByteArray::number(span.ColSpan) + "\""_ba);
            if (span.RowSpan > 1)
                WriteBytes(" ROWSPAN = \""_ba + QByteArray::number(span.RowSpan) + "\""_ba);
            WriteBytes(">", 1);
            WriteFontText(k > 0 ? SourceGrid->TitleFont : TitleFontX(columns[j]), node->Text);
            WriteHtmlLine("</TD>"_L1);
        }
        WriteHtmlLine("</TR>"_L1);
    }
}
