#include "exchange/DBGridXExportAsXLS.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <memory>

#include "exchange/PlainAscii.h"
#include "platform/db/TField.h"

namespace {

constexpr std::uint16_t RecBOF = 0x0809;
constexpr std::uint16_t RecCODEPAGE = 0x0042;
constexpr std::uint16_t Windows1252 = 1252;
constexpr std::uint16_t RecLABEL = 0x0204;
constexpr std::uint16_t RecNUMBER = 0x0203;
constexpr std::uint16_t RecRK = 0x027E;
constexpr std::uint16_t RecBLANK = 0x0201;
constexpr std::uint16_t RecEOF = 0x000A;
constexpr std::uint16_t BlankFormat = 0x0017;

void PutU16(char* at, std::uint16_t v) {
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}

void PutU32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Characters of the range 0x80 to 0x9F of Windows-1252 (0: not used).
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCp1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

namespace {

// Encodes at most maxBytes characters; returns the end.
char* PutWindows1252(char* out, QStringView text, qsizetype maxBytes) {
    const char16_t* u = text.utf16();
    const qsizetype n = std::min(text.size(), maxBytes);
    qsizetype i = 0;
    // Most labels are ASCII throughout.
    while (i < n && u[i] < 0x80)
        *out++ = static_cast<char>(u[i++]);
    if (i == n)
        return out;
    char* const end = out + (maxBytes - i);
    for (; i < text.size() && out < end; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;  // one character beyond the basic plane: one "?"
        *out++ = ToCp1252(c.unicode());
    }
    return out;
}

// The same for a text as UTF-8.
char* PutWindows1252(char* out, std::string_view text, qsizetype maxBytes) {
    const char* s = text.data();
    const qsizetype n = static_cast<qsizetype>(text.size());
    char* const end = out + maxBytes;
    // Most labels are ASCII throughout: copied as they stand (a 0 byte just
    // ends the quick copy).
    qsizetype i = PutPlainAsciiUtf8<'\0', '\0', '\0', '\0'>(out, s, std::min(n, maxBytes));
    out += i;
    while (i < n && out < end) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            *out++ = s[i++];
            continue;
        }
        const char32_t code = NextUtf8Character(s, n, i);
        *out++ = code > 0xFFFF ? '?' : ToCp1252(static_cast<char16_t>(code));
    }
    return out;
}

// The first 10 bytes of a cell record: its type and length, the cell's
// row and column and the format index.
void PutCellHead(char* at, std::uint16_t record, std::uint16_t length, std::uint16_t row,
                 std::uint16_t column, std::uint16_t format) {
    PutU16(at, record);
    PutU16(at + 2, length);
    PutU16(at + 4, row);
    PutU16(at + 6, column);
    PutU16(at + 8, format);
}

// The cell records, each at out with room enough (18 bytes, a label 12
// more than its room); each returns the end.
char* PutNumber(char* out, std::uint16_t row, std::uint16_t column, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutCellHead(out, RecNUMBER, 14, row, column, 0);
    PutU32(out + 10, static_cast<std::uint32_t>(bits));
    PutU32(out + 14, static_cast<std::uint32_t>(bits >> 32));
    return out + 18;
}

// An integer outside what RK holds becomes a NUMBER.
char* PutInteger(char* out, std::uint16_t row, std::uint16_t column, std::int64_t value) {
    if (value < TDBGridXExportAsXLS::RkMin || value > TDBGridXExportAsXLS::RkMax)
        return PutNumber(out, row, column, static_cast<double>(value));
    PutCellHead(out, RecRK, 10, row, column, 0);
    // Bit 1: an integer; bit 0 clear: not divided by 100.
    PutU32(out + 10, (static_cast<std::uint32_t>(value) << 2) | 2u);
    return out + 14;
}

char* PutBlank(char* out, std::uint16_t row, std::uint16_t column) {
    PutCellHead(out, RecBLANK, 6, row, column, BlankFormat);
    return out + 10;
}

// A label of at most room bytes of text; high is set when one of them is
// above 127.
template <class Text>
char* PutLabel(char* out, std::uint16_t row, std::uint16_t column, const Text& text, qsizetype room,
               bool& high) {
    char* const end = PutWindows1252(out + 12, text, room);
    const auto n = static_cast<std::uint16_t>(end - out - 12);
    PutCellHead(out, RecLABEL, n + 8, row, column, 0);
    PutU16(out + 10, n);
    high = std::any_of(out + 12, end, [](char c) { return static_cast<unsigned char>(c) > 127; });
    return end;
}

// The room a label's text takes.
qsizetype LabelRoom(qsizetype size) {
    return std::min<qsizetype>(size, TDBGridXExportAsXLS::MaxLabelBytes);
}

}  // namespace

