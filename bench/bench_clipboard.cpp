// Clipboard benchmark, as a user meets it: the program's main window on a
// real X server, select all in the orders grid and copy (four formats) with
// nothing held from an earlier copy, then another program (xclip) reads
// each form while we serve it; then a paste of the interchange block into an
// empty cached-updates copy of the query in insert state, and the idle-time
// "can paste" test asked a million times.
//
//   tests/run_under_xvfb.sh build/bin/bench_clipboard large.db [each]
//
// Memory is the process's resident set: the copy's peak, and for each form
// how far the process grows while xclip reads it. Each xclip output goes to
// a file and is compared byte for byte with the block we hold.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "bench/BenchProcess.h"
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

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Whether a file holds exactly the bytes of a block, compared piece by piece.
bool SameBytes(const QString& path, const TClipboardBlockReader& block) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != block.Size())
        return false;
    constexpr qint64 Piece = 4 * 1024 * 1024;
    QByteArray ours(Piece, Qt::Uninitialized);
    for (qint64 at = 0; at < block.Size(); at += Piece) {
        const QByteArray theirs = file.read(Piece);
        const qint64 got = block.Read(at, ours.data(), Piece);
        if (got != theirs.size() || std::memcmp(ours.constData(), theirs.constData(), got) != 0)
            return false;
    }
    return true;
}

// Another program reads one form into a file while our event loop runs.
void ReadByAnotherProgram(const char* mime, TClipboardFormat format, const QString& work) {
    const QString out = work + "/xclip.out";
    const double base = CurrentMb();
    ResetPeak();
    QProcess xclip;
    xclip.setStandardOutputFile(out);
    const double seconds = Seconds([&] {
        // Our event loop waits without spinning, as the program's would.
        QEventLoop loop;
        QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
        xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", mime});
        if (xclip.waitForStarted())
            loop.exec();
    });
    const double grown = PeakMb() - base;
    const std::optional<TClipboardBlockReader> block = TClipboard::Instance().OwnBlock(format);
    const qint64 size = QFileInfo(out).size();
    const bool same = block && SameBytes(out, *block);
    std::printf(
        "  xclip -o -t %-22s %9.1f MB in %6.2f s, our process grew %5.0f MB (goal <= 64), "
        "%s  [%s]\n",
        mime, size / 1e6, seconds, grown, same ? "byte-identical" : "DIFFERENT",
        qPrintable(LoadText()));
    QFile::remove(out);
}

void StepByStep(TDBGridX* grid) {
    // Where the copy spends its time: each export into a device that keeps
    // nothing, then the same steps as the copy one by one.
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
        {"gridxif", &CreateGridExporter<TDBGridXExportAsGRIDXIF>, GRIDXIFClipboardFormat, false},
    };
    for (const TStep& step : steps) {
        TNullDevice sink;
        const double seconds =
            Seconds([&] { ExportGridToStream(step.exporterClass, grid, &sink, false); });
        std::printf("  export %-8s alone    %6.2f s %8.1f MB  [%s]\n", step.name, seconds,
                    sink.Written() / 1e6, qPrintable(LoadText()));
    }
    TClipboardOpener opener;
    TCellTextReuse cellTexts(grid);  // as the copy shares them
    for (const TStep& step : steps) {
        const double seconds = Seconds([&] {
            auto block = std::make_shared<TClipboardBlock>();
            ExportGridToStream(step.exporterClass, grid, block.get(), false);
            if (step.terminated)
                block->write("\0", 1);
            PutStreamOnClipboard(step.format, std::move(block));
        });
        std::printf("  export %-8s to block %6.2f s  [%s]\n", step.name, seconds,
                    qPrintable(LoadText()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s large.db [each]  (under tests/run_under_xvfb.sh)\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr,
                     "bench_clipboard needs an X server and another program reading: run it "
                     "under tests/run_under_xvfb.sh\n");
        return 2;
    }
    InstallClipboardActions();
    TAliasRegistry::SetAliasPath("DEMODATA", QString::fromLocal8Bit(argv[1]));
    QTemporaryDir work;

    std::unique_ptr<TDataModule1> dm;
    const double openSeconds = Seconds([&] {
        dm = std::make_unique<TDataModule1>();
        DataModule1 = dm.get();
    });
    TForm1 form;
    Form1 = &form;
    TDBGridX* grid = form.DBGridX1;
    std::printf("orders query: %d records, opened in %.2f s, resident %.0f MB  [%s]\n",
                DataModule1->Query1->RecordCount(), openSeconds, CurrentMb(),
                qPrintable(LoadText()));

    // The first copy of the run: no earlier blocks are held.
    grid->Selection().SelectAll();
    const double before = CurrentMb();
    ResetPeak();
    const double threadCpu = ThreadCpuSeconds();
    const double copySeconds = Seconds([&] { CopyGridSelection(grid, false); });
    const double copyCpu = ThreadCpuSeconds() - threadCpu;
    const double copyPeak = PeakMb();
    std::printf(
        "copy (select all, four formats): %.2f s (goal <= 2 s at 1M), process peak %.0f MB "
        "(%.0f MB above the %.0f MB before; goal <= 1 GB at 5M)  [%s]\n",
        copySeconds, copyPeak, copyPeak - before, before, qPrintable(LoadText()));
    // On a loaded machine the wall time is more than the work: the thread's
    // own CPU time shows how much more.
    std::printf("  of which the copying thread ran %.2f s on a CPU\n", copyCpu);
    std::printf("  blocks in temporary files: %d (spill threshold %.0f MB)\n",
                TClipboardBlock::SpilledBlocks(), TClipboardBlock::SpillThreshold() / 1e6);

    if (getenv("COPYONLY"))
        return 0;
    ReadByAnotherProgram("text/plain", CF_TEXT, work.path());
    ReadByAnotherProgram("UTF8_STRING", CF_TEXT, work.path());
    ReadByAnotherProgram("text/csv", CsvClipboardFormat, work.path());
    ReadByAnotherProgram("text/rtf", RichTextClipboardFormat, work.path());
    ReadByAnotherProgram("application/x-gridxif", GRIDXIFClipboardFormat, work.path());

    TEmptyOrders target(grid);
    target.query.Append();
    const double beforePaste = CurrentMb();
    ResetPeak();
    const double pasteSeconds = Seconds([&] { PasteIntoGrid(&target.grid, false); });
    std::printf(
        "paste (interchange into an empty query in insert state): %.2f s, %d records, peak %.0f "
        "MB above the %.0f MB before  [%s]\n",
        pasteSeconds, target.query.RecordCount(), PeakMb() - beforePaste, beforePaste,
        qPrintable(LoadText()));

    // The idle handler asks this at every idle moment.
    TClipboard& clipboard = TClipboard::Instance();
    const int queries = clipboard.FormatQueries();
    const int asks = 1000000;
    int yes = 0;
    const double askSeconds = Seconds([&] {
        for (int i = 0; i < asks; ++i)
            yes += grid->CanPaste() ? 1 : 0;
    });
    std::printf("can paste x %d: %.3f s (%.0f ns each), %d platform queries  [%s]\n", asks,
                askSeconds, askSeconds * 1e9 / asks, clipboard.FormatQueries() - queries,
                qPrintable(LoadText()));

    if (argc > 2) {
        clipboard.Clear();
        StepByStep(grid);
    }
    Form1 = nullptr;
    return yes == asks ? 0 : 1;
}
