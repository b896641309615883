#include "exchange/DBGridXExportAsRTF.h"

#include <cstdlib>

#include "exchange/DBGridXTitleLevels.h"
#include "platform/grid/GridLook.h"

using namespace Qt::Literals::StringLiterals;

TRtfBodyBuffer::TRtfBodyBuffer() {
    open(QIODevice::WriteOnly);
}

qint64 TRtfBodyBuffer::readData(char* /*data*/, qint64 /*maxSize*/) {
    return -1;
}

qint64 TRtfBodyBuffer::writeData(const char* data, qint64 size) {
    pieces_.emplace_back(data, static_cast<qsizetype>(size));
    size_ += size;
    return size;
}

void TRtfBodyBuffer::MoveTo(QIODevice* stream) {
    while (!pieces_.empty()) {
        const QByteArray& piece = pieces_.front();
        if (stream->write(piece) != piece.size())
            throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
        size_ -= piece.size();
        pieces_.pop_front();
    }
}

QByteArray RtfEscapeText(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 4);
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A reader takes the bytes of an \ansi document as Windows-1252.
            out += "\\u";
            out += QByteArray::number(static_cast<std::int16_t>(c));
            out += '?';
        }
    }
    return out;
}

QByteArray RtfAlignmentWord(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return "\\qr"_ba;
        case taCenter:
            return "\\qc"_ba;
        case taLeftJustify:
            break;
    }
    return "\\ql"_ba;
}

int TDBGridXExportAsRTF::RtfColorNumber(TColor color) {
    const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
    for (std::size_t i = 0; i < ColorTable.size(); ++i)
        if (ColorTable[i] == rgb)
            return static_cast<int>(i);
    ColorTable.push_back(rgb);
    return static_cast<int>(ColorTable.size() - 1);
}

