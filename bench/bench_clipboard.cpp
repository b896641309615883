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

// Takes every byte and keeps none: what an export costs without its target.
class TNullDevice : public QIODevice {
  public:
    TNullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 Written() const { return written_; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        written_ += size;
        return size;
    }

  private:
    qint64 written_ = 0;
};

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
        // Where the copy spends its time: each export into a device that
        // keeps nothing (the export alone), then the same steps as the copy
        // one by one, each export into the block the clipboard takes.
        struct TStep {
            const char* name;
            TDBGridXExportClass exporterClass;
            TClipboardFormat format;
            bool terminated;
        };
        const TStep steps[] = {
            {"text", &CreateGridExporter<TDBGridXExportAsText>, CF_TEXT, true},
            {"csv", &CreateGridExporter<TDBGridXExportAsCSV>, CsvClipboardFormat, true},
            {"rtf", &CreateGridExporter<TDBGridXExportAsRTF>, RichTextClipboardFormat, true},
            {"gridxif", &CreateGridExporter<TDBGridXExportAsGRIDXIF>, GRIDXIFClipboardFormat,
             false},
        };
        double alone = 0;
        double aloneOf[4] = {};
        for (int i = 0; i < 4; ++i) {
            const TStep& step = steps[i];
            TNullDevice sink;
            ResetPeak();
            const double base = CurrentMb();
            const double seconds =
                Seconds([&] { ExportGridToStream(step.exporterClass, grid, &sink, false); });
            alone += seconds;
            aloneOf[i] = seconds;
            std::printf("  export %-8s alone   %6.2f s %8.1f MB, peak %.0f MB above\n", step.name,
                        seconds, sink.Written() / 1e6, PeakMb() - base);
        }
        std::printf("  exports alone: %.2f s\n", alone);
        double stepped = 0;
        {
            TClipboard::Instance().Open();
            ResetPeak();
            const double base = CurrentMb();
            for (int i = 0; i < 4; ++i) {
                const TStep& step = steps[i];
                const double seconds = Seconds([&] {
                    auto block = std::make_shared<TClipboardBlock>();
                    ExportGridToStream(step.exporterClass, grid, block.get(), false);
                    if (step.terminated)
                        block->write("\0", 1);
                    PutStreamOnClipboard(step.format, std::move(block));
                });
                stepped += seconds;
                std::printf("  export %-8s to block %6.2f s (%+.2f s), peak %.0f MB above\n",
                            step.name, seconds, seconds - aloneOf[i], PeakMb() - base);
            }
            const double close = Seconds([] { TClipboard::Instance().Close(); });
            std::printf("  hand-over %.3f s\n", close);
            stepped += close;
        }
        std::printf("  step by step: %.2f s (%.2f s above the exports alone)\n", stepped,
                    stepped - alone);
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
