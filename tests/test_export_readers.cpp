// Exports read back by other programs: LibreOffice converts a rich-text
// export to PDF and to text and a spreadsheet export to CSV, xlrd reads the
// spreadsheet too, and what they read is compared with what the grid shows.
// The PDF page is rendered to see that the table is readable, not painted
// over.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "ExportFixture.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsXLS.h"

namespace {

// Runs a program to its end; the text of a failure, or empty.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return program + " did not finish";
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + " failed: " + QString::fromLocal8Bit(process.readAll());
    return QString();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows of a CSV text with ',' between fields and '"' around those that
// need it (a line feed or a quote inside).
QList<QStringList> ParseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Part, Qty and Cost with the values that trip readers up, a sum footer on
// yellow, titles on the button face.
struct TAwkwardGrid : TFixtureDatabase, TFixtureGrid {
    TColumnX *part, *qty, *cost;
    TAwkwardGrid()
        : TFixtureDatabase({"CREATE TABLE t (N INTEGER, Part TEXT, Qty INTEGER, Cost REAL)",
                            "INSERT INTO t VALUES (1, 'Café Ærø — 5€', 12, 1.5), "
                            "(2, 'Line1' || char(10) || 'Line2', 3, NULL), "
                            "(3, '{x} \\ y; \"q\"', -7, 2.25), (4, '漢字', 0, 0.125)"}),
          TFixtureGrid("SELECT N, Part, Qty, Cost FROM t ORDER BY N") {
        query.Add<TIntegerField>("N")->Visible = false;
        query.Add<TStringField>("Part", 30);
        query.Add<TIntegerField>("Qty");
        query.Add<TFloatField>("Cost");
        part = AddColumn("Part", 160);
        part->Title.SetCaption("Pièce");
        qty = AddColumn("Qty", 60);
        qty->Footer.ValueType = fvtSum;
        cost = AddColumn("Cost", 80);
        cost->Footer.ValueType = fvtSum;
        grid.FooterColor = clYellow;
        grid.SetFooterRowCount(1);
        grid.SumList().SetActive(true);
        Open();
        grid.Selection().SelectAll();
    }
    TColumnsXList Columns() const { return {part, qty, cost}; }
};

}  // namespace

