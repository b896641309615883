#include "exchange/DBGridXImportAsText.h"

#include "exchange/ImportStreamReader.h"
#include "exchange/ImportValueError.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"

TDBGridXImportAsText::TDBGridXImportAsText() = default;
TDBGridXImportAsText::~TDBGridXImportAsText() = default;

void TDBGridXImportAsText::ReadIntoSelection(QIODevice* stream, bool wholeGrid) {
    IgnoreAllErrors = false;
    CurrentValue.clear();
    LastTokenKind = ttEnd;
    reader_ = std::make_unique<TImportStreamReader>(stream);
    reader_->SetWhileWaiting([this] { SourceWaiting(); });
    struct TDropReader {
        std::unique_ptr<TImportStreamReader>& reader;
        ~TDropReader() { reader.reset(); }
    } drop{reader_};
    TDBGridXImport::ReadIntoSelection(stream, wholeGrid);
}

void TDBGridXImportAsText::ReadPrefix() {
    CheckState();
}

TTextToken TDBGridXImportAsText::CheckState() {
    TTextToken token = ttChar;
    if (!reader_ || !reader_->ReadByte(CurrentChar)) {
        AtEndOfStream = true;
        token = ttEnd;
    } else if (CurrentChar == '\t') {
        token = ttTab;
    } else if (CurrentChar == '\r') {
        std::uint8_t next = 0;
        if (!reader_->ReadByte(next) || next != '\n')
            throw Exception(QStringLiteral("TDBGridXImportAsText.CheckState: Invalid text format"));
        CurrentChar = next;
        token = ttLineEnd;
    }
    LastTokenKind = token;
    return token;
}

void TDBGridXImportAsText::ReadTextValue() {
    CurrentValue.resize(0);
    CurrentValue.append(static_cast<char>(CurrentChar));
    // Every byte but a tab or a CR continues the value: take them as a run.
    if (reader_) {
        reader_->AppendUntil(CurrentValue, '\t', '\r');
        CurrentChar = static_cast<std::uint8_t>(CurrentValue.back());
    }
    while (CheckState() == ttChar)
        CurrentValue.append(static_cast<char>(CurrentChar));
    // Look past the tab, so that LastTokenKind tells what follows it.
    if (LastTokenKind == ttTab)
        CheckState();
}

void TDBGridXImportAsText::ReadDataRow(const TColumnsXList& columns) {
    if (LastTokenKind == ttEnd)
        return;
    const size_t count = columns.size();
    size_t position = 0;
    if (LastTokenKind == ttChar) {
        ReadTextValue();
        if (count > 0)
            ReadDataCellValue(columns[0]);
        position = 1;
    }
    while (LastTokenKind == ttChar || LastTokenKind == ttTab) {
        if (LastTokenKind == ttTab) {
            // Two tabs in a row, or a line that starts with one: an empty value.
            CurrentValue.resize(0);
            CheckState();
        } else {
            ReadTextValue();
        }
        if (position < count)
            ReadDataCellValue(columns[position]);
        ++position;
    }
    // Step over to the first byte of the next line.
    CheckState();
}

void TDBGridXImportAsText::ReadDataCellValue(TColumnX* column) {
    if (!column)
        return;
    TDataSet* runDataSet = RunDataSet();
    TDataSetState state = runDataSet ? runDataSet->State() : dsInactive;
    TField* field = ColumnTarget(column, state);
    if (!field)
        return;
    TDataSet* dataSet = field->DataSet();
    if (dataSet != runDataSet)
        state = dataSet->State();
    if (state != dsEdit && state != dsInsert) {
        dataSet->Edit();
        state = dataSet->State();
        if (state != dsEdit && state != dsInsert)
            return;
    }
    try {
        StoreValue(column, field);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& error) {
        HandleImportValueError(error, IgnoreAllErrors);
    }
}

void TDBGridXImportAsText::StoreValue(TColumnX* column, TField* field) {
    TField* shown = column->Field();
    const bool pickList =
        !column->KeyList.isEmpty() && !column->ImageList && !column->PickList.isEmpty();
    if (!pickList && !(shown && shown->IsLookup())) {
        // A plain value goes in as the bytes it came as.
        field->SetAsUtf8(
            std::string_view(CurrentValue.constData(), static_cast<size_t>(CurrentValue.size())));
        return;
    }
    const QString text = QString::fromUtf8(CurrentValue);
    if (shown && shown->IsLookup()) {
        // The first lookup record whose result starts with the text, ignoring
        // case; read without moving the lookup dataset, which other controls show.
        TDataSet* lookup = shown->LookupDataSet;
        if (!lookup || !lookup->Active())
            return;
        TField* result = lookup->FindField(shown->LookupResultField);
        TField* key = lookup->FindField(shown->LookupKeyFields);
        if (!result || !key)
            return;
        const int rows = lookup->RecordCount();
        for (int row = 0; row < rows; ++row) {
            TDataSet::TRowScope scope(lookup, row);
            if (result->AsString().startsWith(text, Qt::CaseInsensitive)) {
                field->SetAsVariant(key->AsVariant());
                return;
            }
        }
        return;
    }
    qsizetype k = 0;
    while (k < column->PickList.size() &&
           column->PickList[k].compare(text, Qt::CaseInsensitive) != 0)
        ++k;
    // A text outside the pick list (or without a key beside it) clears the field.
    if (k >= column->PickList.size() || k >= column->KeyList.size())
        field->Clear();
    else
        field->SetText(column->KeyList[k]);
}
