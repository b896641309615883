/*
 * Writes grid rows as tab-separated text or as CSV with every value in double quotes, all in
 * UTF-8. Separators go before a row or cell rather than after it, so two flags, AtFirstRow and
 * AtFirstCell, decide whether one is due. Data rows take one of two paths: cell by cell through
 * the Emit methods, or whole through MakeDataRow, which is const and leaves the flags alone.
 * BeginRowPieces and EndRowPieces carry the flag state into and out of that second path, so both
 * must bracket it.
 */
#include "exchange/DBGridXExportAsText.h"

#include <cstdint>
#include <cstring>

#include "exchange/PlainAscii.h"

QChar CsvSeparator = u';';

void TDBGridXExportAsText::WriteSelection(QIODevice* stream, bool wholeGrid) {
    // Reset before the base class starts the run; otherwise a second run with the same object
    // would open with a stray CR LF.
    AtFirstRow = true;
    TDBGridXExport::WriteSelection(stream, wholeGrid);
}

void TDBGridXExportAsText::EmitRowSeparator() {
    if (AtFirstRow)
        AtFirstRow = false;
    else
        WriteBytes("\r\n", 2);
}

void TDBGridXExportAsText::EmitCellSeparator() {
    if (AtFirstCell)
        AtFirstCell = false;
    else
        WriteBytes("\t", 1);
}

// Places its tabs by index and leaves AtFirstCell alone; the data and footer rows set that flag
// themselves.
void TDBGridXExportAsText::EmitTitleRow(const TColumnsXList& columns) {
    EmitRowSeparator();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteUtf8(columns[i]->Title.Caption());
        if (i + 1 < columns.size())
            WriteBytes("\t", 1);
    }
}

void TDBGridXExportAsText::EmitDataRow(const TColumnsXList& columns) {
    EmitRowSeparator();
    // Must be set before the base method emits the cells, or the row would open with a separator.
    // The CSV class inherits this method and changes only the virtual EmitCellSeparator.
    AtFirstCell = true;
    TDBGridXExport::EmitDataRow(columns);
}

void TDBGridXExportAsText::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& cellParams) {
    EmitCellSeparator();
    WriteUtf8(cellParams.Text);
}

void TDBGridXExportAsText::EmitDataCellUtf8(TColumnX* /*column*/,
                                            const TColCellParamsX& /*cellParams*/,
                                            std::string_view text) {
    EmitCellSeparator();
    WriteBytes(text.data(), static_cast<qsizetype>(text.size()));
}

void TDBGridXExportAsText::EmitFooterRow(const TColumnsXList& columns, int footerRow) {
    EmitRowSeparator();
    AtFirstCell = true;
    TDBGridXExport::EmitFooterRow(columns, footerRow);
}

void TDBGridXExportAsText::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                          const TFont& /*font*/, TColor /*background*/,
                                          TAlignment /*alignment*/, const QString& text) {
    EmitCellSeparator();
    WriteUtf8(text);
}

// MakeDataRow takes its texts from CellTextAt and passes no TColCellParamsX around, so a run with
// cell hooks has to go cell by cell.
bool TDBGridXExportAsText::MakesRowsInPieces() const {
    return !RunHasCellHooks();
}

void TDBGridXExportAsText::BeginRowPieces(std::int64_t /*rows*/) {
    // False once a title row has been written, in which case the row with index 0 also needs its
    // CR LF.
    piecesStartRows_ = AtFirstRow;
}

// Works from the index and the value kept by BeginRowPieces, not from the row made before. Without
// a title row, index 0 gets nothing and index 1 gets CR LF.
void TDBGridXExportAsText::PutRowStart(std::int64_t index, TUtf8Buffer& out) const {
    if (index > 0 || !piecesStartRows_)
        out.Append("\r\n", 2);
}

void TDBGridXExportAsText::MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const {
    TUtf8Buffer& out = piece.bytes;
    PutRowStart(index, out);
    for (std::size_t i = 0; i < ExportedColumns->size(); ++i) {
        if (i > 0)
            out.Append("\t", 1);
        CellTextAt(i, record, out);
    }
}

// Leaves the flags as writing cell by cell would have, so that a footer row that follows is parted
// from the data. With no rows made, AtFirstRow keeps its value and the next row can still be the
// first.
void TDBGridXExportAsText::EndRowPieces(std::int64_t rows) {
    if (rows > 0)
        AtFirstRow = false;
    AtFirstCell = ExportedColumns->empty();
}

// The global is copied here, so changing it later affects only exporters created afterwards.
TDBGridXExportAsCSV::TDBGridXExportAsCSV() : FieldDelimiter(CsvSeparator) {}

void TDBGridXExportAsCSV::WriteDelimiter() {
    // A delimiter below 0x80 is one and the same byte in UTF-8; others take several, as U+00A7
    // takes two, and need encoding.
    const char16_t c = FieldDelimiter.unicode();
    if (c < 0x80) {
        const char byte = static_cast<char>(c);
        WriteBytes(&byte, 1);
    } else {
        WriteUtf8(QStringView(&FieldDelimiter, 1));
    }
}

void TDBGridXExportAsCSV::EmitCellSeparator() {
    if (AtFirstCell)
        AtFirstCell = false;
    else
        WriteDelimiter();
}

