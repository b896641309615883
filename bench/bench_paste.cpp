// Paste benchmark: a large tab-separated text put on the clipboard as
// another program would (LF line ends, non-ASCII letters), pasted into a new
// record of an empty cached-updates copy of the customer table, so every row
// is appended. Reports how far the process's peak grows during the paste per
// byte of input, the wall time and the load beside each figure, and checks
// the rows that arrived.
//
//   bench_paste DATABASE MEGABYTES [REPEATS]
//   tests/run_under_xvfb.sh bench_paste DATABASE MEGABYTES 1 xclip
//
// Offscreen, the text sits in this process's clipboard before the paste (not
// counted); with "xclip" another process serves it over a real X server.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "bench/BenchProcess.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/ImportValueError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TField.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

namespace {

constexpr int Columns = 12;  // CustNo .. Contact of the customer table

// One row of text: a number, then strings with two- and three-byte letters.
QByteArray Row(qint64 n) {
    QByteArray row = QByteArray::number(n);
    row += "\tKühne & Nagel ";
    row += QByteArray::number(n % 977);
    row += "\t";
    row += QByteArray::number(n % 4099);
    row += " Straße\tHinterhaus\tZürich\tZH\t80";
    row += QByteArray::number(n % 100);
    row += "\tSchweiz\t044 ";
    row += QByteArray::number(n % 1000000);
    row += "\t044 000\t7.5\t日本 ";
    row += QByteArray::number(n % 31);
    row += '\n';
    return row;
}

QByteArray MakeText(qint64 bytes, qint64& rows) {
    QByteArray text;
    text.reserve(bytes + 256);
    rows = 0;
    while (text.size() < bytes)
        text += Row(++rows);
    text.chop(1);  // another program's text may end without a line end
    return text;
}

struct TCustomerCopy {
    TQuery query;
    TDataSource source{nullptr, &query};
    TDBGridX grid;
    TCustomerCopy() {
        query.CachedUpdates = true;
        query.RequestLive = true;
        query.SQL = QStringList{
            "SELECT CustNo, Company, Addr1, Addr2, City, State, Zip, Country, Phone, FAX, "
            "TaxRate, Contact FROM customer WHERE 1 = 2"};
        query.Open();
        grid.SetDataSource(&source);
        grid.Columns().RebuildFromFields();
    }
};

bool Check(TCustomerCopy& copy, qint64 rows) {
    if (copy.query.RecordCount() != rows) {
        std::printf("  !! %d records, %lld rows pasted\n", copy.query.RecordCount(), rows);
        return false;
    }
    for (const qint64 n : {qint64(1), rows / 2, rows}) {
        copy.query.SetRecNo(static_cast<int>(n));
        const QByteArray row = Row(n).chopped(1);
        QStringList values;
        for (int i = 0; i < Columns; ++i)
            values << copy.query.Fields(i)->AsString();
        // Strings are cut to their field's size; compare what fits.
        const QStringList expected = QString::fromUtf8(row).split('\t');
        for (int i = 0; i < Columns; ++i)
            if (!expected[i].startsWith(values[i]) || values[i].isEmpty()) {
                std::printf("  !! record %lld column %d: \"%s\", pasted \"%s\"\n", n, i,
                            qPrintable(values[i]), qPrintable(expected[i]));
                return false;
            }
    }
    return true;
}

void WaitForText() {
    QElapsedTimer timer;
    timer.start();
    while (!TClipboard::Instance().HasFormat(CF_TEXT) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
    const bool viaXclip = argc > 4 && QByteArray(argv[4]) == "xclip";
    if (!viaXclip)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_paste DATABASE MEGABYTES [REPEATS [xclip]]\n");
        return 2;
    }
    const qint64 bytes = static_cast<qint64>(std::atof(argv[2]) * 1e6);
    // Another xclip taking over the clipboard races with our wait for its
    // text: one paste per process there.
    const int repeats = viaXclip ? 1 : argc > 3 ? std::atoi(argv[3]) : 3;
    // Work on a copy: the paste changes only the cache, but a user's file
    // stays out of a benchmark.
    QTemporaryDir dir;
    const QString db = dir.filePath("paste.db");
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), db)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 2;
    }
    TAliasRegistry::SetAliasPath("DEMODATA", db);
    SetImportValueErrorPrompt([](const QString&) { return iveAll; });

    for (int r = 0; r < repeats; ++r) {
        qint64 rows = 0;
        std::unique_ptr<QProcess> xclip;
        {
            const QByteArray text = MakeText(bytes, rows);
            if (viaXclip) {
                const QString path = dir.filePath("paste.txt");
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                    return 2;
                file.close();
                xclip = std::make_unique<QProcess>();
                xclip->start("xclip", {"-selection", "clipboard", "-quiet", "-i", path});
                xclip->waitForStarted();
            } else {
                QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
            }
        }
        WaitForText();
        TCustomerCopy copy;
        copy.query.Append();
        const double base = CurrentMb();
        ResetPeak();
        const double seconds = Seconds([&] { PasteIntoGrid(&copy.grid, false); });
        const double grown = PeakMb() - base;
        copy.query.CheckBrowseMode();
        const bool ok = Check(copy, rows);
        std::printf(
            "%s paste %s %7.1f MB, %8lld rows: peak grew %7.1f MB = %5.2f x input, "
            "%6.2f s wall, %s  [%s]\n",
            r == 0 ? "cold" : "warm", viaXclip ? "xclip    " : "offscreen", bytes / 1e6, rows,
            grown, grown * 1024 * 1024 / bytes, seconds, ok ? "rows ok" : "ROWS WRONG",
            qPrintable(LoadText()));
        std::fflush(stdout);
        if (xclip) {
            xclip->kill();
            xclip->waitForFinished();
        }
    }
    return 0;
}
