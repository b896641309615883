#include "exchange/DBGridXExportAsGRIDXIF.h"

#include <QtEndian>
#include <cstring>
#include <limits>

#include "exchange/GRIDXIFFormat.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/TField.h"

namespace {
void PutInt32(char* out, std::int32_t value) {
    qToLittleEndian(value, out);
}
}  // namespace

void TDBGridXExportAsGRIDXIF::EmitPrologue() {
    const TColumnsXList& columns = *ExportedColumns;
    valueFieldsOf_ = nullptr;  // a new run: find the fields again
    char header[GRIDXIF::HeaderSize];
    std::memcpy(header, GRIDXIF::Signature, sizeof GRIDXIF::Signature);
    header[7] = static_cast<char>(GRIDXIF::Version);
    PutInt32(header + 8, static_cast<std::int32_t>(columns.size()));
    WriteBytes(header, sizeof header);
    // Visibility flag and an empty name per column.
    for (TColumnX* column : columns) {
        const char entry[2] = {column->Visible() ? '\1' : '\0', '\0'};
        WriteBytes(entry, 2);
    }
}

void TDBGridXExportAsGRIDXIF::EmitEpilogue() {
    const char end = static_cast<char>(GRIDXIF::tagEnd);
    WriteBytes(&end, 1);
}

namespace {

// Where a value is read: the dataset's current record, or a record of the
// store named by the caller (rows made in pieces).
struct TCurrentRecord {
    bool IsNull(const TField* f) const { return f->IsNull(); }
    bool ReadLargeInt(const TField* f, std::int64_t& v) const { return f->ReadLargeInt(v); }
    bool ReadFloat(const TField* f, double& v) const { return f->ReadFloat(v); }
    bool ReadDateNumber(const TField* f, double& v) const { return f->ReadDateNumber(v); }
    bool ReadStoredText(const TField* f, std::string_view& v) const { return f->ReadStoredText(v); }
    bool ReadStringUtf8(const TField* f, TUtf8Buffer& out) const { return f->ReadStringUtf8(out); }
};

struct TGivenRecord {
    int record;
    bool IsNull(const TField* f) const { return f->IsNullAt(record); }
    bool ReadLargeInt(const TField* f, std::int64_t& v) const {
        return f->ReadLargeIntAt(record, v);
    }
    bool ReadFloat(const TField* f, double& v) const { return f->ReadFloatAt(record, v); }
    bool ReadDateNumber(const TField* f, double& v) const { return f->ReadDateNumberAt(record, v); }
    bool ReadStoredText(const TField* f, std::string_view& v) const {
        return f->ReadStoredTextAt(record, v);
    }
    bool ReadStringUtf8(const TField* f, TUtf8Buffer& out) const {
        return f->ReadStringUtf8At(record, out);
    }
};

// Appends one tagged value of field (none: unassigned) to out; text holds
// a value not kept as text on its way.
template <class Reader>
void AppendValue(const TField* field, const Reader& read, TUtf8Buffer& out, TUtf8Buffer& text) {
    char buf[9];
    if (!field) {
        buf[0] = static_cast<char>(GRIDXIF::tagUnassigned);
        out.Append(buf, 1);
        return;
    }
    // Each kind reads its value together with the null test, in one look
    // at the record.
    const char null = static_cast<char>(GRIDXIF::tagNull);
    const TFieldType type = field->DataType();
    const GRIDXIF::TTag tag = GRIDXIF::TagForFieldType(type);
    buf[0] = static_cast<char>(tag);
    switch (tag) {
        case GRIDXIF::tagInteger: {
            std::int64_t value;
            if (!read.ReadLargeInt(field, value)) {
                out.Append(&null, 1);
                return;
            }
            PutInt32(buf + 1, static_cast<std::int32_t>(value));  // as AsInteger gives it
            out.Append(buf, 5);
            return;
        }
        case GRIDXIF::tagFloat: {
            double value;
            if (IsDateType(type)) {
                if (!read.ReadDateNumber(field, value)) {
                    out.Append(&null, 1);
                    return;
                }
                // To the millisecond, as the date and time of day travel.
                value = GRIDXIF::DateTimeToNumber(NumberToDateTimeParts(value));
            } else if (!read.ReadFloat(field, value)) {
                out.Append(&null, 1);
                return;
            }
            qToLittleEndian(value, buf + 1);
            out.Append(buf, 9);
            return;
        }
        case GRIDXIF::tagString:
        case GRIDXIF::tagBinary: {
            // Text fields hold UTF-8 already: their bytes go as they are. The
            // other string kinds (booleans, large integers) go as their text.
            const bool raw = tag == GRIDXIF::tagBinary || type == ftString || type == ftMemo;
            // Values not kept as text (AsBytes gives their text as well) are
            // written as UTF-8 straight into a reused buffer.
            std::string_view stored;
            if (!(raw && read.ReadStoredText(field, stored))) {
                text.Clear();
                if (!read.ReadStringUtf8(field, text)) {
                    out.Append(&null, 1);
                    return;
                }
                stored = text.View();
            }
            if (stored.size() > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()))
                throw Exception(
                    QStringLiteral("TDBGridXExportAsGRIDXIF.EmitDataCell: ") +
                    QStringLiteral("Value too long for field '%1'").arg(field->FieldName));
            PutInt32(buf + 1, static_cast<std::int32_t>(stored.size()));
            out.Append(buf, 5);
            out.Append(stored);
            return;
        }
        default:
            buf[0] = read.IsNull(field) ? null : buf[0];
            out.Append(buf, 1);
            return;
    }
}

}  // namespace

void TDBGridXExportAsGRIDXIF::FindValueFields(const TColumnsXList& columns) {
    if (valueFieldsOf_ == &columns && valueFields_.size() == columns.size())
        return;
    valueFields_.clear();
    for (TColumnX* column : columns)
        valueFields_.push_back(SourceGrid->ColumnValueField(column));
    valueFieldsOf_ = &columns;
}

void TDBGridXExportAsGRIDXIF::EmitDataRow(const TColumnsXList& columns) {
    FindValueFields(columns);
    // A row's values gather here and reach the output in one piece.
    row_.Clear();
    for (const TField* field : valueFields_)
        AppendValue(field, TCurrentRecord(), row_, text_);
    WriteBytes(row_.Data(), row_.Size());
}

void TDBGridXExportAsGRIDXIF::EmitDataCell(TColumnX* column, const TColCellParamsX&) {
    row_.Clear();
    AppendValue(SourceGrid->ColumnValueField(column), TCurrentRecord(), row_, text_);
    WriteBytes(row_.Data(), row_.Size());
}

bool TDBGridXExportAsGRIDXIF::CellTextNeeded(TColumnX* /*column*/) {
    return false;
}

bool TDBGridXExportAsGRIDXIF::MakesRowsInPieces() const {
    return true;
}

bool TDBGridXExportAsGRIDXIF::ReadsColumnField(TColumnX* /*column*/) const {
    return false;
}

void TDBGridXExportAsGRIDXIF::BeginRowPieces(std::int64_t /*rows*/) {
    FindValueFields(*ExportedColumns);
}

void TDBGridXExportAsGRIDXIF::MakeDataRow(int record, std::int64_t /*index*/,
                                          TRowPiece& piece) const {
    for (const TField* field : valueFields_)
        AppendValue(field, TGivenRecord{record}, piece.bytes, piece.text);
}
