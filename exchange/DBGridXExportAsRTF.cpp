#include "exchange/DBGridXExportAsRTF.h"

#include <QBuffer>
#include <QFile>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "exchange/DBGridXTitleLevels.h"
#include "exchange/PlainAscii.h"
#include "platform/clipboard/TClipboardBlock.h"
#include "platform/core/TSafeFile.h"
#include "platform/grid/GridLook.h"

using namespace Qt::Literals::StringLiterals;

qint64 TRtfBodyBuffer::SpillThreshold = 64 * 1024 * 1024;

TRtfBodyBuffer::TRtfBodyBuffer() {
    open(QIODevice::WriteOnly);
}

TRtfBodyBuffer::~TRtfBodyBuffer() = default;

void TRtfBodyBuffer::Spill() {
    auto file = std::make_unique<TCheckedFile>();
    if (!file->OpenTemporary())
        throw EStreamError(file->errorString());
    for (const QByteArray& piece : pieces_)
        if (file->write(piece) != piece.size())
            throw EStreamError(QString("Stream write error. %1").arg(file->errorString()));
    pieces_.clear();
    file_ = std::move(file);
}

qint64 TRtfBodyBuffer::readData(char* /*data*/, qint64 /*maxSize*/) {
    return -1;
}

qint64 TRtfBodyBuffer::writeData(const char* data, qint64 size) {
    if (!file_ && size_ + size > SpillThreshold)
        Spill();
    if (file_) {
        if (file_->write(data, size) != size)
            throw EStreamError(QString("Stream write error. %1").arg(file_->errorString()));
        size_ += size;
        return size;
    }
    // Pieces grow to a size the allocator takes from and gives back to the
    // system, so that handing the body on releases it as it goes.
    constexpr qsizetype FirstPiece = 64 * 1024, LargestPiece = 64 * 1024 * 1024;
    if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < size) {
        const qsizetype next =
            pieces_.empty() ? FirstPiece : std::min(pieces_.back().capacity() * 2, LargestPiece);
        QByteArray piece;
        piece.reserve(std::max<qsizetype>(next, size));
        pieces_.push_back(std::move(piece));
    }
    pieces_.back().append(data, static_cast<qsizetype>(size));
    size_ += size;
    return size;
}

void TRtfBodyBuffer::MoveTo(QIODevice* stream) {
    if (file_) {
        // One chunk serves the whole copy: fresh memory for every piece
        // would cost a page fault for every page of the body.
        constexpr qint64 Chunk = 1024 * 1024;
        if (!file_->seek(0))
            throw EStreamError(QString("Stream read error. %1").arg(file_->errorString()));
        const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(Chunk);
        for (qint64 left = size_; left > 0;) {
            const qint64 got = file_->read(chunk.get(), std::min(Chunk, left));
            if (got <= 0)
                throw EStreamError(QString("Stream read error. %1").arg(file_->errorString()));
            if (stream->write(chunk.get(), got) != got)
                throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
            left -= got;
        }
        file_.reset();
        size_ = 0;
        return;
    }
    while (!pieces_.empty()) {
        const QByteArray& piece = pieces_.front();
        if (stream->write(piece) != piece.size())
            throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
        size_ -= piece.size();
        pieces_.pop_front();
    }
}

namespace {

// A line feed inside a value: raw, a reader takes it for white space. A
// carriage return before it stays as it is, which readers skip.
constexpr char RtfLineBreak[] = "\\line ";

char* PutRtfLineBreak(char* out) {
    std::memcpy(out, RtfLineBreak, sizeof RtfLineBreak - 1);
    return out + sizeof RtfLineBreak - 1;
}

// The room the escaped form of a text can take.
qsizetype RtfTextRoom(const TUtf16Text& text) {
    return text.Size() * 9;  // \\u-32768?
}

qsizetype RtfTextRoom(const TUtf8Text& text) {
    // Six bytes for a line feed, two for another escaped ASCII byte;
    // "\\u-32768?" for each UTF-16 unit of a character beyond ASCII, which
    // takes two to four bytes.
    return text.Size() * 6;
}

char* PutRtfUnit(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    out = std::to_chars(out, out + 6, static_cast<std::int16_t>(unit)).ptr;
    *out++ = '?';
    return out;
}

// One character of a text in RTF: the three specials get a backslash, a line
// feed becomes a line break, other ASCII stands, and the rest goes as its
// UTF-16 units. (A reader takes the bytes of an \\ansi document as
// Windows-1252.)
char* PutRtfCharacter(char* out, char32_t c) {
    if (c == U'\\' || c == U'{' || c == U'}') {
        *out++ = '\\';
        *out++ = static_cast<char>(c);
    } else if (c == U'\n') {
        out = PutRtfLineBreak(out);
    } else if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c > 0xFFFF) {
        out = PutRtfUnit(out, QChar::highSurrogate(c));
        out = PutRtfUnit(out, QChar::lowSurrogate(c));
    } else {
        out = PutRtfUnit(out, static_cast<char16_t>(c));
    }
    return out;
}