int TDBGridXExportAsRTF::RtfFontNumber(const QString& name) {
    for (std::size_t i = 0; i < FontTable.size(); ++i)
        if (FontTable[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    FontTable.push_back(name);
    return static_cast<int>(FontTable.size() - 1);
}

int TDBGridXExportAsRTF::Twips(int pixels) const {
    // Exact, so that 64 pixels at 96 dpi are 960 twips and not 959.
    return static_cast<int>(static_cast<long long>(pixels) * 1440 / dpi_);
}

int TDBGridXExportAsRTF::FlatSpacing() const {
    return SourceGrid->Flat ? 12 : 24;
}

void TDBGridXExportAsRTF::WriteRtfLine(QLatin1StringView text) {
    WriteLatin1(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteRtfLine(const QByteArray& text) {
    WriteBytes(text);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteRtfRun(const TFont& font, const QString& text, TColor background) {
    QByteArray run = "\\fs"_ba + QByteArray::number(font.Size() * 2);
    const TFontStyles style = font.Style();
    if (style & fsBold)
        run += "\\b";
    if (style & fsItalic)
        run += "\\i";
    if (style & fsStrikeOut)
        run += "\\strike";
    if (style & fsUnderline)
        run += "\\ul";
    run += "\\f" + QByteArray::number(RtfFontNumber(font.Name()));
    run += "\\cf" + QByteArray::number(RtfColorNumber(font.Color()));
    run += "\\cb" + QByteArray::number(RtfColorNumber(background));
    run += ' ';
    WriteBytes(run);
    WriteBytes(RtfEscapeText(text));
}

void TDBGridXExportAsRTF::WriteRtfCellBorders(bool left, bool top, bool right, bool bottom) {
    if (left)
        WriteRtfLine("\\clbrdrl\\brdrs\\brdrcf0"_L1);
    if (top)
        WriteRtfLine("\\clbrdrt\\brdrs\\brdrcf0"_L1);
    if (bottom)
        WriteRtfLine("\\clbrdrb\\brdrs\\brdrcf0"_L1);
    if (right)
        WriteRtfLine("\\clbrdrr\\brdrs\\brdrcf0"_L1);
}

void TDBGridXExportAsRTF::WriteRowHeadStart() {
    WriteRtfRaw("\\trowd"_L1);
    WriteRtfLine("\\trgaph40"_L1);
}

void TDBGridXExportAsRTF::WriteCellDefinition(TColor shading, int rightBoundary) {
    WriteRtfRaw("\\clshdng10000\\clcfpat"_ba + QByteArray::number(RtfColorNumber(shading)));
    WriteRtfLine("\\cellx"_ba + QByteArray::number(rightBoundary));
}

void TDBGridXExportAsRTF::WriteCell(const QByteArray& alignmentWord, int spacing, const TFont& font,
                                    const QString& text, TColor background) {
    const QByteArray spacingText = QByteArray::number(spacing);
    WriteRtfRaw("\\pard\\intbl{"_ba + alignmentWord + "\\sb"_ba + spacingText + "\\sa"_ba +
                spacingText);
    WriteRtfRun(font, text, background);
    WriteRtfLine("\\cell}"_L1);
}

void TDBGridXExportAsRTF::EmitEpilogue() {
    WriteRtfRaw("}"_L1);
    epilogueWritten_ = true;
}

void TDBGridXExportAsRTF::EmitDataRow(const TColumnsXList& columns) {
    WriteRowHeadStart();
    int right = 0;
    TFont font;
    for (TColumnX* column : columns) {
        // The shading is the column's colour as the grid's handler leaves it.
        font = ColumnFontX(column);
        TColor shading = column->Color;
        if (SourceGrid->OnGetCellParams)
            SourceGrid->OnGetCellParams(SourceGrid, column, font, shading, 0);
        WriteRtfCellBorders(true, true, true, true);
        right += Twips(column->Width());
        WriteCellDefinition(shading, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    TDBGridXExport::EmitDataRow(columns);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

void TDBGridXExportAsRTF::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& cellParams) {
    WriteCell(RtfAlignmentWord(cellParams.Alignment), FlatSpacing(), *cellParams.Font,
              cellParams.Text, cellParams.Background);
}

void TDBGridXExportAsRTF::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    WriteRowHeadStart();
    int right = 0;
    TFont font;
    TColor shading;
    TAlignment alignment;
    QString text;
    for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
        GetFooterCellParams(columns[j], footerRow, j, font, shading, alignment, text);
        WriteRtfCellBorders(true, true, true, true);
        right += Twips(columns[j]->Width());
        WriteCellDefinition(shading, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    TDBGridXExport::EmitFooterRow(columns, footerRow);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

void TDBGridXExportAsRTF::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                         const TFont& font, TColor background, TAlignment alignment,
                                         const QString& text) {
    WriteCell(RtfAlignmentWord(alignment), FlatSpacing(), font, text, background);
}

void TDBGridXExportAsRTF::EmitTitleRow(const TColumnsXList& columns) {
    if (SourceGrid->UseMultiTitle)
        WriteMultiTitleRows(columns);
    else
        WriteSingleTitleRow(columns);
}

void TDBGridXExportAsRTF::WriteSingleTitleRow(const TColumnsXList& columns) {
    WriteRowHeadStart();
    int right = 0;
    for (TColumnX* column : columns) {
        WriteRtfCellBorders(true, true, true, true);
        right += Twips(column->Width());
        WriteCellDefinition(column->Title.Color, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    for (TColumnX* column : columns)
        WriteCell(RtfAlignmentWord(column->Title.Alignment), FlatSpacing(), TitleFontX(column),
                  column->Title.Caption(), column->Title.Color);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

void TDBGridXExportAsRTF::WriteMultiTitleRows(const TColumnsXList& columns) {
    // Half the vertical title margin less 20 twips, as a distance.
    const int spacing = std::abs((SourceGrid->VTitleMargin * 720 - 20 * dpi_) / dpi_);
    TTitleLevelsX levels = BuildTitleLevels(SourceGrid, columns);
    std::vector<TTitleLevelRowX>& rows = levels.Rows;
    const int width = static_cast<int>(columns.size());
    const int count = levels.Count();
    // Cells (column, level) that must not get a side's border, so that a
    // spanning node reads as one merged cell.
    enum Side { Left, Top, Right, Bottom };
    std::vector<std::vector<unsigned char>> noBorder(count, std::vector<unsigned char>(width, 0));
    auto mark = [&](int c, int q, Side side) { noBorder[q][c] |= 1u << side; };
    auto has = [&](int c, int q, Side side) { return (noBorder[q][c] >> side) & 1u; };

    for (int q = count - 1; q >= 0; --q) {
        WriteRowHeadStart();
        int right = 0;
        for (int c = 0; c < width; ++c) {
            const TTitleSpanX span = TitleSpan(rows, q, c);
            for (int i = c; i < c + span.ColSpan; ++i) {
                for (int j = q; j > q - span.RowSpan; --j) {
                    if (i != c)
                        mark(i, j, Left);
                    if (i != c + span.ColSpan - 1)
                        mark(i, j, Right);
                    if (j != q)
                        mark(i, j, Top);
                    if (j != q - span.RowSpan + 1)
                        mark(i, j, Bottom);
                }
            }
            WriteRtfCellBorders(!has(c, q, Left), !has(c, q, Top), !has(c, q, Right),
                                !has(c, q, Bottom));
            right += Twips(columns[c]->Width());
            WriteCellDefinition(q > 0 ? SourceGrid->FixedColor : columns[c]->Title.Color, right);
        }
        WriteRtfLine("{\\trrh0"_L1);
        for (int c = 0; c < width; ++c) {
            const TFont& font = q > 0 ? SourceGrid->TitleFont : TitleFontX(columns[c]);
            const TColor background = q > 0 ? SourceGrid->FixedColor : columns[c]->Title.Color;
            if (const TTitleNodeX* node = rows[q][c]) {
                WriteCell("\\qc"_ba, spacing, font, node->Text, background);
            } else {
                WriteRtfRaw("\\pard\\intbl{\\qc"_L1);
                WriteRtfRun(font, QString(), background);
                WriteRtfLine("\\cell}"_L1);
            }
        }
        WriteRtfLine("\\pard\\intbl\\row}"_L1);
    }
}

void TDBGridXExportAsRTF::WriteHead() {
    WriteRtfLine("{\\rtf0\\ansi"_L1);
    WriteRtfRaw("{\\colortbl"_L1);
    for (TColor rgb : ColorTable)
        WriteRtfRaw("\\red"_ba + QByteArray::number(GetRValue(rgb)) + "\\green"_ba +
                    QByteArray::number(GetGValue(rgb)) + "\\blue"_ba +
                    QByteArray::number(GetBValue(rgb)) + ";"_ba);
    WriteRtfLine("}"_L1);
    WriteRtfRaw("{\\fonttbl"_L1);
    for (std::size_t n = 0; n < FontTable.size(); ++n)
        WriteRtfRaw("\\f"_ba + QByteArray::number(static_cast<qulonglong>(n)) + "\\fnil "_ba +
                    RtfEscapeText(FontTable[n]) + ";"_ba);
    WriteRtfLine("}"_L1);
}

void TDBGridXExportAsRTF::WriteSelection(QIODevice* stream, bool wholeGrid) {
    struct TRunState {
        TDBGridXExportAsRTF* self;
        ~TRunState() {
            self->BodyBuffer.reset();
            std::vector<TColor>().swap(self->ColorTable);
            std::vector<QString>().swap(self->FontTable);
        }
    } runState{this};

    BodyBuffer = std::make_unique<TRtfBodyBuffer>();
    ColorTable.clear();
    FontTable.clear();
    RtfColorNumber(clBlack);
    RtfColorNumber(clWhite);
    RtfColorNumber(clBtnFace);
    epilogueWritten_ = false;
    dpi_ = SourceGrid->logicalDpiX() > 0 ? SourceGrid->logicalDpiX() : 96;

    try {
        TDBGridXExport::WriteSelection(BodyBuffer.get(), wholeGrid);
    } catch (...) {
        // Nothing reaches the target: the head and body are written only
        // after a complete walk.
        TargetStream = stream;
        throw;
    }
    SetTargetStream(stream);
    WriteHead();
    FlushOutput();
    BodyBuffer->MoveTo(stream);
    if (!epilogueWritten_)
        WriteRtfRaw("}"_L1);  // nothing was walked: the document still closes
    FlushOutput();
}