void TDBGridXExportAsXLS::WriteSelection(QIODevice* stream, bool wholeGrid) {
    CellRow = 0;
    CellColumn = 0;
    sheetFull_ = false;
    overflowCells_ = 0;
    codePageWritten_ = false;
    kinds_.clear();
    struct TRunEnd {
        std::vector<TColumnKind>& kinds;
        ~TRunEnd() { std::vector<TColumnKind>().swap(kinds); }
    } runEnd{kinds_};
    if (CanInsertLater(stream)) {
        TDBGridXExport::WriteSelection(stream, wholeGrid);
        return;
    }
    // The sheet is made in a file of its own and handed on when done; what
    // was written before an error is handed on as well.
    QTemporaryFile sheet;
    if (!sheet.open())
        throw EStreamError(QString("Cannot create a temporary file: %1").arg(sheet.errorString()));
    try {
        TDBGridXExport::WriteSelection(&sheet, wholeGrid);
    } catch (...) {
        TargetStream = stream;
        try {
            CopyDeviceTail(&sheet, 0, stream);
        } catch (...) {
        }
        throw;
    }
    TargetStream = stream;
    CopyDeviceTail(&sheet, 0, stream);
}

namespace {

// A file written through a handle that cannot read, which a handle of
// its own can still read and rewrite.
QFile* RegularFile(QIODevice* stream) {
    auto* file = qobject_cast<QFile*>(stream);
    return file && !file->fileName().isEmpty() && QFileInfo(file->fileName()).isFile() ? file
                                                                                       : nullptr;
}

// Puts bytes into a device at a position, the bytes from there to the end
// moved back, the last ones first so that none is overwritten before it
// has moved.
void InsertInto(QIODevice* device, qint64 at, qint64 end, const char* bytes, qint64 size) {
    constexpr qint64 Chunk = 1024 * 1024;
    const std::unique_ptr<char[]> chunk = std::make_unique<char[]>(std::min(Chunk, end - at + 1));
    for (qint64 from = end; from > at;) {
        const qint64 n = std::min(Chunk, from - at);
        from -= n;
        if (!device->seek(from) || device->read(chunk.get(), n) != n)
            throw EStreamError(QString("Stream read error. %1").arg(device->errorString()));
        if (!device->seek(from + size) || device->write(chunk.get(), n) != n)
            throw EStreamError(QString("Stream write error. %1").arg(device->errorString()));
    }
    if (!device->seek(at) || device->write(bytes, size) != size)
        throw EStreamError(QString("Stream write error. %1").arg(device->errorString()));
}

}  // namespace

bool TDBGridXExportAsXLS::CanInsertLater(QIODevice* stream) {
    if (!stream || !stream->isOpen() || stream->isSequential() || stream->isTextModeEnabled() ||
        stream->pos() != stream->size())
        return false;
    return qobject_cast<QBuffer*>(stream) || stream->isReadable() || RegularFile(stream);
}

void TDBGridXExportAsXLS::InsertCodePage() {
    FlushOutput();
    QIODevice* stream = TargetStream;
    char record[6];
    PutU16(record, RecCODEPAGE);
    PutU16(record + 2, 2);
    PutU16(record + 4, Windows1252);
    const qint64 end = stream->pos();
    if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->buffer().insert(bofEnd_, record, sizeof record);
    } else if (stream->isReadable()) {
        InsertInto(stream, bofEnd_, end, record, sizeof record);
    } else {
        QFile* file = RegularFile(stream);
        QFile same(file->fileName());
        if (!file->flush())
            throw EStreamError(QString("Stream write error. %1").arg(file->errorString()));
        if (!same.open(QIODevice::ReadWrite))
            throw EStreamError(QString("Stream write error. %1").arg(same.errorString()));
        InsertInto(&same, bofEnd_, end, record, sizeof record);
        if (!same.flush())
            throw EStreamError(QString("Stream write error. %1").arg(same.errorString()));
    }
    if (!stream->seek(end + qint64(sizeof record)))
        throw EStreamError(QString("Stream write error. %1").arg(stream->errorString()));
    codePageWritten_ = true;
}

bool TDBGridXExportAsXLS::CellFits() {
    if (!sheetFull_)
        return true;
    ++overflowCells_;
    return false;
}

void TDBGridXExportAsXLS::AdvanceCellPosition() {
    if (CellColumn + 1 == static_cast<int>(ExportedColumns->size())) {
        if (CellRow == 0xFFFF)
            sheetFull_ = true;  // a further cell would have no row to go to
        else
            ++CellRow;
        CellColumn = 0;
    } else {
        ++CellColumn;
    }
}

void TDBGridXExportAsXLS::WriteLabelRecord(const QString& text) {
    WriteLabel(QStringView(text));
}

void TDBGridXExportAsXLS::WriteLabelRecord(std::string_view text) {
    WriteLabel(text);
}