// A text escaped for RTF at out, which has RtfTextRoom for it; returns the end.
template <class Text>
char* PutRtfText(char* out, const Text& text) {
    const qsizetype n = text.Size();
    qsizetype i = text.template PutPlain<'\\', '{', '}', '\n'>(out);
    out += i;
    while (i < n)
        out = PutRtfCharacter(out, text.Next(i));
    return out;
}

// A data cell's shading in the row head: the column's colour as the grid's
// handler leaves it for the current record.
TColor CellShading(TCustomDBGridX& grid, TColumnX* column) {
    TColor shading = column->Color;
    if (grid.OnGetCellParams) {
        TFont font = ColumnFontX(column);
        grid.OnGetCellParams(&grid, column, font, shading, 0);
    }
    return shading;
}

char* PutBytes(char* out, const char* bytes, std::size_t size) {
    std::memcpy(out, bytes, size);
    return out + size;
}

}  // namespace

QByteArray RtfEscapeText(QStringView text) {
    const TUtf16Text in{text};
    QByteArray out(RtfTextRoom(in), Qt::Uninitialized);
    out.truncate(PutRtfText(out.data(), in) - out.constData());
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
    for (const auto& [value, number] : colorNumbers_)
        if (value == color)
            return number;
    const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
    int number = -1;
    for (std::size_t i = 0; i < ColorTable.size() && number < 0; ++i)
        if (ColorTable[i] == rgb)
            number = static_cast<int>(i);
    if (number < 0) {
        ColorTable.push_back(rgb);
        number = static_cast<int>(ColorTable.size() - 1);
    }
    colorNumbers_.emplace_back(color, number);
    return number;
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

const QByteArray& TDBGridXExportAsRTF::RtfRunPrefix(const TFont& font) {
    const QByteArray* prefix = nullptr;
    for (const auto& [f, p] : runPrefixes_)
        if (f == font) {
            prefix = &p;
            break;
        }
    if (!prefix) {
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
        runPrefixes_.emplace_back(font, std::move(run));
        prefix = &runPrefixes_.back().second;
    }
    return *prefix;
}

void TDBGridXExportAsRTF::WriteRtfRun(const TFont& font, QStringView text, TColor background) {
    WriteBytes(RtfRunPrefix(font));
    WriteLatin1("\\cb"_L1);
    WriteDecimal(RtfColorNumber(background));
    WriteBytes(" ", 1);
    WriteRtfText(text);
}

void TDBGridXExportAsRTF::WriteRtfText(QStringView text) {
    const TUtf16Text in{text};
    EndWrite(PutRtfText(BeginWrite(RtfTextRoom(in)), in));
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

// The cell's colour goes out as its background: readers paint a full
// shading pattern of it in black.
void TDBGridXExportAsRTF::WriteCellDefinition(TColor shading, int rightBoundary) {
    WriteRtfRaw("\\clcbpat"_L1);
    WriteDecimal(RtfColorNumber(shading));
    WriteRtfRaw("\\cellx"_L1);
    WriteDecimal(rightBoundary);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteBoundary(const TColumnsXList& columns, std::size_t position,
                                        int& right) {
    if (&columns == ExportedColumns && position < boundaries_.size()) {
        WriteBytes(boundaries_[position]);
        return;
    }
    right += Twips(columns[position]->Width());
    WriteRtfRaw("\\cellx"_L1);
    WriteDecimal(right);
    WriteBytes("\r\n", 2);
}

void TDBGridXExportAsRTF::WriteCell(const QByteArray& alignmentWord, int spacing, const TFont& font,
                                    QStringView text, TColor background) {
    WriteRtfRaw("\\pard\\intbl{"_L1);
    WriteBytes(alignmentWord);
    WriteRtfRaw("\\sb"_L1);
    WriteDecimal(spacing);
    WriteRtfRaw("\\sa"_L1);
    WriteDecimal(spacing);
    WriteRtfRun(font, text, background);
    WriteRtfLine("\\cell}"_L1);
}

void TDBGridXExportAsRTF::EmitEpilogue() {
    WriteRtfRaw("}"_L1);
    epilogueWritten_ = true;
}

const QByteArray& TDBGridXExportAsRTF::ColumnDefinition(std::size_t position, TColor shading) {
    TColumnPieces& pieces = columnPieces_[position];
    if (!pieces.haveDefinition || pieces.shading != shading) {
        pieces.definition =
            "\\clbrdrl\\brdrs\\brdrcf0\r\n\\clbrdrt\\brdrs\\brdrcf0\r\n"
            "\\clbrdrb\\brdrs\\brdrcf0\r\n\\clbrdrr\\brdrs\\brdrcf0\r\n"
            "\\clcbpat"_ba +
            QByteArray::number(RtfColorNumber(shading)) + boundaries_[position];
        pieces.shading = shading;
        pieces.haveDefinition = true;
    }
    return pieces.definition;
}

const QByteArray& TDBGridXExportAsRTF::CellHead(std::size_t position, TAlignment alignment,
                                                const TFont& font, TColor background) {
    TColumnPieces& pieces = columnPieces_[position];
    const int spacing = FlatSpacing();
    if (!pieces.haveHead || pieces.alignment != alignment || pieces.spacing != spacing ||
        pieces.background != background || !(pieces.font == font)) {
        // The same words, and the same order of entering the tables, as WriteCell.
        QByteArray head = "\\pard\\intbl{"_ba + RtfAlignmentWord(alignment) + "\\sb"_ba +
                          QByteArray::number(spacing) + "\\sa"_ba + QByteArray::number(spacing);
        head += RtfRunPrefix(font);
        head += "\\cb"_ba + QByteArray::number(RtfColorNumber(background)) + " "_ba;
        pieces.head = std::move(head);
        pieces.alignment = alignment;
        pieces.spacing = spacing;
        pieces.font = font;
        pieces.background = background;
        pieces.haveHead = true;
    }
    return pieces.head;
}

void TDBGridXExportAsRTF::EmitDataRow(const TColumnsXList& columns) {
    rowUsesPieces_ = &columns == ExportedColumns && columnPieces_.size() == columns.size();
    if (rowUsesPieces_) {
        if (directPossible_ && !direct_)
            StartDirectBody();
        bool same = haveRowHead_;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const TColor shading = CellShading(*SourceGrid, columns[i]);
            if (rowShadings_[i] != shading) {
                rowShadings_[i] = shading;
                same = false;
            }
        }
        if (!same) {
            rowHead_ = "\\trowd\\trgaph40\r\n"_ba;
            for (std::size_t i = 0; i < columns.size(); ++i)
                rowHead_ += ColumnDefinition(i, rowShadings_[i]);
            rowHead_ += "{\\trrh0\r\n"_ba;
            haveRowHead_ = true;
        }
        WriteBytes(rowHead_);
        cellPosition_ = 0;
        TDBGridXExport::EmitDataRow(columns);
        rowUsesPieces_ = false;
        WriteLatin1("\\pard\\intbl\\row}\r\n"_L1);
        return;
    }
    WriteRowHeadStart();
    int right = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteRtfCellBorders(true, true, true, true);
        WriteRtfRaw("\\clcbpat"_L1);
        WriteDecimal(RtfColorNumber(CellShading(*SourceGrid, columns[i])));
        WriteBoundary(columns, i, right);
    }
    WriteRtfLine("{\\trrh0"_L1);
    TDBGridXExport::EmitDataRow(columns);
    WriteRtfLine("\\pard\\intbl\\row}"_L1);
}

template <class Text>
void TDBGridXExportAsRTF::WriteDataCell(TColumnX* column, const TColCellParamsX& cellParams,
                                        const Text& text) {
    const TFont& font = cellParams.Font ? *cellParams.Font : ColumnFontX(column);
    if (!rowUsesPieces_ || cellPosition_ >= columnPieces_.size()) {
        WriteCell(RtfAlignmentWord(cellParams.Alignment), FlatSpacing(), font, text.Utf16(),
                  cellParams.Background);
        return;
    }
    const QByteArray& head =
        CellHead(cellPosition_++, cellParams.Alignment, font, cellParams.Background);
    // One reservation for the whole cell.
    static constexpr char tail[] = "\\cell}\r\n";
    char* out = BeginWrite(head.size() + RtfTextRoom(text) + sizeof tail - 1);
    out = PutBytes(out, head.constData(), head.size());
    out = PutRtfText(out, text);
    EndWrite(PutBytes(out, tail, sizeof tail - 1));
}

void TDBGridXExportAsRTF::EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) {
    WriteDataCell(column, cellParams, TUtf16Text{cellParams.Text});
}

