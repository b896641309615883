#pragma once
// Reads tab-separated text: rows end with CR LF, values are separated by one
// TAB, nothing is quoted. The bytes are UTF-8; tabs and line ends never occur
// inside a multi-byte character, so the reader splits on bytes.
#include <QByteArray>
#include <cstdint>
#include <memory>

#include "exchange/DBGridXImport.h"

class TImportStreamReader;

// What the last read met. ttChar and ttTab continue a row, ttLineEnd and
// ttEnd end it.
enum TTextToken { ttChar, ttTab, ttLineEnd, ttEnd };

class TDBGridXImportAsText : public TDBGridXImport {
  public:
    TDBGridXImportAsText();
    ~TDBGridXImportAsText() override;

    std::uint8_t CurrentChar = 0;  // the last byte read
    TTextToken LastTokenKind = ttEnd;
    QByteArray CurrentValue;  // the value being read, as bytes
    bool IgnoreAllErrors = false;

    void ReadPrefix() override;
    void ReadDataRow(const TColumnsXList& columns) override;
    void ReadDataCellValue(TColumnX* column) override;
    void ReadIntoSelection(QIODevice* stream, bool wholeGrid) override;

    // Reads one token; returns it and keeps it in LastTokenKind.
    TTextToken CheckState();
    // Reads one value, starting with CurrentChar, into CurrentValue.
    void ReadTextValue();

  private:
    void StoreValue(TColumnX* column, TField* field);
    std::unique_ptr<TImportStreamReader> reader_;
};