template <class Text>
void TDBGridXExportAsXLS::WriteLabel(const Text& text) {
    if (!CellFits())
        return;
    // One byte per character at most: encoded in place.
    const qsizetype room = LabelRoom(static_cast<qsizetype>(text.size()));
    bool high = false;
    EndWrite(PutLabel(BeginWrite(12 + room), CellRow, CellColumn, text, room, high));
    if (!codePageWritten_ && high)
        InsertCodePage();
    AdvanceCellPosition();
}

void TDBGridXExportAsXLS::WriteNumberRecord(double value) {
    if (!CellFits())
        return;
    EndWrite(PutNumber(BeginWrite(18), CellRow, CellColumn, value));
    AdvanceCellPosition();
}

void TDBGridXExportAsXLS::WriteRkRecord(std::int64_t value) {
    if (!CellFits())
        return;
    EndWrite(PutInteger(BeginWrite(18), CellRow, CellColumn, value));
    AdvanceCellPosition();
}

void TDBGridXExportAsXLS::WriteBlankRecord() {
    if (!CellFits())
        return;
    EndWrite(PutBlank(BeginWrite(10), CellRow, CellColumn));
    AdvanceCellPosition();
}

void TDBGridXExportAsXLS::EmitPrologue() {
    char bof[12] = {};
    PutU16(bof, RecBOF);
    PutU16(bof + 2, 8);
    PutU16(bof + 6, 0x0010);  // a worksheet; version, build and year stay 0
    WriteBytes(bof, sizeof bof);
    FlushOutput();
    bofEnd_ = TargetStream->pos();
    // The run's columns and whether any cell hook can see a cell's
    // parameters, fixed from here to the end of the run.
    kinds_.clear();
    runHasCellHooks_ = bool(SourceGrid->OnGetCellParams);
    if (ExportedColumns)
        for (TColumnX* column : *ExportedColumns) {
            kinds_.push_back(KindOf(column));
            runHasCellHooks_ = runHasCellHooks_ || bool(column->OnGetCellParams);
        }
}

void TDBGridXExportAsXLS::EmitEpilogue() {
    if (overflowCells_ > 0) {
        // The rows written stay without EOF; the user learns what would fit.
        const qint64 columns = static_cast<qint64>(ExportedColumns->size());
        const qint64 needed = 65536 + (overflowCells_ + columns - 1) / columns;
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        throw Exception(QString("A worksheet holds at most %1 rows, and this selection needs %2 "
                                "(titles and footers included). Save it as CSV, or save a "
                                "smaller selection.")
                            .arg(english.toString(65536), english.toString(needed)));
    }
    char eof[4] = {};
    PutU16(eof, RecEOF);
    WriteBytes(eof, sizeof eof);
}

void TDBGridXExportAsXLS::EmitTitleRow(const TColumnsXList& columns) {
    for (TColumnX* column : columns)
        WriteLabelRecord(column->Title.Caption());
}

TDBGridXExportAsXLS::TColumnKind TDBGridXExportAsXLS::KindOf(TColumnX* column) {
    TField* field = column->Field();
    if (!field)
        return {column, nullptr, ckBlank};
    // A column that maps stored keys to shown texts: the text is the value.
    if (!column->KeyList.isEmpty() && !column->PickList.isEmpty() && !column->ImageList &&
        !column->Checkboxes && !field->IsLookup())
        return {column, field, ckMappedText};
    const TFieldTypeTraits& type = TypeTraits(field->DataType());
    if (type.integer && field->DataType() != ftLargeint)
        return {column, field, ckInteger};
    if (type.numeric && !type.integer)
        return {column, field, ckFloat};
    // Text, booleans, dates, large integers, memos, bytes: what the grid shows.
    return {column, field, ckShownText};
}

bool TDBGridXExportAsXLS::CellTextNeeded(TColumnX* column) {
    const TCellKind kind = KindOf(column).kind;
    return kind == ckMappedText || kind == ckShownText;
}

void TDBGridXExportAsXLS::EmitDataRow(const TColumnsXList& columns) {
    if (sheetFull_) {
        // Rows beyond the sheet are only counted, their cells never worked out.
        overflowCells_ += static_cast<qint64>(columns.size());
        return;
    }
    if (runHasCellHooks_ || &columns != ExportedColumns || kinds_.size() != columns.size() ||
        CellColumn != 0) {
        TDBGridXExport::EmitDataRow(columns);
        return;
    }
    for (const TColumnKind& k : kinds_) {
        // The display text is worked out for the same cells as on the way
        // through the cell parameters.
        cellBytes_.Clear();
        if (k.kind == ckMappedText || k.kind == ckShownText)
            ColumnDisplayTextUtf8(*SourceGrid, k.column, k.field, cellBytes_);
        WriteCell(k, cellBytes_.View());
    }
}