bool TDBGridXExportAsRTF::WritesCellsAsUtf8() const {
    return true;
}

void TDBGridXExportAsRTF::EmitDataCellUtf8(TColumnX* column, const TColCellParamsX& cellParams,
                                           std::string_view text) {
    WriteDataCell(column, cellParams, TUtf8Text{text});
}

void TDBGridXExportAsRTF::EmitPrologue() {
    // The head comes after the walk; the run's cell boundaries are known now.
    boundaries_.clear();
    int right = 0;
    for (TColumnX* column : *ExportedColumns) {
        right += Twips(column->Width());
        boundaries_.push_back("\\cellx"_ba + QByteArray::number(right) + "\r\n"_ba);
    }
    columnPieces_.assign(ExportedColumns->size(), TColumnPieces());
    rowShadings_.assign(ExportedColumns->size(), clNone);
    rowHead_.clear();
    haveRowHead_ = false;
}

void TDBGridXExportAsRTF::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    WriteRowHeadStart();
    int right = 0;
    TFooterCellParamsX params;
    for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
        GetFooterCellParams(columns[j], footerRow, j, params);
        WriteRtfCellBorders(true, true, true, true);
        WriteRtfRaw("\\clcbpat"_L1);
        WriteDecimal(RtfColorNumber(params.Background));
        WriteBoundary(columns, j, right);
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

