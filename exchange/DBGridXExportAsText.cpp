#include "exchange/DBGridXExportAsText.h"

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

void TDBGridXExportAsCSV::EmitCellSeparator() {
    if (AtFirstCell)
        AtFirstCell = false;
    else
        WriteUtf8(QStringView(&FieldDelimiter, 1));
}

void TDBGridXExportAsCSV::WriteQuoted(const QString& value) {
    // Quotes are looked for in characters, not bytes, so no part of a
    // multi-byte character is ever taken for one.
    WriteBytes("\"", 1);
    qsizetype from = 0;
    for (qsizetype at; (at = value.indexOf(u'"', from)) >= 0; from = at + 1) {
        WriteUtf8(QStringView(value).sliced(from, at + 1 - from));
        WriteBytes("\"", 1);
    }
    WriteUtf8(QStringView(value).sliced(from));
    WriteBytes("\"", 1);
}

void TDBGridXExportAsCSV::EmitTitleRow(const TColumnsXList& columns) {
    EmitRowSeparator();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        WriteQuoted(columns[i]->Title.Caption());
        if (i + 1 < columns.size())
            WriteUtf8(QStringView(&FieldDelimiter, 1));
    }
}

void TDBGridXExportAsCSV::EmitDataCell(TColumnX* /*column*/, const TColCellParamsX& cellParams) {
    EmitCellSeparator();
    WriteQuoted(cellParams.Text);
}

void TDBGridXExportAsCSV::EmitFooterCell(int /*position*/, int /*footerRow*/, TColumnX* /*column*/,
                                         const TFont& /*font*/, TColor /*background*/,
                                         TAlignment /*alignment*/, const QString& text) {
    EmitCellSeparator();
    WriteQuoted(text);
}
