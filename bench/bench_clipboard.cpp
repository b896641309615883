// Clipboard benchmark: select all of the orders query in the main window's
// orders grid and copy it (four formats), then paste the interchange block
// into an empty cached-updates copy of the query that is in insert state.
// Also the idle-time "can paste" test, asked a million times.
//
//   bench_clipboard large.db      (make_sample_db --items 1000000 large.db)
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <cstdio>
#include <memory>

#include "data/DM1.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"
#include "ui/Unit1.h"

namespace {

template <class F>
double Seconds(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e9;
}

// Peak resident memory of the process in MB (VmHWM), and a reset of it so
// that one step's own peak can be read.
double PeakMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}
double CurrentMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}
void ResetPeak() {
    QFile clearRefs("/proc/self/clear_refs");
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// An empty copy of the orders query with the same fields, shown by a grid
// with the orders grid's visible columns in the same order.
struct TEmptyOrders {
    TQuery query;
    TDataSource source{nullptr, &query};
    TDBGridX grid;
    explicit TEmptyOrders(TDBGridX* like) {
        TQuery* original = DataModule1->Query1;
        query.CachedUpdates = true;
        query.RequestLive = true;
        query.SQL = original->SQL;
        // No row meets the condition.
        for (QString& line : query.SQL)
            if (line.trimmed().startsWith("WHERE", Qt::CaseInsensitive)) {
                line += " 1 = 2 AND";
                break;
            }
        query.Open();
        grid.SetDataSource(&source);
        for (TColumnX* column : like->VisibleColumns())
            grid.Columns().Add(column->FieldName());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s large.db\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallClipboardActions();
    TAliasRegistry::SetAliasPath("DEMODATA", QString::fromLocal8Bit(argv[1]));

    std::unique_ptr<TDataModule1> dm;
    const double openSeconds = Seconds([&] {
        dm = std::make_unique<TDataModule1>();
        DataModule1 = dm.get();
    });
    TForm1 form;
    Form1 = &form;
    TDBGridX* grid = form.DBGridX1;
    std::printf("orders query: %d records, opened in %.2f s, resident %.0f MB\n",
                DataModule1->Query1->RecordCount(), openSeconds, CurrentMb());

    grid->Selection().SelectAll();
    if (argc > 2) {
        // Each export on its own, to see where the copy spends its time.
        auto one = [&](const char* name, TDBGridXExportClass exporterClass) {
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            ResetPeak();
            const double base = CurrentMb();
            const double seconds =
                Seconds([&] { ExportGridToStream(exporterClass, grid, &buffer, false); });
            std::printf("  export %-8s %6.2f s %8.1f MB, peak %.0f MB above\n", name, seconds,
                        buffer.size() / 1e6, PeakMb() - base);
        };
        one("text", &CreateGridExporter<TDBGridXExportAsText>);
        one("csv", &CreateGridExporter<TDBGridXExportAsCSV>);
        one("rtf", &CreateGridExporter<TDBGridXExportAsRTF>);
        one("gridxif", &CreateGridExporter<TDBGridXExportAsGRIDXIF>);
    }
    const double before = CurrentMb();
    ResetPeak();
    const double copySeconds = Seconds([&] { CopyGridSelection(grid, false); });
    const double copyPeak = PeakMb();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::printf(
        "copy (select all, four formats): %.2f s, peak resident %.0f MB (%.0f MB above "
        "the %.0f MB before)\n",
        copySeconds, copyPeak, copyPeak - before, before);
    std::printf("  blocks in temporary files: %d (spill threshold %.0f MB)\n",
                TClipboardBlock::SpilledBlocks(), TClipboardBlock::SpillThreshold() / 1e6);
    // What a reader gets: each block is read from memory or its file when
    // asked, so this costs the block's size while the reader holds it.
    for (const QString& format : data->formats()) {
        const double base = CurrentMb();
        ResetPeak();
        qsizetype size = 0;
        const double seconds = Seconds([&] { size = data->data(format).size(); });
        std::printf("  %-24s %10.1f MB, read in %.2f s, peak %.0f MB above\n", qPrintable(format),
                    size / 1e6, seconds, PeakMb() - base);
    }

    TEmptyOrders target(grid);
    target.query.Append();
    const double beforePaste = CurrentMb();
    ResetPeak();
    const double pasteSeconds = Seconds([&] { PasteIntoGrid(&target.grid, false); });
    std::printf(
        "paste (interchange into an empty query in insert state): %.2f s, %d records, peak %.0f "
        "MB above the %.0f MB before\n",
        pasteSeconds, target.query.RecordCount(), PeakMb() - beforePaste, beforePaste);

    // The idle handler asks this at every idle moment.
    TClipboard& clipboard = TClipboard::Instance();
    const int queries = clipboard.FormatQueries();
    const int asks = 1000000;
    int yes = 0;
    const double askSeconds = Seconds([&] {
        for (int i = 0; i < asks; ++i)
            yes += grid->CanPaste() ? 1 : 0;
    });
    std::printf("can paste x %d: %.3f s (%.0f ns each), %d platform queries\n", asks, askSeconds,
                askSeconds * 1e9 / asks, clipboard.FormatQueries() - queries);
    Form1 = nullptr;
    return yes == asks ? 0 : 1;
}