void TDBGridXExportAsRTF::WriteHead(const std::vector<TColor>& colors,
                                    const std::vector<QString>& fonts) {
    WriteRtfLine("{\\rtf0\\ansi"_L1);
    WriteRtfRaw("{\\colortbl"_L1);
    for (TColor rgb : colors)
        WriteRtfRaw("\\red"_ba + QByteArray::number(GetRValue(rgb)) + "\\green"_ba +
                    QByteArray::number(GetGValue(rgb)) + "\\blue"_ba +
                    QByteArray::number(GetBValue(rgb)) + ";"_ba);
    WriteRtfLine("}"_L1);
    WriteRtfRaw("{\\fonttbl"_L1);
    for (std::size_t n = 0; n < fonts.size(); ++n)
        WriteRtfRaw("\\f"_ba + QByteArray::number(static_cast<qulonglong>(n)) + "\\fnil "_ba +
                    RtfEscapeText(fonts[n]) + ";"_ba);
    WriteRtfLine("}"_L1);
}

bool TDBGridXExportAsRTF::CanCutBack(QIODevice* stream) {
    if (!stream || !stream->isOpen() || stream->isSequential() || stream->isTextModeEnabled() ||
        stream->pos() != stream->size())
        return false;
    if (qobject_cast<QBuffer*>(stream) || dynamic_cast<TClipboardBlock*>(stream))
        return true;
    const QFile* file = qobject_cast<QFile*>(stream);
    return file && file->isReadable();
}

void TDBGridXExportAsRTF::CutBackTarget(qint64 position) {
    if (auto* buffer = qobject_cast<QBuffer*>(target_)) {
        buffer->buffer().truncate(position);
        buffer->seek(position);
        return;
    }
    if (auto* block = dynamic_cast<TClipboardBlock*>(target_)) {
        block->Truncate(position);
        if (block->size() != position || !block->seek(position))
            throw EStreamError(QString("Stream write error. %1").arg(block->errorString()));
        return;
    }
    auto* file = qobject_cast<QFile*>(target_);
    if (!file || !file->flush() || !file->resize(position) || !file->seek(position))
        throw EStreamError(QString("Stream write error. %1").arg(target_->errorString()));
}

void TDBGridXExportAsRTF::PredictTables(std::vector<TColor>& colors, std::vector<QString>& fonts) {
    // The lookups of one data row of the run's list and of the footer rows,
    // in the order the walk makes them, on the tables as they stand; the
    // tables are put back afterwards.
    const std::vector<TColor> savedColors = ColorTable;
    const std::vector<QString> savedFonts = FontTable;
    const auto savedNumbers = colorNumbers_;
    const auto savedPrefixes = runPrefixes_;
    const TColumnsXList& columns = *ExportedColumns;
    for (TColumnX* column : columns)
        RtfColorNumber(column->Color);
    for (TColumnX* column : columns) {
        RtfRunPrefix(ColumnFontX(column));
        RtfColorNumber(column->Color);
    }
    static const TColumnFooterX noFooter;
    for (int r = 0; r < SourceGrid->FooterRowCount(); ++r) {
        for (int pass = 0; pass < 2; ++pass) {
            for (TColumnX* column : columns) {
                const TColumnFooterX* footer = SourceGrid->ColumnFooter(column, r);
                if (!footer)
                    footer = &noFooter;
                if (pass == 1)
                    RtfRunPrefix(FooterFontX(column, footer));
                RtfColorNumber(FooterColorX(column, footer));
            }
        }
    }
    colors = ColorTable;
    fonts = FontTable;
    ColorTable = savedColors;
    FontTable = savedFonts;
    colorNumbers_ = savedNumbers;
    runPrefixes_ = savedPrefixes;
}

