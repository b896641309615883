#pragma once
// Reads a grid interchange stream (see GRIDXIFFormat.h) into a grid's
// dataset: the k-th value of a row goes to the k-th target column, whatever
// the column table says. Every malformed stream is rejected with one error.
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "exchange/DBGridXImport.h"

class TImportStreamReader;
class TField;

// One value read ahead.
struct TGRIDXIFValue {
    enum TKind { vkUnassigned, vkNull, vkInteger, vkFloat, vkString, vkBinary };
    TKind Kind = vkUnassigned;
    std::int32_t Integer = 0;
    double Float = 0;
    QByteArray Bytes;  // string (UTF-8) or binary content
};

struct TGRIDXIFColumnEntry {
    QByteArray Name;
    bool Visible = false;
};

class TDBGridXImportAsGRIDXIF : public TDBGridXImport {
  public:
    TDBGridXImportAsGRIDXIF();
    ~TDBGridXImportAsGRIDXIF() override;

    std::int32_t StreamColumnCount = 0;
    // The column table as it stands in the stream (flag byte, name, 0 byte
    // per entry); kept for the import, but it takes no part in matching.
    QByteArray ColumnTable;
    TGRIDXIFValue PendingValue;
    bool IgnoreAllErrors = false;

    // The (name, visibility) pairs of the column table, in order.
    std::vector<TGRIDXIFColumnEntry> ColumnEntries() const;

    void ReadIntoSelection(QIODevice* stream, bool wholeGrid) override;
    void ReadPrefix() override;
    void ReadDataRow(const TColumnsXList& columns) override;
    void ReadDataCellValue(TColumnX* column) override;

    // Reads one tagged value into PendingValue.
    void ReadNextValue();

  private:
    [[noreturn]] static void FormatError();
    void AssignPending(TField* field);
    std::unique_ptr<TImportStreamReader> reader_;
};