class TestExportReaders : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString profile_;

    // Converts a file with LibreOffice into the directory; the new file.
    QString Convert(const QString& file, const QString& format, const QString& extension) {
        const QString out = dir_.filePath("out");
        const QString error = Run("soffice", {"--headless", "-env:UserInstallation=" + profile_,
                                              "--convert-to", format, "--outdir", out, file});
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return out + '/' + QFileInfo(file).completeBaseName() + '.' + extension;
    }

  private slots:
    void initTestCase() {
        UseClassicPalette();
        QVERIFY(dir_.isValid());
        // A profile of this run's own, so that runs side by side never meet.
        profile_ = QUrl::fromLocalFile(dir_.filePath("profile")).toString();
    }

    // Writer shows the table as the grid does: every cell's text, a line
    // break inside a value kept, titles grey and footers yellow on a page
    // that is not painted dark.
    void richTextInWriter() {
        TAwkwardGrid g;
        const QString rtf = dir_.filePath("table.rtf");
        ExportGridToFile<TDBGridXExportAsRTF>(&g.grid, rtf, false);

        // One line per cell paragraph, a cell's line break as a new line.
        QStringList expected;
        for (TColumnX* column : g.Columns())
            expected << column->Title.Caption();
        for (g.query.First(); !g.query.Eof(); g.query.Next())
            for (TColumnX* column : g.Columns())
                expected << g.grid.ColumnDisplayText(column).split('\n');
        for (TColumnX* column : g.Columns())
            expected << g.grid.GridFooterText(0, column);
        QString text = QString::fromUtf8(
            ReadFile(Convert(rtf, "txt:Text (encoded):UTF8", "txt")).replace("\r\n", "\n"));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QStringList lines = text.split('\n');
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QCOMPARE(lines, expected);

        const QString pdf = Convert(rtf, "pdf", "pdf");
        QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
        const QString error =
            Run("pdftoppm", {"-r", "60", "-png", "-singlefile", pdf, dir_.filePath("page")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QImage page(dir_.filePath("page.png"));
        QVERIFY(!page.isNull());
        // Within the table's bounds: little ink, and the title and footer
        // colours plainly there.
        QRect table;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 250)
                    table |= QRect(x, y, 1, 1);
        QVERIFY(table.width() > 50 && table.height() > 20);
        int dark = 0, grey = 0, yellow = 0;
        for (int y = table.top(); y <= table.bottom(); ++y) {
            for (int x = table.left(); x <= table.right(); ++x) {
                const QRgb p = page.pixel(x, y);
                const int r = qRed(p), gr = qGreen(p), b = qBlue(p);
                if (qGray(p) < 80)
                    ++dark;
                else if (std::abs(r - 192) < 12 && std::abs(gr - 192) < 12 &&
                         std::abs(b - 192) < 12)
                    ++grey;
                else if (r > 220 && gr > 220 && b < 60)
                    ++yellow;
            }
        }
        const double area = double(table.width()) * table.height();
        QVERIFY2(dark < 0.3 * area, qPrintable(QString("dark %1 of %2").arg(dark).arg(area)));
        QVERIFY2(grey > 0.1 * area, qPrintable(QString("grey %1 of %2").arg(grey).arg(area)));
        QVERIFY2(yellow > 0.1 * area, qPrintable(QString("yellow %1 of %2").arg(yellow).arg(area)));
    }

    // Calc and xlrd (with its defaults) read the sheet's labels in their
    // own characters (a character Windows-1252 lacks is "?") and its
    // numbers as numbers.
    void spreadsheetInCalcAndXlrd() {
        TAwkwardGrid g;
        const QString xls = dir_.filePath("sheet.xls");
        ExportGridToFile<TDBGridXExportAsXLS>(&g.grid, xls, false);
        const QString csv = Convert(xls, "csv:Text - txt - csv (StarCalc):44,34,76", "csv");
        CompareSheet(ParseCsv(QString::fromUtf8(ReadFile(csv))), g);
        QVERIFY2(QFile::exists(SystemPython), SystemPython);
        // The cells as CSV again, numbers as Python writes them.
        const QString script = dir_.filePath("read.py");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "import csv, sys, xlrd\n"
            "sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
            "out = csv.writer(open(sys.argv[2], 'w', encoding='utf-8', newline=''))\n"
            "for r in range(sheet.nrows):\n"
            "    out.writerow(sheet.row_values(r))\n");
        file.close();
        const QString read = dir_.filePath("xlrd.csv");
        const QString error = Run(SystemPython, {script, xls, read});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        CompareSheet(ParseCsv(QString::fromUtf8(ReadFile(read))), g);
    }

  private:
    static constexpr const char* SystemPython = "/usr/bin/python3";  // the one with xlrd

    static void CompareSheet(const QList<QStringList>& rows, TAwkwardGrid& g) {
        QCOMPARE(rows.size(), 1 + 4 + 1);
        QCOMPARE(rows[0], QStringList({"Pièce", "Qty", "Cost"}));
        int r = 1;
        for (g.query.First(); !g.query.Eof(); g.query.Next(), ++r) {
            const QString part = g.grid.ColumnDisplayText(g.part);
            QCOMPARE(rows[r][0], part == "漢字" ? QString("??") : part);
            QCOMPARE(rows[r][1].toDouble(), g.query.FieldByName("Qty")->AsFloat());
            if (g.query.FieldByName("Cost")->IsNull())
                QCOMPARE(rows[r][2], QString());
            else
                QCOMPARE(rows[r][2].toDouble(), g.query.FieldByName("Cost")->AsFloat());
        }
        QCOMPARE(rows[r].size(), 3);
        QCOMPARE(rows[r][0], QString());
        QCOMPARE(rows[r][1].toDouble(), 8.0);
        QCOMPARE(rows[r][2].toDouble(), 3.875);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable("soffice").isEmpty()) {
        std::puts("LibreOffice (soffice) is not installed: skipped");
        return 77;
    }
    TestExportReaders test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_export_readers.moc"