namespace {

// The room a value takes between quotes: a doubled quote (2 bytes) takes
// less than the 3 bytes any UTF-16 unit may need.
qsizetype QuotedRoom(const TUtf16Text& value) {
    return 3 * value.Size() + 2;
}

// Worst case: every byte is a quote and doubles, plus the two outer quotes. PutQuoted checks no
// bounds and relies on this room.
qsizetype QuotedRoom(const TUtf8Text& value) {
    return 2 * value.Size() + 2;
}

// Writes value between double quotes at out, each quote inside it doubled;
// returns the end. Quotes are looked for in characters, so no part of a
// multi-byte character is ever taken for one.
char* PutQuoted(char* out, const TUtf16Text& in) {
    const QStringView value = in.text;
    const qsizetype n = value.size();
    *out++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = value[i].unicode();
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            if (c == u'"')
                *out++ = '"';
            continue;
        }
        // A surrogate pair is encoded as one character.
        const qsizetype units =
            c >= 0xD800 && c < 0xDC00 && i + 1 < n && value[i + 1].isLowSurrogate() ? 2 : 1;
        out = EncodeUtf8(value.sliced(i, units), out);
        // Skips the low half of a pair: with a pair at 3 and 4, i becomes 4 here and the loop goes
        // on at 5.
        i += units - 1;
    }
    *out++ = '"';
    return out;
}

// In UTF-8 a quote byte is always a quote: no other character's bytes
// include 0x22.
char* PutQuoted(char* out, const TUtf8Text& in) {
    const std::string_view value = in.text;
    const char* from = value.data();
    const char* const end = from + value.size();
    *out++ = '"';
    if (!std::memchr(from, '"', value.size())) {
        // The common case: nothing to double.
        std::memcpy(out, from, value.size());
        out += value.size();
        *out++ = '"';
        return out;
    }
    while (from != end) {
        // Eight bytes at a time while none of them is a quote.
        if (end - from >= 8) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            // A quote byte becomes zero here, and the next test is nonzero exactly when some byte
            // of x is zero. A block holding a quote goes on byte by byte until the quote is
            // passed: with one at offset 2, three single bytes are copied before blocks resume.
            const std::uint64_t x = word ^ 0x2222222222222222u;
            if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
                std::memcpy(out, from, 8);
                out += 8;
                from += 8;
                continue;
            }
        }
        const char c = *from++;
        *out++ = c;
        if (c == '"')
            *out++ = '"';
    }
    *out++ = '"';
    return out;
}

}  // namespace

void TDBGridXExportAsCSV::WriteQuoted(QStringView value) {
    const TUtf16Text in{value};
    // BeginWrite is asked for the worst case, and EndWrite receives the end actually reached.
    EndWrite(PutQuoted(BeginWrite(QuotedRoom(in)), in));
}

void TDBGridXExportAsCSV::EmitTitleRow(const TColumnsXList& columns) {
    EmitRowSeparator();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteQuoted(columns[i]->Title.Caption());
        if (i + 1 < columns.size())
            WriteDelimiter();
    }
}

template <class Text>
void TDBGridXExportAsCSV::WriteDataCell(const Text& text) {
    const char16_t delimiter = FieldDelimiter.unicode();
    // The first cell has no delimiter, and one beyond ASCII takes more than the single extra byte
    // reserved below, so both go through EmitCellSeparator. The short path may leave AtFirstCell
    // alone, since it is already false there.
    if (AtFirstCell || delimiter >= 0x80) {
        EmitCellSeparator();
        EndWrite(PutQuoted(BeginWrite(QuotedRoom(text)), text));
        return;
    }
    // The delimiter and the value in one piece of the output.
    char* out = BeginWrite(QuotedRoom(text) + 1);
    *out++ = static_cast<char>(delimiter);
    EndWrite(PutQuoted(out, text));
}

void TDBGridXExportAsCSV::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& cellParams) {
    WriteDataCell(TUtf16Text{cellParams.Text});
}

void TDBGridXExportAsCSV::EmitDataCellUtf8(TColumnX* /*column*/,
                                           const TColCellParamsX& /*cellParams*/,
                                           std::string_view text) {
    WriteDataCell(TUtf8Text{text});
}

void TDBGridXExportAsCSV::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                         const TFont& /*font*/, TColor /*background*/,
                                         TAlignment /*alignment*/, const QString& text) {
    EmitCellSeparator();
    WriteQuoted(text);
}

void TDBGridXExportAsCSV::BeginRowPieces(std::int64_t rows) {
    TDBGridXExportAsText::BeginRowPieces(rows);
    // Encoded once per run of pieces, so that MakeDataRow only appends bytes.
    delimiterUtf8_ = QString(FieldDelimiter).toUtf8();
}

void TDBGridXExportAsCSV::MakeDataRow(int record, std::int64_t index, TRowPiece& piece) const {
    TUtf8Buffer& out = piece.bytes;
    PutRowStart(index, out);
    for (std::size_t i = 0; i < ExportedColumns->size(); ++i) {
        if (i > 0)
            out.Append(delimiterUtf8_.constData(), delimiterUtf8_.size());
        // The text goes in between the quotes at once; the rare one that
        // holds a quote is laid out again, its quotes doubled.
        out.Append("\"", 1);
        const qsizetype start = out.Size();
        CellTextAt(i, record, out);
        const std::string_view text(out.Data() + start,
                                    static_cast<std::size_t>(out.Size() - start));
        // For a"b the buffer holds "a"b at this point. The text is copied to piece.text first,
        // because the quoted form is written over the place where it stands. Cutting back to start
        // - 1 also drops the opening quote, which PutQuoted writes again, giving "a""b" with its
        // closing quote.
        if (std::memchr(text.data(), '"', text.size())) {
            piece.text.Clear();
            piece.text.Append(text);
            out.Truncate(start - 1);
            const TUtf8Text quoted{piece.text.View()};
            out.Commit(PutQuoted(out.Reserve(QuotedRoom(quoted)), quoted));
            continue;
        }
        out.Append("\"", 1);
    }
}
