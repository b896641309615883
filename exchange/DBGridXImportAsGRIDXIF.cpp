#include "exchange/DBGridXImportAsGRIDXIF.h"

#include <QtEndian>
#include <cstring>

#include "exchange/GRIDXIFFormat.h"
#include "exchange/ImportStreamReader.h"
#include "exchange/ImportValueError.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"

TDBGridXImportAsGRIDXIF::TDBGridXImportAsGRIDXIF() = default;
TDBGridXImportAsGRIDXIF::~TDBGridXImportAsGRIDXIF() = default;

void TDBGridXImportAsGRIDXIF::FormatError() {
    throw Exception(QStringLiteral("TDBGridXImportAsGRIDXIF.ReadPrefix: Invalid GRIDXIF format"));
}

std::vector<TGRIDXIFColumnEntry> TDBGridXImportAsGRIDXIF::ColumnEntries() const {
    std::vector<TGRIDXIFColumnEntry> entries;
    qsizetype i = 0;
    while (i < ColumnTable.size()) {
        TGRIDXIFColumnEntry entry;
        entry.Visible = ColumnTable[i++] != 0;
        const qsizetype end = ColumnTable.indexOf('\0', i);
        entry.Name = ColumnTable.mid(i, end - i);
        i = end + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void TDBGridXImportAsGRIDXIF::ReadIntoSelection(QIODevice* stream, bool wholeGrid) {
    IgnoreAllErrors = false;
    StreamColumnCount = 0;
    ColumnTable.clear();
    PendingValue = TGRIDXIFValue();
    reader_ = std::make_unique<TImportStreamReader>(stream);
    // The table and the reader go when the import ends, also on error; the
    // reader hands back what it fetched beyond the end mark.
    struct TDropState {
        TDBGridXImportAsGRIDXIF* self;
        ~TDropState() {
            self->reader_.reset();
            self->ColumnTable.clear();
        }
    } drop{this};
    TDBGridXImport::ReadIntoSelection(stream, wholeGrid);
}

void TDBGridXImportAsGRIDXIF::ReadPrefix() {
    char header[GRIDXIF::HeaderSize];
    if (!reader_ || !reader_->ReadExact(header, sizeof header))
        FormatError();
    if (std::memcmp(header, GRIDXIF::Signature, sizeof GRIDXIF::Signature) != 0)
        FormatError();
    // The version byte is not examined: later versions stay readable.
    std::int32_t count = 0;
    std::memcpy(&count, header + 8, 4);
    StreamColumnCount = qFromLittleEndian(count);

    // Each entry takes at least two bytes, so a count the stream cannot hold
    // runs out of bytes here; nothing is reserved from the count itself.
    for (std::int32_t i = 0; i < StreamColumnCount; ++i) {
        std::uint8_t byte = 0;
        if (!reader_->ReadByte(byte))
            FormatError();
        ColumnTable.append(static_cast<char>(byte));
        do {
            if (!reader_->ReadByte(byte))
                FormatError();
            ColumnTable.append(static_cast<char>(byte));
        } while (byte != 0);
    }
    ReadNextValue();
    // Without columns a row would consume nothing: only the end mark may follow.
    if (StreamColumnCount <= 0 && !AtEndOfStream)
        FormatError();
}

void TDBGridXImportAsGRIDXIF::ReadNextValue() {
    if (AtEndOfStream)
        return;
    std::uint8_t tag = 0;
    if (!reader_ || !reader_->ReadByte(tag))
        FormatError();
    TGRIDXIFValue& value = PendingValue;
    value.Kind = TGRIDXIFValue::vkUnassigned;
    switch (tag) {
        case GRIDXIF::tagEnd:
            AtEndOfStream = true;
            break;
        case GRIDXIF::tagUnassigned:
            break;
        case GRIDXIF::tagNull:
            value.Kind = TGRIDXIFValue::vkNull;
            break;
        case GRIDXIF::tagInteger:
            if (!reader_->ReadInt32(value.Integer))
                FormatError();
            value.Kind = TGRIDXIFValue::vkInteger;
            break;
        case GRIDXIF::tagFloat:
            if (!reader_->ReadDouble(value.Float))
                FormatError();
            value.Kind = TGRIDXIFValue::vkFloat;
            break;
        case GRIDXIF::tagString:
        case GRIDXIF::tagBinary: {
            std::int32_t length = 0;
            if (!reader_->ReadInt32(length))
                FormatError();
            // A negative length gives the empty value.
            if (!reader_->ReadBytes(length < 0 ? 0 : length, value.Bytes))
                FormatError();
            value.Kind =
                tag == GRIDXIF::tagString ? TGRIDXIFValue::vkString : TGRIDXIFValue::vkBinary;
            break;
        }
        default:  // an unknown tag carries no payload and no value
            break;
    }
}

void TDBGridXImportAsGRIDXIF::ReadDataRow(const TColumnsXList& columns) {
    // Once the end mark is read nothing is left to consume or assign.
    if (AtEndOfStream && PendingValue.Kind == TGRIDXIFValue::vkUnassigned)
        return;
    const size_t count = columns.size();
    for (std::int32_t k = 0; k < StreamColumnCount; ++k)
        ReadDataCellValue(static_cast<size_t>(k) < count ? columns[k] : nullptr);
}

void TDBGridXImportAsGRIDXIF::ReadDataCellValue(TColumnX* column) {
    TField* field = nullptr;
    TDataSetState state = dsInactive;
    if (PendingValue.Kind != TGRIDXIFValue::vkUnassigned && column) {
        TDataSet* runDataSet = RunDataSet();
        state = runDataSet ? runDataSet->State() : dsInactive;
        field = ColumnTarget(column, state);
    }
    if (field) {
        TDataSet* dataSet = field->DataSet();
        if (dataSet != RunDataSet())
            state = dataSet->State();
        if (state != dsEdit && state != dsInsert) {
            dataSet->Edit();
            state = dataSet->State();
        }
        if (state == dsEdit || state == dsInsert) {
            try {
                AssignPending(field);
            } catch (const EAbort&) {
                throw;
            } catch (const Exception& error) {
                HandleImportValueError(error, IgnoreAllErrors);
            }
        }
    }
    ReadNextValue();
}

void TDBGridXImportAsGRIDXIF::AssignPending(TField* field) {
    const TGRIDXIFValue& value = PendingValue;
    switch (value.Kind) {
        case TGRIDXIFValue::vkUnassigned:
            return;
        case TGRIDXIFValue::vkNull:
            field->Clear();
            return;
        // The typed setters are what assigning a variant of that type does,
        // without boxing every value.
        case TGRIDXIFValue::vkInteger:
            field->SetAsInteger(value.Integer);
            return;
        case TGRIDXIFValue::vkFloat:
            if (IsDateType(field->DataType()))
                field->SetAsDateTime(GRIDXIF::NumberToDateTime(value.Float));
            else
                field->SetAsFloat(value.Float);
            return;
        case TGRIDXIFValue::vkString:
        case TGRIDXIFValue::vkBinary:
            // Binary fields take the bytes as they came.
            if (TypeTraits(field->DataType()).binary)
                field->SetAsVariant(QVariant(value.Bytes));
            else
                field->SetAsUtf8(std::string_view(value.Bytes.constData(),
                                                  static_cast<size_t>(value.Bytes.size())));
            return;
    }
}
