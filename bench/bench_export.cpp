// Export throughput: all of Query1 (titles and both footer rows) in every
// format to a real file, against the sqlite3 shell writing the same rows as
// CSV from a stored table. The peer and ours run in turn, in pairs; each
// pair's figures are printed with the load, then the minimum and median
// ratio. The first export after the open is timed cold, with no reading
// beforehand. Each export's time is the whole of it; the part spent waiting
// for the file to reach the disk (which the peer never does) is shown
// beside it; the pairs write new files, and one save over an existing file
// (which waits for the disk before it replaces the old one) is shown after
// them. Before each timed run the disk is let finish, untimed, what the
// files the benchmark removed left it to do.
//
//   bench_export large.db [work-dir [format [pairs]]]
//
// The database comes from make_sample_db --items N. A ratio compares rows
// per second; "extra memory" is the growth of the peak resident set during
// one export. After the pairs, the format's own work: the same export into a
// device that keeps nothing, and the disk's: as many bytes written and synced.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsHTML.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXExportAsXLS.h"
#include "platform/core/TSafeFile.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"

namespace {

struct TQuery1Grid {
    TQuery vendors, query1;
    TDataSource vendorsSource, source;
    TDBGridX grid;

    TQuery1Grid() {
        vendors.SQL = QStringList{"select * from Vendors", "order by VendorName"};
        vendorsSource.SetDataSet(&vendors);
        query1.SQL = TDataModule1::Query1Sql();
        query1.CachedUpdates = true;
        query1.AutoCalcFields = false;
        source.SetDataSet(&query1);

        TField* f = query1.Add<TFloatField>("VNo");
        f->SetDisplayLabel("Vendor of parts|Vendor Number|1");
        f->SetDisplayWidth(17);
        f->DisplayFormat = "VN 0000";
        f = query1.Add<TStringField>("VName", 30);
        f->SetDisplayLabel("Vendor of parts|Vendor Name|2");
        f = query1.Add<TFloatField>("PNo");
        f->SetDisplayLabel("Parts|PN|3");
        f->SetAlignment(taLeftJustify);
        f->DisplayFormat = "PN-00000";
        f = query1.Add<TStringField>("PDescription", 30);
        f->SetDisplayLabel("Parts|Description|4");
        f = query1.Add<TCurrencyField>("PCost");
        f->SetDisplayLabel("Parts|Cost|5");
        f->DisplayFormat = "#,##0.0000";
        f = query1.Add<TIntegerField>("IQty");
        f->SetDisplayLabel("Items|Qry|6");
        f = query1.Add<TStringField>("VName1", 20);
        f->FieldKind = fkLookup;
        f->KeyFields = "VNo";
        f->LookupDataSet = &vendors;
        f->LookupKeyFields = "VendorNo";
        f->LookupResultField = "VendorName";
        query1.Add<TBooleanField>("VPreferred");

        const TFont cells("MS Sans Serif", -12);
        grid.Font = cells;
        grid.TitleFont = cells;
        grid.FooterFont = TFont("MS Sans Serif", -12, fsBold);
        grid.FooterColor = clYellow;
        grid.Flat = true;
        grid.UseMultiTitle = true;
        grid.VTitleMargin = 5;
        grid.SetFooterRowCount(2);
        grid.resize(800, 600);

        TColumnX* c = grid.Columns().Add("VNo");
        TColumnFooterX* ft = c->AddFooter();
        ft->ValueType = fvtStaticText;
        ft->Value = "Sum of cost";
        ft = c->AddFooter();
        ft->ValueType = fvtStaticText;
        ft->Value = "Record count";
        c = grid.Columns().Add("VName1");
        c->Title.SetCaption("Vendor of parts|Vendor Name|2");
        c->SetWidth(139);
        // As on the orders page: a record without a vendor shows the row for none.
        c->DropDownSpecRow.Visible = true;
        c->DropDownSpecRow.CellsText = "<Empty>;<Null>;<Null>;<Null>";
        ft = c->AddFooter();
        ft->ValueType = fvtSum;
        ft->FieldName = "PCost";
        ft->Alignment = taCenter;
        ft->HasAlignment = true;
        ft = c->AddFooter();
        ft->ValueType = fvtCount;
        ft->Alignment = taCenter;
        ft->HasAlignment = true;
        grid.Columns().Add("PNo");
        c = grid.Columns().Add("PDescription");
        c->SetWidth(149);
        ft = c->AddFooter();
        ft->ValueType = fvtStaticText;
        ft->Value = "Sum";
        ft = c->AddFooter();
        ft->ValueType = fvtStaticText;
        ft->Value = "Vendor No";
        c = grid.Columns().Add("PCost");
        c->SetWidth(89);
        c->AddFooter()->ValueType = fvtSum;
        ft = c->AddFooter();
        ft->ValueType = fvtFieldValue;
        ft->FieldName = "VNo";
        grid.Columns().Add("IQty")->SetWidth(41);
        c = grid.Columns().Add("VPreferred");
        c->Title.SetCaption("Preferred");
        c->SetWidth(20);
        c->Checkboxes = true;
    }

