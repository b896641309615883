// Export throughput: all of Query1 (titles and both footer rows) in every
// format, against the sqlite3 shell writing the same rows as CSV.
//
//   bench_export large.db [work-dir [format]]
//
// The database comes from make_sample_db --items N. Figures are rows per
// second; "extra memory" is the growth of the peak resident set during one
// export, less the bytes of the export itself when it goes to memory.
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
#include "exchange/DBGridXExportAsHTML.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXExportAsXLS.h"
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
    double seconds = 0;
    qint64 bytes = 0;
    long extraKiB = 0;
};

TFigure Measure(const std::function<qint64()>& run, bool toMemory) {
    const long before = KiB("VmRSS:");
    ResetPeak();
    QElapsedTimer timer;
    timer.start();
    TFigure f;
    f.bytes = run();
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.extraKiB = KiB("VmHWM:") - before - (toMemory ? f.bytes / 1024 : 0);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_export large.db [work-dir [format]]\n");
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
    double peerSeconds = 0;
    {
        const QString peerOut = work + "/peer.csv";
        QElapsedTimer timer;
        timer.start();
        QProcess shell;
        shell.setStandardOutputFile(peerOut);
        shell.start("sqlite3", {"-csv", peerDb, "SELECT * FROM q;"});
        shell.waitForFinished(-1);
        peerSeconds = timer.nsecsElapsed() / 1e9;
        QFile::remove(peerOut);
    }

    TAliasRegistry::SetAliasPath("DEMODATA", dbPath);
    TQuery1Grid g;
    QElapsedTimer openTimer;
    openTimer.start();
    g.Open();
    const double openSeconds = openTimer.nsecsElapsed() / 1e9;
    const int rows = g.query1.RecordCount();
    const double peerRate = rows / peerSeconds;
    out << "rows: " << rows << ", Query1 open: " << QString::number(openSeconds, 'f', 2) << " s\n";
    out << "peer sqlite3 -csv to file: " << QString::number(peerSeconds, 'f', 3) << " s, "
        << qRound64(peerRate) << " rows/s\n";
    out.flush();

    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // The hot path on its own: one pass reading every column's display
    // text, and one reading every field's value as a string.
    if (only.isEmpty()) {
        const TColumnsXList columns = g.grid.VisibleColumns();
        g.query1.DisableControls();
        QElapsedTimer timer;
        timer.start();
        qint64 chars = 0;
        for (g.query1.First(); !g.query1.Eof(); g.query1.Next())
            for (TColumnX* c : columns)
                chars += g.grid.ColumnDisplayText(c).size();
        const double display = timer.nsecsElapsed() / 1e9;
        timer.restart();
        for (g.query1.First(); !g.query1.Eof(); g.query1.Next())
            for (int i = 0; i < g.query1.FieldCount(); ++i)
                chars += g.query1.Fields(i)->AsString().size();
        const double fields = timer.nsecsElapsed() / 1e9;
        timer.restart();
        for (g.query1.First(); !g.query1.Eof(); g.query1.Next())
            ++chars;
        const double walk = timer.nsecsElapsed() / 1e9;
        out << "ColumnDisplayText pass (" << columns.size()
            << " columns): " << QString::number(display, 'f', 3) << " s, "
            << qRound64(rows / display) << " rows/s\n";
        out << "field AsString pass (" << g.query1.FieldCount()
            << " fields): " << QString::number(fields, 'f', 3) << " s, " << qRound64(rows / fields)
            << " rows/s\n";
        for (TColumnX* c : columns) {
            timer.restart();
            for (g.query1.First(); !g.query1.Eof(); g.query1.Next())
                chars += g.grid.ColumnDisplayText(c).size();
            const double one = timer.nsecsElapsed() / 1e9;
            timer.restart();
            for (g.query1.First(); !g.query1.Eof(); g.query1.Next())
                chars += c->Field() != nullptr;
            const double lookup = timer.nsecsElapsed() / 1e9;
            out << "  ColumnDisplayText " << c->FieldName() << ": "
                << QString::number(one * 1e9 / rows, 'f', 0) << " ns per cell (of which "
                << QString::number(lookup * 1e9 / rows, 'f', 0) << " ns finding the field)\n";
        }
        out << "First/Next/Eof pass: " << QString::number(walk, 'f', 3) << " s"
            << (chars < 0 ? "" : "") << "\n";
        g.query1.First();
        g.query1.EnableControls();
    }

    struct TCase {
        const char* name;
        TDBGridXExportClass cls;
        bool toFile;
        double goal;  // times the peer's rate
    };
    const TCase cases[] = {
        {"engine alone (writes nothing)", &CreateGridExporter<TDBGridXExport>, false, 3},
        {"text  -> memory", &CreateGridExporter<TDBGridXExportAsText>, false, 3},
        {"text  -> file  ", &CreateGridExporter<TDBGridXExportAsText>, true, 3},
        {"csv   -> memory", &CreateGridExporter<TDBGridXExportAsCSV>, false, 3},
        {"csv   -> file  ", &CreateGridExporter<TDBGridXExportAsCSV>, true, 3},
        {"html  -> memory", &CreateGridExporter<TDBGridXExportAsHTML>, false, 1},
        {"rtf   -> memory", &CreateGridExporter<TDBGridXExportAsRTF>, false, 1},
        {"xls   -> memory", &CreateGridExporter<TDBGridXExportAsXLS>, false, 5},
        {"xls   -> file  ", &CreateGridExporter<TDBGridXExportAsXLS>, true, 5},
    };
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
        // The spreadsheet run is short (some 50 ms), so one pause of the
        // machine would swing it: its figure is the median of five runs.
        const int repeats = xls ? 5 : 1;
        std::vector<TFigure> figures;
        TFigure f;
        try {
            for (int r = 0; r < repeats; ++r) {
                if (c.toFile) {
                    const QString file = work + "/export.out";
                    f = Measure(
                        [&] {
                            ExportGridToFile(c.cls, &g.grid, file, false);
                            return QFileInfo(file).size();
                        },
                        false);
                    QFile::remove(file);
                } else {
                    f = Measure(
                        [&] {
                            QBuffer buffer;
                            buffer.open(QIODevice::WriteOnly);
                            ExportGridToStream(c.cls, &g.grid, &buffer, false);
                            return buffer.size();
                        },
                        true);
                }
                figures.push_back(f);
            }
        } catch (const Exception& e) {
            out << c.name << ": failed: " << e.Message() << "\n";
            continue;
        }
        std::sort(figures.begin(), figures.end(),
                  [](const TFigure& a, const TFigure& b) { return a.seconds < b.seconds; });
        f = figures[figures.size() / 2];
        for (const TFigure& each : figures)
            f.extraKiB = std::max(f.extraKiB, each.extraKiB);
        if (xls)
            g.grid.Selection().SelectAll();
        const double rate = exported / f.seconds;
        out << c.name << ": " << QString::number(f.seconds, 'f', 3) << " s, " << qRound64(rate)
            << " rows/s = " << QString::number(rate / peerRate, 'f', 2) << " x peer (goal "
            << c.goal << "), " << f.bytes / 1024 << " KiB written, extra memory " << f.extraKiB
            << " KiB" << (xls && exported != rows ? " [65533 records]" : "")
            << (repeats > 1 ? ", median of 5" : "") << "\n";
        out.flush();
    }
    return 0;
}
