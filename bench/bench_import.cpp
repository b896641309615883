// Import benchmark: all of the orders query (vendors x parts x items) as an
// interchange stream and as text, read back into an empty cached-updates
// copy that is in insert state, as a paste into a new record does.
//
//   bench_import large.db      (make_sample_db --items 1000000 large.db)
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXImportAsGRIDXIF.h"
#include "exchange/DBGridXImportAsText.h"
#include "exchange/ImportValueError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TField.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

namespace {

// A query with the orders query's fields; empty adds a condition no row meets.
struct TOrdersView {
    TQuery query;
    TDataSource source{nullptr, &query};
    TDBGridX grid;
    TOrdersView(TQuery* vendors, bool empty) {
        query.CachedUpdates = true;
        query.RequestLive = true;
        query.AutoCalcFields = false;  // as the orders query has it
        query.SQL = TDataModule1::Query1Sql();
        if (empty)
            query.SQL[11] += " AND 1 = 2";
        query.Add<TFloatField>("VNo")->DisplayFormat = "VN 0000";
        query.Add<TStringField>("VName", 30);
        query.Add<TFloatField>("PNo")->DisplayFormat = "PN-00000";
        query.Add<TStringField>("PDescription", 30);
        query.Add<TCurrencyField>("PCost")->DisplayFormat = "#,##0.0000";
        query.Add<TIntegerField>("IQty");
        TField* vname1 = query.Add<TStringField>("VName1", 20);
        vname1->FieldKind = fkLookup;
        vname1->KeyFields = "VNo";
        vname1->LookupDataSet = vendors;
        vname1->LookupKeyFields = "VendorNo";
        vname1->LookupResultField = "VendorName";
        query.Add<TBooleanField>("VPreferred");
        query.Open();
        grid.SetDataSource(&source);
        grid.Columns().RebuildFromFields();
    }
    // The display formats make text that does not read back as numbers.
    void DropDisplayFormats() {
        for (int i = 0; i < query.FieldCount(); ++i)
            query.Fields(i)->DisplayFormat.clear();
    }
};

// Compares every field of every record of the copy with the source, in
// order; prints the first difference and returns how many values differ.
long long CompareValues(TQuery& source, TQuery& copy) {
    long long differ = 0;
    if (copy.RecordCount() != source.RecordCount()) {
        std::printf("  !! %d records imported, %d in the source\n", copy.RecordCount(),
                    source.RecordCount());
        return -1;
    }
    source.DisableControls();
    copy.DisableControls();
    long long values = 0;
    for (source.First(), copy.First(); !source.Eof() && !copy.Eof(); source.Next(), copy.Next())
        for (int i = 0; i < source.FieldCount(); ++i) {
            TField* a = source.Fields(i);
            TField* b = copy.Fields(i);
            ++values;
            if (a->IsNull() == b->IsNull() && a->AsString() == b->AsString())
                continue;
            if (differ++ == 0)
                std::printf("  !! record %d field %s: source \"%s\", imported \"%s\"\n",
                            source.RecNo(), qPrintable(a->FieldName), qPrintable(a->AsString()),
                            qPrintable(b->AsString()));
        }
    source.EnableControls();
    copy.EnableControls();
    std::printf("  values compared with the source: %lld, %lld differ\n", values, differ);
    return differ;
}

template <class Exporter>
QByteArray Export(TDBGridX& grid, double& seconds) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    seconds = Seconds([&] { ExportGridToStream<Exporter>(&grid, &buffer, true); });
    return buffer.data();
}

void Report(const char* what, int rows, double seconds, qint64 bytes) {
    std::printf("%-28s %9d rows %8.3f s wall %7.2f M rows/s %7.1f MB  [%s]\n", what, rows, seconds,
                rows / seconds / 1e6, bytes / 1e6, qPrintable(LoadText()));
}

// Imports into an empty copy in insert state, reports the wall time and
// checks every value against the source.
template <class Importer>
void Import(const char* what, TQuery* vendors, TOrdersView& source, const QByteArray& bytes) {
    TOrdersView copy(vendors, true);
    for (int i = 0; i < copy.query.FieldCount(); ++i)
        copy.query.Fields(i)->DisplayFormat = source.query.Fields(i)->DisplayFormat;
    copy.query.Append();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const double seconds =
        Seconds([&] { ImportGridFromStream<Importer>(&copy.grid, &buffer, false); });
    copy.query.CheckBrowseMode();
    Report(what, copy.query.RecordCount(), seconds, bytes.size());
    CompareValues(source.query, copy.query);
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_import DATABASE [REPEATS [gridxif|text]]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    TAliasRegistry::SetAliasPath("DEMODATA", QString::fromLocal8Bit(argv[1]));
    // Values the text cannot carry back would otherwise ask for every row.
    SetImportValueErrorPrompt([](const QString&) { return iveAll; });

    TQuery vendors;
    vendors.SQL = QStringList{"select * from Vendors", "order by VendorName"};
    vendors.Open();

    std::unique_ptr<TOrdersView> source;
    const double openSeconds =
        Seconds([&] { source = std::make_unique<TOrdersView>(&vendors, false); });
    const int rows = source->query.RecordCount();
    Report("open the orders query", rows, openSeconds, 0);

    for (int r = 0; r < repeats && only != "text"; ++r) {
        double exportSeconds = 0;
        const QByteArray gridxif = Export<TDBGridXExportAsGRIDXIF>(source->grid, exportSeconds);
        Report("GRIDXIF export", rows, exportSeconds, gridxif.size());
        Import<TDBGridXImportAsGRIDXIF>("GRIDXIF import (inserting)", &vendors, *source, gridxif);
    }

    source->DropDisplayFormats();
    source->grid.SetOptions(source->grid.Options() & ~dgTitles);
    for (int r = 0; r < repeats && only != "gridxif"; ++r) {
        double exportSeconds = 0;
        const QByteArray text = Export<TDBGridXExportAsText>(source->grid, exportSeconds);
        Report("text export", rows, exportSeconds, text.size());
        Import<TDBGridXImportAsText>("text import (inserting)", &vendors, *source, text);
    }
    return 0;
}
