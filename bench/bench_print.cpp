// Print preview and printing speed on the real main window: "Preview" on
// the orders grid over a large database (time to the first page on the
// screen, the whole rendering, the recorded pages' memory, the stop), and
// printing all pages to a PDF file, against LibreOffice turning the same
// rows as CSV into a PDF. Peer and ours run alternately in pairs; the first
// (cold) pair is reported beside the others, with the load average.
//
//   bench_print large.db [work-dir [pairs [peer-rows]]]
//
// The database comes from make_sample_db --items 1000000. The peer needs
// soffice (libreoffice-calc-nogui); without it only our figures appear.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/print/TPrinterPreview.h"
#include "ui/Unit1.h"

namespace {

// Plain decimal notation, never an exponent, so the figures line up with their units: Fixed(2.5,
// 2) gives "2.50", and without a digit count three decimals are kept.
QString Fixed(double v, int digits = 3) {
    return QString::number(v, 'f', digits);
}

// The LibreOffice side of the comparison. main fills the paths once; an empty soffice path is the
// one sign that there is no peer, and clearing it later switches the peer off for the rest of the
// run.
struct TPeer {
    QString soffice, csv, work, profile;
    int rows = 0;
    bool Ready() const { return !soffice.isEmpty(); }
    // Seconds for one CSV-to-PDF conversion; negative when it failed.
    double Run() const {
        // A PDF left by an earlier run would satisfy the existence test below even if this
        // conversion wrote nothing.
        QFile::remove(work + "/peer.pdf");
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setWorkingDirectory(work);
        // The profile directory of its own keeps this soffice apart from one the user may have
        // open, which would otherwise take over the request and make the timing meaningless. The
        // first run also has to create that profile, which adds to the cold figure.
        p.start(soffice, {"-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                          "--convert-to", "pdf", "--outdir", work, csv});
        // -1 waits without a limit; Qt's default of 30 seconds could cut a long conversion short.
        p.waitForFinished(-1);
        const double s = t.nsecsElapsed() / 1e9;
        // Both tests are needed: the exit code alone does not prove that a PDF was written.
        return p.exitCode() == 0 && QFile::exists(work + "/peer.pdf") ? s : -1;
    }
};
}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since that is when Qt picks its platform
    // plugin. With "offscreen" the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_print large.db [work-dir [pairs [peer-rows]]]\n");
        return 2;
    }
    const QString dbPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir tempDir;
    // The temporary directory goes away with tempDir when main returns; a directory named on the
    // command line stays.
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tempDir.path();
    QDir().mkpath(work);
    // atoi gives 0 for text that is no number, so "abc" as well as 0 or a negative count ends up
    // as one pair.
    const int pairs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const int peerRows = argc > 4 ? std::max(1, atoi(argv[4])) : 96018;
    QTextStream out(stdout);

    // The peer's input: the first rows of the same query, as CSV.
    TPeer peer;
    peer.soffice = QStandardPaths::findExecutable("soffice");
    peer.work = work;
    peer.csv = work + "/peer.csv";
    peer.profile = work + "/lo-profile";
    peer.rows = peerRows;
    if (peer.Ready()) {
        QString attached = dbPath;
        attached.replace('\'', "''");
        QProcess shell;
        shell.setStandardOutputFile(peer.csv);
        shell.start("sqlite3",
                    {"-csv", "-header", dbPath,
                     "SELECT Vendors.VendorNo, Vendors.VendorName, Parts.PartNo, "
                     "Parts.Description, Parts.Cost, Items.Qty, Vendors.Preferred FROM Vendors, "
                     "Parts, Items WHERE Vendors.VendorNo = Parts.VendorNo AND Parts.PartNo = "
                     "Items.PartNo ORDER BY Items.Qty, Parts.Cost LIMIT " +
                         QString::number(peerRows) + ";"});
        shell.waitForFinished(-1);
        // Clearing the path makes Ready() false, so a failed export skips each later peer run
        // instead of timing a conversion of incomplete input.
        if (shell.exitCode() != 0)
            peer.soffice.clear();
    }
    if (!peer.Ready())
        out << "peer: soffice or sqlite3 missing, no peer figures\n";

    // The data module opens its datasets on "DEMODATA" in its constructor, so the alias has to be
    // known before dm exists.
    TAliasRegistry::SetAliasPath("DEMODATA", dbPath);
    QElapsedTimer openTimer;
    openTimer.start();
    // dm is declared before form and therefore destroyed after it, so the window never outlives
    // its data.
    TDataModule1 dm;
    DataModule1 = &dm;
    TForm1 form;
    Form1 = &form;
    form.show();
    // Counted inside the timed span, and used below as the numerator of our rates for preview and
    // PDF alike.
    const int rows = dm.Query1->RecordCount();
    out << "rows: " << rows
        << ", data module and window: " << Fixed(openTimer.nsecsElapsed() / 1e9, 2) << " s\n";
    out.flush();