void TDBGridXExportAsXLS::EmitDataCell(TColumnX* column, const TColCellParamsX& cellParams) {
    // The sheet column is the column's place in the run's list.
    if (!ExportedColumns || kinds_.size() != ExportedColumns->size()) {
        kinds_.clear();
        if (ExportedColumns)
            for (TColumnX* c : *ExportedColumns)
                kinds_.push_back(KindOf(c));
    }
    WriteCell(CellColumn < kinds_.size() && kinds_[CellColumn].column == column ? kinds_[CellColumn]
                                                                                : KindOf(column),
              cellParams.Text);
}

template <class Text>
void TDBGridXExportAsXLS::WriteCell(const TColumnKind& k, const Text& text) {
    switch (k.kind) {
        case ckBlank:
            WriteBlankRecord();
            return;
        case ckMappedText:
            WriteLabelRecord(text);
            return;
        case ckInteger: {
            std::int64_t value;
            if (k.field->ReadLargeInt(value))
                WriteRkRecord(value);
            else
                WriteBlankRecord();
            return;
        }
        case ckFloat: {
            double value;
            if (k.field->ReadFloat(value))
                WriteNumberRecord(value);
            else
                WriteBlankRecord();
            return;
        }
        case ckShownText:
            if (k.field->IsNull())
                WriteBlankRecord();
            else
                WriteLabelRecord(text);
            return;
    }
}

void TDBGridXExportAsXLS::EmitFooterCell(int position, int footerRow, TColumnX* column,
                                         const TFont& /*font*/, TColor /*background*/,
                                         TAlignment /*alignment*/, const QString& text) {
    const TColumnFooterX* footer = SourceGrid->ColumnFooter(column, footerRow);
    if (footer && (footer->ValueType == fvtSum || footer->ValueType == fvtCount))
        WriteNumberRecord(static_cast<double>(
            static_cast<long double>(FooterTotal(footerRow, position)) / 10000.0L));
    else
        WriteLabelRecord(text);
}

bool TDBGridXExportAsXLS::MakesRowsInPieces() const {
    return !RunHasCellHooks() && !sheetFull_ && CellColumn == 0 && ExportedColumns &&
           kinds_.size() == ExportedColumns->size();
}

void TDBGridXExportAsXLS::BeginRowPieces(std::int64_t /*rows*/) {
    piecesFirstRow_ = CellRow;
}

void TDBGridXExportAsXLS::MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const {
    const std::int64_t sheetRow = piecesFirstRow_ + index;
    if (sheetRow > 0xFFFF)
        return;  // beyond the sheet: counted at the end
    const auto row = static_cast<std::uint16_t>(sheetRow);
    TUtf8Buffer& out = piece.bytes;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        const TColumnKind& k = kinds_[i];
        const auto column = static_cast<std::uint16_t>(i);
        std::int64_t integer;
        double value;
        switch (k.kind) {
            case ckBlank:
                out.Commit(PutBlank(out.Reserve(10), row, column));
                continue;
            case ckInteger:
                out.Commit(k.field->ReadLargeIntAt(record, integer)
                               ? PutInteger(out.Reserve(18), row, column, integer)
                               : PutBlank(out.Reserve(10), row, column));
                continue;
            case ckFloat:
                out.Commit(k.field->ReadFloatAt(record, value)
                               ? PutNumber(out.Reserve(18), row, column, value)
                               : PutBlank(out.Reserve(10), row, column));
                continue;
            case ckShownText:
                if (k.field->IsNullAt(record)) {
                    out.Commit(PutBlank(out.Reserve(10), row, column));
                    continue;
                }
                break;
            case ckMappedText:
                break;
        }
        piece.text.Clear();
        CellTextAt(i, record, piece.text);
        const std::string_view text = piece.text.View();
        const qsizetype room = LabelRoom(static_cast<qsizetype>(text.size()));
        bool high = false;
        out.Commit(PutLabel(out.Reserve(12 + room), row, column, text, room, high));
        piece.mark = piece.mark || high;
    }
}

void TDBGridXExportAsXLS::RowPieceWritten(const TRowPiece& piece) {
    if (piece.mark && !codePageWritten_)
        InsertCodePage();
}

void TDBGridXExportAsXLS::EndRowPieces(std::int64_t rows) {
    if (rows == 0)
        return;
    // Where row by row would have left the position: past the last row, or
    // on the sheet's last row with the rows beyond it counted.
    const std::int64_t lastRow = piecesFirstRow_ + rows - 1;
    if (lastRow >= 0xFFFF) {
        sheetFull_ = true;
        CellRow = 0xFFFF;
        overflowCells_ += (lastRow - 0xFFFF) * static_cast<qint64>(kinds_.size());
    } else {
        CellRow = static_cast<std::uint16_t>(lastRow + 1);
    }
}