    void Open() {
        vendors.Open();
        query1.Open();
        grid.SetDataSource(&source);
        grid.SumList().SetActive(true);
        grid.LayoutChanged();
        grid.Selection().SelectAll();
    }
};

struct TFigure {
    double seconds = 0;      // the whole export, the sync included
    double syncSeconds = 0;  // of which waiting for the file to reach the disk
    qint64 bytes = 0;
    long extraKiB = 0;
};

TFigure Measure(const std::function<qint64()>& run, bool toMemory) {
    const long before = KiB("VmRSS:");
    ResetPeak();
    const double syncBefore = TCheckedFile::SyncSeconds();
    QElapsedTimer timer;
    timer.start();
    TFigure f;
    f.bytes = run();
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.syncSeconds = TCheckedFile::SyncSeconds() - syncBefore;
    f.extraKiB = KiB("VmHWM:") - before - (toMemory ? f.bytes / 1024 : 0);
    return f;
}

// Waits until the file system holding dir has written out what it holds.
void SettleDisk(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void WriteAndSync(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return;
    const QByteArray piece(1024 * 1024, 'x');
    for (qint64 left = bytes; left > 0; left -= piece.size())
        file.write(piece.constData(), std::min<qint64>(left, piece.size()));
    ::fsync(file.handle());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_export large.db [work-dir [format [pairs]]]\n");
        return 2;
    }
    const QString dbPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir tempDir;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tempDir.path();
    QDir().mkpath(work);
    QTextStream out(stdout);

    // The peer: the sqlite3 shell writing the query's rows as CSV from a
    // table that holds them, so that only formatting and writing count.
    const QString peerDb = work + "/peer.db";
    QFile::remove(peerDb);
    {
        QString attached = dbPath;
        attached.replace('\'', "''");
        const QString prepare =
            "ATTACH '" + attached +
            "' AS src; CREATE TABLE q AS SELECT Vendors.VendorNo VNo, Vendors.VendorName VName, "
            "Vendors.Preferred VPreferred, Parts.PartNo PNo, Parts.Description PDescription, "
            "Parts.Cost PCost, Items.Qty IQty FROM src.Vendors Vendors, src.Parts Parts, "
            "src.Items Items WHERE Vendors.VendorNo = Parts.VendorNo AND "
            "Parts.PartNo = Items.PartNo ORDER BY Items.Qty, Parts.Cost;";
        QProcess prep;
        prep.start("sqlite3", {peerDb, prepare});
        prep.waitForFinished(-1);
        if (prep.exitCode() != 0) {
            std::fprintf(stderr, "peer preparation failed: %s\n",
                         prep.readAllStandardError().constData());
            return 1;
        }
    }
    // One run of the peer, to a real file.
    const auto runPeer = [&] {
        const QString peerOut = work + "/peer.csv";
        const double seconds = Seconds([&] {
            QProcess shell;
            shell.setStandardOutputFile(peerOut);
            shell.start("sqlite3", {"-csv", peerDb, "SELECT * FROM q;"});
            shell.waitForFinished(-1);
        });
        QFile::remove(peerOut);
        return seconds;
    };

    TAliasRegistry::SetAliasPath("DEMODATA", dbPath);
    TQuery1Grid g;
    const double openSeconds = Seconds([&] { g.Open(); });
    const int rows = g.query1.RecordCount();
    out << "rows: " << rows << ", Query1 open: " << QString::number(openSeconds, 'f', 2) << " s  ["
        << LoadText() << "]\n";
    out.flush();

    struct TCase {
        const char* name;
        TDBGridXExportClass cls;
        double goal;  // times the peer's rate, at the minimum pair
    };
    const TCase cases[] = {
        {"text", &CreateGridExporter<TDBGridXExportAsText>, 5},
        {"csv", &CreateGridExporter<TDBGridXExportAsCSV>, 5},
        {"html", &CreateGridExporter<TDBGridXExportAsHTML>, 2},
        {"rtf", &CreateGridExporter<TDBGridXExportAsRTF>, 2},
        {"xls", &CreateGridExporter<TDBGridXExportAsXLS>, 8},
        {"gridxif", &CreateGridExporter<TDBGridXExportAsGRIDXIF>, 10},
    };
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const int pairs = argc > 4 ? std::max(1, QString::fromLocal8Bit(argv[4]).toInt()) : 5;
    const QString file = work + "/export.out";
    bool first = true;
    for (const TCase& c : cases) {
        if (!QString(c.name).startsWith(only))
            continue;
        const bool xls = c.cls == &CreateGridExporter<TDBGridXExportAsXLS>;
        int exported = rows;
        if (xls && rows + 3 > 65536) {
            // A worksheet holds 65536 rows: the spreadsheet runs on as many
            // records as fit, as a rectangle over all columns.
            exported = 65536 - 3;
            g.query1.First();
            const TBookmark top = g.query1.GetBookmark();
            g.query1.MoveBy(exported - 1);
            g.grid.Selection().SelectRect(top, 0, g.query1.GetBookmark(),
                                          g.grid.Columns().Count() - 1);
            g.query1.First();
        }
        std::vector<double> ratios;
        try {
            for (int pair = 0; pair < pairs; ++pair) {
                // The peer and ours in turn, each to a real file; the first
                // export after the open is timed as it comes, cold.
                // The disk first finishes what the files removed before
                // left it (freeing their blocks), untimed: that work is the
                // benchmark's, not the next run's.
                SettleDisk(work);
                const double peerSeconds = runPeer();
                const double peerLoad = LoadAverage();
                SettleDisk(work);
                TFigure f = Measure(
                    [&] {
                        ExportGridToFile(c.cls, &g.grid, file, false);
                        return QFileInfo(file).size();
                    },
                    false);
                QFile::remove(file);
                const double ratio = (exported / f.seconds) / (rows / peerSeconds);
                ratios.push_back(ratio);
                out << "  " << c.name << " pair " << pair + 1 << ": peer "
                    << QString::number(peerSeconds, 'f', 3) << " s (" << rows << " rows, load "
                    << QString::number(peerLoad, 'f', 2) << "), ours "
                    << QString::number(f.seconds, 'f', 3) << " s (export "
                    << QString::number(f.seconds - f.syncSeconds, 'f', 3) << " s + sync "
                    << QString::number(f.syncSeconds, 'f', 3) << " s, " << exported << " rows, "
                    << f.bytes / 1024 << " KiB, extra memory " << f.extraKiB << " KiB, "
                    << LoadText() << ") = " << QString::number(ratio, 'f', 2) << " x"
                    << (first ? "  [cold: first export after open]" : "") << "\n";
                out.flush();
                first = false;
            }
        } catch (const Exception& e) {
            out << c.name << ": failed: " << e.Message() << "\n";
            continue;
        }
        {
            // A save over an existing file waits for the disk before the
            // rename (the old file must survive a power loss); the pairs
            // write new files, which are not waited for. Once, beside.
            ExportGridToFile(c.cls, &g.grid, file, false);
            SettleDisk(work);
            const TFigure f = Measure(
                [&] {
                    ExportGridToFile(c.cls, &g.grid, file, false);
                    return QFileInfo(file).size();
                },
                false);
            QFile::remove(file);
            out << "  " << c.name
                << " over an existing file: " << QString::number(f.seconds, 'f', 3) << " s (export "
                << QString::number(f.seconds - f.syncSeconds, 'f', 3) << " s + sync "
                << QString::number(f.syncSeconds, 'f', 3) << " s, " << LoadText() << ")\n";
        }
        {
            // The format's own work, beside: the same export into a device
            // that keeps nothing.
            TNullDevice sink;
            const double seconds =
                Seconds([&] { ExportGridToStream(c.cls, &g.grid, &sink, false); });
            out << "  " << c.name
                << " into a device that keeps nothing: " << QString::number(seconds, 'f', 3)
                << " s (" << sink.Written() / 1024 << " KiB, " << LoadText() << ")\n";
            // And the disk's: as many bytes written in 1 MB pieces and
            // synced, with nothing to make.
            const double disk = Seconds([&] { WriteAndSync(file, sink.Written()); });
            QFile::remove(file);
            out << "  the disk alone: " << sink.Written() / 1024 << " KiB written and synced in "
                << QString::number(disk, 'f', 3) << " s ("
                << QString::number(sink.Written() / 1e6 / disk, 'f', 0) << " MB/s, " << LoadText()
                << ")\n";
        }
        if (xls)
            g.grid.Selection().SelectAll();
        out << c.name << " to a file: min " << QString::number(MinOf(ratios), 'f', 2)
            << " x, median " << QString::number(MedianOf(ratios), 'f', 2) << " x the peer over "
            << ratios.size() << " pairs (goal >= " << c.goal << " x at the minimum)  ["
            << LoadText() << "]\n";
        out.flush();
    }
    return 0;
}
