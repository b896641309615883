#include "exchange/DBGridXExportAsGRIDXIF.h"

#include <QtEndian>
#include <cstring>
#include <limits>

#include "exchange/GRIDXIFFormat.h"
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

void TDBGridXExportAsGRIDXIF::EmitDataRow(const TColumnsXList& columns) {
    if (valueFieldsOf_ != &columns || valueFields_.size() != columns.size()) {
        valueFields_.clear();
        for (TColumnX* column : columns)
            valueFields_.push_back(SourceGrid->ColumnValueField(column));
        valueFieldsOf_ = &columns;
    }
    // A row's values gather here and reach the output in one piece.
    row_.clear();
    for (const TField* field : valueFields_)
        AppendValue(field);
    WriteBytes(row_.data(), static_cast<qsizetype>(row_.size()));
}

void TDBGridXExportAsGRIDXIF::EmitDataCell(TColumnX* column, const TColCellParamsX&) {
    row_.clear();
    AppendValue(SourceGrid->ColumnValueField(column));
    WriteBytes(row_.data(), static_cast<qsizetype>(row_.size()));
}

void TDBGridXExportAsGRIDXIF::AppendValue(const TField* field) {
    char buf[9];
    if (!field) {
        row_.push_back(static_cast<char>(GRIDXIF::tagUnassigned));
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
            if (!field->ReadLargeInt(value)) {
                row_.push_back(null);
                return;
            }
            PutInt32(buf + 1, static_cast<std::int32_t>(value));  // as AsInteger gives it
            row_.append(buf, 5);
            return;
        }
        case GRIDXIF::tagFloat: {
            double value;
            if (IsDateType(type)) {
                if (field->IsNull()) {
                    row_.push_back(null);
                    return;
                }
                value = GRIDXIF::DateTimeToNumber(field->AsDateTime());
            } else if (!field->ReadFloat(value)) {
                row_.push_back(null);
                return;
            }
            qToLittleEndian(value, buf + 1);
            row_.append(buf, 9);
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
            if (!(raw && field->ReadStoredText(stored))) {
                text_.Clear();
                if (!field->ReadStringUtf8(text_)) {
                    row_.push_back(null);
                    return;
                }
                stored = text_.View();
            }
            if (stored.size() > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()))
                throw Exception(
                    QStringLiteral("TDBGridXExportAsGRIDXIF.EmitDataCell: ") +
                    QStringLiteral("Value too long for field '%1'").arg(field->FieldName));
            PutInt32(buf + 1, static_cast<std::int32_t>(stored.size()));
            row_.append(buf, 5);
            row_.append(stored.data(), stored.size());
            return;
        }
        default:
            row_.push_back(field->IsNull() ? null : buf[0]);
            return;
    }
}