    TPreviewFormX* window = StandardPreviewForm();
    TPrinterPreview* printer = SharedPreviewPrinter();
    TPreviewBox* box = window->PreviewX1;
    // The window's own handler is kept and called from the replacement, so the preview still opens
    // as usual while the time is noted.
    const TNotifyEvent openPreviewer = box->OnOpenPreviewer;
    QElapsedTimer clock;
    double firstPage = -1;
    box->OnOpenPreviewer = [&](QObject* s) {
        // Only the first call of a run counts; the loop sets firstPage back to -1 before each
        // click.
        if (firstPage < 0)
            firstPage = clock.nsecsElapsed() / 1e9;
        openPreviewer(s);
    };

    double peerRate = 0;
    // Runs and reports one peer conversion. pair 0 is the cold one and is left out of peerRate
    // unless it is the only pair. With 96018 rows in 10 s the rate is 9601.8, printed as 9602
    // rows/s.
    const auto runPeer = [&](int pair) {
        if (!peer.Ready())
            return;
        const double s = peer.Run();
        if (s < 0) {
            out << "  peer: conversion failed\n";
            return;
        }
        const double rate = peer.rows / s;
        if (pair > 0 || pairs == 1)
            peerRate = std::max(peerRate, rate);
        out << "  peer LibreOffice CSV->PDF" << (pair == 0 ? " (cold)" : "") << ": " << peer.rows
            << " rows in " << Fixed(s, 2) << " s, " << qRound64(rate) << " rows/s, " << LoadText()
            << "\n";
        out.flush();
    };

    double bestRate = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        out << "pair " << pair + 1 << (pair == 0 ? " (cold)" : "") << ":\n";
        runPeer(pair);
        // Closes the preview of the previous pair, so that each click starts from a closed window.
        window->close();
        firstPage = -1;
        // Resident memory before the click; the peak is reset right after it, so the "+" figure
        // below is what this rendering added at its highest point.
        const long before = KiB("VmRSS:");
        ResetPeak();
        // The handler above reads this same clock, so it has to be restarted right before the
        // click. click() returns when the rendering is over, which makes the next reading the
        // total.
        clock.start();
        form.bPreview->click();
        const double total = clock.nsecsElapsed() / 1e9;
        const long peak = KiB("VmHWM:");
        const double rate = rows / total;
        if (pair > 0 || pairs == 1)
            bestRate = std::max(bestRate, rate);
        out << "  ours Preview: first page on screen after " << Fixed(firstPage)
            << " s (goal 0.5), " << box->PageCount() << " pages in " << Fixed(total, 2) << " s, "
            << qRound64(rate) << " rows/s, recorded pages "
            << printer->MemoryBytes() / (1024 * 1024) << " MiB (goal 1024), peak " << peak / 1024
            << " MiB (+" << (peak - before) / 1024 << " MiB), " << LoadText() << "\n";
        out.flush();
    }
    // peerRate stays 0 when no peer run counted; the test avoids dividing by it.
    if (peerRate > 0)
        out << "rendering: " << Fixed(bestRate / peerRate, 1) << " x peer's rate (goal 10)\n";

    // Stop: pressed a second into a rendering; the time until it returns.
    {
        window->close();
        double pressed = 0;
        // Armed before the click because click() does not return until the rendering ends; the
        // timer fires from the events handled meanwhile.
        QTimer::singleShot(1000, [&] {
            pressed = clock.nsecsElapsed() / 1e9;
            window->bStop->click();
        });
        clock.start();
        form.bPreview->click();
        const double end = clock.nsecsElapsed() / 1e9;
        out << "stop: pressed at " << Fixed(pressed, 2) << " s, rendering ended "
            << Fixed((end - pressed) * 1000, 1) << " ms later (goal 200), " << box->PageCount()
            << " pages kept, " << LoadText() << "\n";
        out.flush();
    }

    // All pages to a PDF file, paired with the peer.
    window->close();
    // The stopped rendering kept only part of the pages, so a full preview is made again before
    // printing.
    form.bPreview->click();
    double bestPdf = 0;
    // Two pairs at most, whatever was asked for. Unlike the preview loop, the cold one also counts
    // for bestPdf.
    for (int pair = 0; pair < std::min(pairs, 2); ++pair) {
        out << "pdf pair " << pair + 1 << (pair == 0 ? " (cold)" : "") << ":\n";
        // Passing pair + 1 keeps the peer from being treated as cold: it has run before, so these
        // runs may still raise peerRate.
        runPeer(pair + 1);
        const QString file = work + "/ours.pdf";
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(file);
        printer->Device().ApplyTo(pdf);
        ResetPeak();
        QElapsedTimer t;
        t.start();
        box->PrintPagesTo(pdf, 1, box->PageCount());
        const double s = t.nsecsElapsed() / 1e9;
        bestPdf = std::max(bestPdf, rows / s);
        out << "  ours all " << box->PageCount() << " pages to PDF: " << Fixed(s, 2) << " s, "
            << qRound64(rows / s) << " rows/s, " << QFileInfo(file).size() / (1024 * 1024)
            << " MiB file, peak " << KiB("VmHWM:") / 1024 << " MiB, " << LoadText() << "\n";
        out.flush();
        // Removed after its size has been read, so the next pair writes a new file.
        QFile::remove(file);
    }
    if (peerRate > 0)
        out << "printing to PDF: " << Fixed(bestPdf / peerRate, 2) << " x peer's rate (goal 1)\n";
    QFile::remove(peer.csv);
    QFile::remove(work + "/peer.pdf");
    return 0;
}
