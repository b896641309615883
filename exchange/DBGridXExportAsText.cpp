#include "exchange/DBGridXExportAsText.h"

#include <cstdint>
#include <cstring>

QChar CsvSeparator = u';';

void TDBGridXExportAsText::WriteSelection(QIODevice* stream, bool wholeGrid) {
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

TDBGridXExportAsCSV::TDBGridXExportAsCSV() : FieldDelimiter(CsvSeparator) {}

void TDBGridXExportAsCSV::WriteDelimiter() {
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

void TDBGridXExportAsCSV::WriteQuoted(QStringView value) {
    // One pass: each unit is encoded and a quote written twice. Quotes are
    // looked for in characters, so no part of a multi-byte character is ever
    // taken for one. A doubled quote (2 bytes) takes less room than the 3
    // bytes any unit may need.
    const qsizetype n = value.size();
    char* out = BeginWrite(3 * n + 2);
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
        i += units - 1;
    }
    *out++ = '"';
    EndWrite(out);
}

namespace {

// Writes value between double quotes at out, each quote inside it doubled;
// out has room for 2 bytes per byte of value and 2 more. Returns the end.
// In UTF-8 a quote byte is always a quote: no other character's bytes
// include 0x22.
char* QuoteUtf8(std::string_view value, char* out) {
    const char* in = value.data();
    const char* const end = in + value.size();
    *out++ = '"';
    if (!std::memchr(in, '"', value.size())) {
        // The common case: nothing to double.
        std::memcpy(out, in, value.size());
        out += value.size();
        *out++ = '"';
        return out;
    }
    while (in != end) {
        // Eight bytes at a time while none of them is a quote.
        if (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            const std::uint64_t x = word ^ 0x2222222222222222u;
            if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
                std::memcpy(out, in, 8);
                out += 8;
                in += 8;
                continue;
            }
        }
        const char c = *in++;
        *out++ = c;
        if (c == '"')
            *out++ = '"';
    }
    *out++ = '"';
    return out;
}

}  // namespace

void TDBGridXExportAsCSV::WriteQuotedUtf8(std::string_view value) {
    EndWrite(QuoteUtf8(value, BeginWrite(2 * static_cast<qsizetype>(value.size()) + 2)));
}

void TDBGridXExportAsCSV::EmitTitleRow(const TColumnsXList& columns) {
    EmitRowSeparator();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteQuoted(columns[i]->Title.Caption());
        if (i + 1 < columns.size())
            WriteDelimiter();
    }
}

void TDBGridXExportAsCSV::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& cellParams) {
    EmitCellSeparator();
    WriteQuoted(cellParams.Text);
}

void TDBGridXExportAsCSV::EmitDataCellUtf8(TColumnX* /*column*/,
                                           const TColCellParamsX& /*cellParams*/,
                                           std::string_view text) {
    const char16_t delimiter = FieldDelimiter.unicode();
    if (AtFirstCell || delimiter >= 0x80) {
        EmitCellSeparator();
        WriteQuotedUtf8(text);
        return;
    }
    // The delimiter and the value in one piece of the output.
    char* out = BeginWrite(2 * static_cast<qsizetype>(text.size()) + 3);
    *out++ = static_cast<char>(delimiter);
    EndWrite(QuoteUtf8(text, out));
}

void TDBGridXExportAsCSV::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                         const TFont& /*font*/, TColor /*background*/,
                                         TAlignment /*alignment*/, const QString& text) {
    EmitCellSeparator();
    WriteQuoted(text);
}