void TDBGridXExportAsRTF::StartDirectBody() {
    directPossible_ = false;
    // A handler could give any cell a colour or font no one can foresee.
    if (SourceGrid->OnGetCellParams || SourceGrid->OnGetFooterParams)
        return;
    for (TColumnX* column : *ExportedColumns)
        if (column->OnGetCellParams)
            return;
    PredictTables(headColors_, headFonts_);
    SetTargetStream(target_);  // what the walk wrote so far stays in BodyBuffer
    WriteHead(headColors_, headFonts_);
    FlushOutput();
    bodyStart_ = target_->pos();
    direct_ = true;
    BodyBuffer->MoveTo(target_);
}

void TDBGridXExportAsRTF::RewriteHead() {
    // The body in the target is what the buffered walk would have written;
    // only the head differs. It moves behind the head of the real tables.
    TRtfBodyBuffer body;
    constexpr qint64 Chunk = 1024 * 1024;
    if (auto* buffer = qobject_cast<QBuffer*>(target_)) {
        const QByteArray& bytes = buffer->data();
        for (qint64 at = bodyStart_; at < bytes.size(); at += Chunk)
            body.write(bytes.constData() + at, std::min(Chunk, bytes.size() - at));
    } else {
        CopyDeviceTail(target_, bodyStart_, &body);
    }
    CutBackTarget(targetStart_);
    WriteHead(ColorTable, FontTable);
    FlushOutput();
    body.MoveTo(target_);
}

void TDBGridXExportAsRTF::WriteSelection(QIODevice* stream, bool wholeGrid) {
    struct TRunState {
        TDBGridXExportAsRTF* self;
        ~TRunState() {
            self->BodyBuffer.reset();
            std::vector<TColor>().swap(self->ColorTable);
            std::vector<QString>().swap(self->FontTable);
            decltype(self->colorNumbers_)().swap(self->colorNumbers_);
            decltype(self->runPrefixes_)().swap(self->runPrefixes_);
            decltype(self->boundaries_)().swap(self->boundaries_);
            decltype(self->columnPieces_)().swap(self->columnPieces_);
            decltype(self->rowShadings_)().swap(self->rowShadings_);
            decltype(self->headColors_)().swap(self->headColors_);
            decltype(self->headFonts_)().swap(self->headFonts_);
            self->rowHead_ = QByteArray();
            self->haveRowHead_ = false;
            self->rowUsesPieces_ = false;
            self->directPossible_ = false;
            self->direct_ = false;
            self->target_ = nullptr;
        }
    } runState{this};

    BodyBuffer = std::make_unique<TRtfBodyBuffer>();
    ColorTable.clear();
    FontTable.clear();
    colorNumbers_.clear();
    runPrefixes_.clear();
    boundaries_.clear();
    columnPieces_.clear();
    RtfColorNumber(clBlack);
    RtfColorNumber(clWhite);
    RtfColorNumber(clBtnFace);
    epilogueWritten_ = false;
    dpi_ = SourceGrid->logicalDpiX() > 0 ? SourceGrid->logicalDpiX() : 96;
    target_ = stream;
    directPossible_ = CanCutBack(stream);
    direct_ = false;
    targetStart_ = directPossible_ ? stream->pos() : 0;

    try {
        TDBGridXExport::WriteSelection(BodyBuffer.get(), wholeGrid);
    } catch (...) {
        // Nothing reaches the target: the head and body are written only
        // after a complete walk, and a body written straight into it is cut
        // off again.
        TargetStream = stream;
        if (direct_) {
            try {
                CutBackTarget(targetStart_);
            } catch (...) {
            }
        }
        throw;
    }
    if (direct_) {
        if (ColorTable != headColors_ || FontTable != headFonts_) {
            try {
                RewriteHead();
            } catch (...) {
                try {
                    CutBackTarget(targetStart_);
                } catch (...) {
                }
                throw;
            }
        }
        return;
    }
    SetTargetStream(stream);
    WriteHead(ColorTable, FontTable);
    FlushOutput();
    BodyBuffer->MoveTo(stream);
    if (!epilogueWritten_)
        WriteRtfRaw("}"_L1);  // nothing was walked: the document still closes
    FlushOutput();
}
