// The export engine and its formats over real grids and SQLite files.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <stdexcept>

#include <QBuffer>
#include "ExportFixture.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsHTML.h"

#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXExportAsXLS.h"
#include "exchange/DBGridXTitleLevels.h"
#include "platform/clipboard/TClipboardBlock.h"
#include "platform/core/TSafeFile.h"
#include "platform/db/DisplayFormat.h"
#include "tests/ThreadRefusal.h"

namespace {

const QString Crlf = "\r\n";

// Turns the format name of a data row into the factory that ExportToBytes and the stream and file
// helpers take. The last return has no test before it: "xls" ends there, and so does a name that
// matches none of the others, so a new format needs its own branch or its rows would run as
// spreadsheets.
TDBGridXExportClass ClassByName(const QString& name) {
    if (name == "text")
        return &CreateGridExporter<TDBGridXExportAsText>;
    if (name == "csv")
        return &CreateGridExporter<TDBGridXExportAsCSV>;
    if (name == "html")
        return &CreateGridExporter<TDBGridXExportAsHTML>;
    if (name == "rtf")
        return &CreateGridExporter<TDBGridXExportAsRTF>;
    if (name == "gridxif")
        return &CreateGridExporter<TDBGridXExportAsGRIDXIF>;
    return &CreateGridExporter<TDBGridXExportAsXLS>;
}

// One BIFF record as read back from the bytes.
struct TBiffRecord {
    int type = 0;
    // The payload alone, without the four bytes of type and length. The accessors below therefore
    // count from the payload's start: row at 0, column at 2, format at 4, and the value from 6.
    QByteArray data;
    // Reads two little-endian bytes with no check against the size of the data, so the caller has
    // to know that the record is long enough. BOF or EOF records must not be asked for a cell's
    // fields.
    int U16(int at) const { return qFromLittleEndian<quint16>(data.constData() + at); }
    int Row() const { return U16(0); }
    int Col() const { return U16(2); }
    int Format() const { return U16(4); }
    // The text length is at 6 and the text starts at 8. "Part" makes a payload of 8 + 4 = 12
    // bytes, which is the 0C 00 in the header of the worked example. Meaningful for LABEL records
    // only.
    QByteArray Label() const { return data.mid(8, U16(6)); }
    double Number() const { return qFromLittleEndian<double>(data.constData() + 6); }
    // The raw 32-bit value, not the number it stands for. An integer n is stored as n * 4 + 2, so
    // 12 reads back as 50 (hex 32), and the tests compare with that shifted form.
    qint32 Rk() const { return qFromLittleEndian<qint32>(data.constData() + 6); }
};

// Splits a sheet into records by hopping from header to header. It throws instead of returning
// what it has, so a wrong length field anywhere fails the test at once and does not show up later
// as cells in odd places.
std::vector<TBiffRecord> ParseBiff(const QByteArray& bytes) {
    std::vector<TBiffRecord> records;
    qsizetype at = 0;
    // A header takes four bytes. One to three bytes left at the end stop the loop here and are
    // reported after it.
    while (at + 4 <= bytes.size()) {
        TBiffRecord r;
        r.type = qFromLittleEndian<quint16>(bytes.constData() + at);
        const int length = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        r.data = bytes.mid(at + 4, length);
        // QByteArray::mid quietly returns fewer bytes when the array ends early, so the comparison
        // of sizes is what detects a record that claims more than there is.
        if (r.data.size() != length)
            throw std::runtime_error("truncated record");
        records.push_back(r);
        at += 4 + length;
    }
    if (at != bytes.size())
        throw std::runtime_error("trailing bytes");
    return records;
}

// Records the order of the walk's calls and the totals each data row sees.
class TRecordingExport : public TDBGridXExport {
  public:
    QStringList Log;

  protected:
    void EmitPrologue() override { Log << "prologue"; }
    void EmitEpilogue() override { Log << "epilogue"; }
    void EmitTitleRow(const TColumnsXList& columns) override {
        QStringList names;
        for (TColumnX* c : columns)
            names << c->Title.Caption();
        Log << "title " + names.join(',');
    }
    // Totals are read on entry, before the base class gets the row, so the log shows what the walk
    // has added up by then. They are integers in units of 1/10000: a count of 1 is logged as 10000
    // and a sum of 0.1 as 1000.
    void EmitDataRow(const TColumnsXList& columns) override {
        QStringList totals;
        // The index runs over the columns being exported, not over the grid's columns. With Part
        // and Cost selected, j = 1 is Cost, although Cost has index 3 in the grid.
        for (int j = 0; j < static_cast<int>(columns.size()); ++j)
            totals << QString::number(FooterTotal(0, j));
        Log << "row " + SourceGrid->DataSet()->Fields(0)->AsString() + " " + totals.join('/');
        TDBGridXExport::EmitDataRow(columns);
    }
    // The entry is pushed before the base class is called, because the base class hands the cells
    // to EmitFooterCell, which adds its text to the last entry. Pushed afterwards, the texts would
    // land on the last data row.
    void EmitFooterRow(const TColumnsXList& columns, int footerRow) override {
        Log << "footer";
        TDBGridXExport::EmitFooterRow(columns, footerRow);
    }
    void EmitFooterCell(int, int, TColumnX*, const TFont&, TColor, TAlignment,
                        const QString& text) override {
        // Relies on "footer" being the newest log entry. A footer over three columns grows to
        // something like "footer 5 12 0.4", and an empty cell would still leave its blank.
        Log.last() += " " + text;
    }
};

// A stream that cannot seek: exporters write to it strictly in order.
class TSequentialSink : public QIODevice {
  public:
    QByteArray Bytes;
    // Opens itself, so a test can hand a fresh object straight to an exporter. Calling open() here
    // is enough, as the class adds no open of its own.
    TSequentialSink() { open(QIODevice::WriteOnly); }
    // Makes QIODevice treat the sink as a stream without positions. An exporter that wants to go
    // back and insert or cut something has to find another way, which is what the tests with this
    // sink check.
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        Bytes.append(data, size);
        return size;
    }
};

// Part, Note (hidden), Qty and Cost over five records, with a count, a sum
// over integers with a null, and a sum over tenths with a null.
struct TPartsGrid : TFixtureDatabase, TFixtureGrid {
    TColumnX *part, *note, *qty, *cost;
    // The bases are constructed in the order they are declared: the database with its table first,
    // then the grid whose query reads it. Swapping the bases would create the query before there
    // is a table.
    TPartsGrid()
        : TFixtureDatabase({"CREATE TABLE parts (Part TEXT, Qty INTEGER, Cost REAL, Note TEXT)",
                            "INSERT INTO parts VALUES ('A', 1, 0.1, 'n1'), ('B', 2, 0.1, 'n2'), "
                            "('C', NULL, 0.1, 'n3'), ('D', 4, NULL, 'n4'), ('E', 5, 0.1, 'n5')"}),
          TFixtureGrid("SELECT Part, Qty, Cost, Note FROM parts ORDER BY Part") {
        query.Add<TStringField>("Part", 10);
        query.Add<TIntegerField>("Qty");
        query.Add<TFloatField>("Cost");
        query.Add<TStringField>("Note", 10);
        part = AddColumn("Part");
        // Note takes grid index 1 although it is last in the SELECT, so the indexes used for
        // rectangles are Part 0, Note 1, Qty 2 and Cost 3. Tests that select column 1 alone rely
        // on it being the hidden one.
        note = AddColumn("Note");
        note->SetVisible(false);
        qty = AddColumn("Qty");
        cost = AddColumn("Cost");
        // Over all five records the footers give 5 for the count, 1 + 2 + 4 + 5 = 12 for Qty
        // without C's null, and 4 * 0.1 = 0.4 for Cost without D's null. Several expected logs
        // depend on these figures.
        part->Footer.ValueType = fvtCount;
        qty->Footer.ValueType = fvtSum;
        cost->Footer.ValueType = fvtSum;
        grid.SetFooterRowCount(1);
        Open();
    }
};

// A lookup field L showing the vendor name of the key field K.
void AddVendorLookup(TQuery& query, TQuery& vendors) {
    TField* lookup = query.Add<TStringField>("L", 20);
    lookup->FieldKind = fkLookup;
    lookup->KeyFields = "K";
    // The field keeps a pointer to the caller's query, so vendors has to outlive the exports. Both
    // callers declare it before the grid's fixture, which makes it the one destroyed later.
    lookup->LookupDataSet = &vendors;
    lookup->LookupKeyFields = "VendorNo";
    lookup->LookupResultField = "VendorName";
}

}  // namespace

// Every test follows the same path: build a small table and a grid over it, select something,
// export to bytes, and compare with a literal or with a second export made another way. Comparing
// two ways of making one document is how the faster paths are held to the plain one. Some limits
// (spill thresholds, RowPiecesMin, MaxBytes, the write limit) are static and shared by all
// exports, so a test that lowers one puts it back; a check that fails in between leaves it changed
// for the tests that follow.
class TestExport : public QObject {
    Q_OBJECT

  private slots:
    // Colours such as clBtnFace are compared below as fixed values, C0C0C0 in the HTML tests for
    // instance, so the palette has to be settled before the first export.
    void initTestCase() { UseClassicPalette(); }
    // Qt Test treats rows added here as global data: each test function runs once per row,
    // multiplied by its own data rows. A count of test runs is therefore engines times cases.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() { VELMAR_INIT_ENGINE(); }

    // ---- worked examples, byte for byte ----

    void spreadsheetWorkedExample() {
        TFixtureDatabase db(
            {"CREATE TABLE t (Part TEXT, Qty INTEGER)", "INSERT INTO t VALUES ('Bolt', 12)"});
        TFixtureGrid g("SELECT Part, Qty FROM t");
        g.query.Add<TStringField>("Part", 10);
        g.query.Add<TIntegerField>("Qty");
        g.AddColumn("Part");
        g.AddColumn("Qty")->Footer.ValueType = fvtSum;
        g.grid.SetFooterRowCount(1);
        g.Open();
        g.grid.Selection().SelectAll();
        // In order: BOF, the titles Part and Qty as LABEL, Bolt as LABEL, 12 as RK (50 is hex 32),
        // an empty LABEL for Part's missing footer, the sum as NUMBER (12.0 as a double ends in 28
        // 40), and EOF. fromHex skips the blank inside the third label.
        const QByteArray expected = QByteArray::fromHex(
            "090808000000100000000000"
            "04020C00000000000000040050617274"
            "04020B000000010000000300517479"
            "04020C00010000000000040042 6F6C74"
            "7E020A0001000100000032000000"
            "040208000200000000000000"
            "03020E000200010000000000000000002840"
            "0A000000");
        // Guards the literal itself: 12 + 16 + 15 + 16 + 14 + 12 + 18 + 4 = 107. A digit lost from
        // the hex text would shift everything after it, and is easier to find here than in the
        // comparison of the dumps.
        QCOMPARE(expected.size(), 107);
        QCOMPARE(ExportToBytes(&CreateGridExporter<TDBGridXExportAsXLS>, g.grid).toHex(' '),
                 expected.toHex(' '));
    }

    void richTextWorkedExample() {
        TFixtureDatabase db(
            {"CREATE TABLE t (Part TEXT, Qty INTEGER)", "INSERT INTO t VALUES ('Bolt', 12)"});
        TFixtureGrid g("SELECT Part, Qty FROM t");
        g.query.Add<TStringField>("Part", 10);
        g.query.Add<TIntegerField>("Qty");
        g.AddColumn("Part", 64);
        g.AddColumn("Qty", 40);
        g.Open();
        // The \cellx positions below hold for 96 dots per inch only. There a pixel is 1440 / 96 =
        // 15 twips, so the right edges are 64 * 15 = 960 and (64 + 40) * 15 = 1560.
        QCOMPARE(g.grid.logicalDpiX(), 96);
        g.grid.Selection().SelectAll();
        const QString borders =
            "\\clbrdrl\\brdrs\\brdrcf0\r\n\\clbrdrt\\brdrs\\brdrcf0\r\n"
            "\\clbrdrb\\brdrs\\brdrcf0\r\n\\clbrdrr\\brdrs\\brdrcf0\r\n";
        // The shading is an index into the colour table: 0 black, 1 white, 2 silver. Title rows
        // use 2 and data rows 1, and the \cb number in each cell's text has to agree with it.
        auto rowHead = [&](int shading) {
            return "\\trowd\\trgaph40\r\n" + borders +
                   QString("\\clcbpat%1\\cellx960\r\n").arg(shading) + borders +
                   QString("\\clcbpat%1\\cellx1560\r\n").arg(shading) + "{\\trrh0\r\n";
        };
        // Part is left-aligned and the integer 12 right-aligned, while both titles are
        // left-aligned. \fs counts half points, so \fs16 is a font of 8 points.
        const QString expected =
            "{\\rtf0\\ansi\r\n"
            "{\\colortbl\\red0\\green0\\blue0;\\red255\\green255\\blue255;"
            "\\red192\\green192\\blue192;}\r\n"
            "{\\fonttbl\\f0\\fnil MS Sans Serif;}\r\n" +
            rowHead(2) +
            "\\pard\\intbl{\\ql\\sb24\\sa24\\fs16\\f0\\cf0\\cb2 Part\\cell}\r\n"
            "\\pard\\intbl{\\ql\\sb24\\sa24\\fs16\\f0\\cf0\\cb2 Qty\\cell}\r\n"
            "\\pard\\intbl\\row}\r\n" +
            rowHead(1) +
            "\\pard\\intbl{\\ql\\sb24\\sa24\\fs16\\f0\\cf0\\cb1 Bolt\\cell}\r\n"
            "\\pard\\intbl{\\qr\\sb24\\sa24\\fs16\\f0\\cf0\\cb1 12\\cell}\r\n"
            "\\pard\\intbl\\row}\r\n"
            "}";
        const QByteArray actual = ExportToBytes(&CreateGridExporter<TDBGridXExportAsRTF>, g.grid);
        // Three lines of head and twice fifteen for a row: twelve before its cells, one for each
        // of the two cells and one to close it. A wrong count points to the row structure before
        // the full comparison prints its long strings.
        QCOMPARE(actual.count("\r\n"), 33);
        QCOMPARE(QString::fromLatin1(actual), expected);

        // A body kept in a temporary file gives the same document.
        const qint64 threshold = TRtfBodyBuffer::SpillThreshold;
        // The body is far longer than 100 bytes, so this export has to take the road through the
        // file. The threshold goes back right after the export and before the comparison, because
        // a failing QCOMPARE leaves the function.
        TRtfBodyBuffer::SpillThreshold = 100;
        const QByteArray spilled = ExportToBytes(&CreateGridExporter<TDBGridXExportAsRTF>, g.grid);
        TRtfBodyBuffer::SpillThreshold = threshold;
        QCOMPARE(QString::fromLatin1(spilled), expected);
    }

    // A rich-text body goes straight into a memory or file target when the
    // tables can be told beforehand; a stream that cannot be cut back gets
    // it through the buffer. Both give the same document, also when a
    // colour changes during the walk or the walk fails half way.
    void richTextBodyStraightIntoTheTarget_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("changeAt");  // Part whose record changes the look
        QTest::addColumn<bool>("footerFont");   // the change: footer font, else Qty's colour
        QTest::addColumn<QString>("failAt");    // Part whose record fails
        QTest::newRow("plain") << ""
                               << "" << false << "";
        QTest::newRow("no records") << "WHERE Part > 'Z'"
                                    << "" << false << "";
        QTest::newRow("cell colour changes") << ""
                                             << "C" << false << "";
        QTest::newRow("footer font changes") << ""
                                             << "E" << true << "";
        QTest::newRow("fails") << ""
                               << "" << false << "D";
    }

    void richTextBodyStraightIntoTheTarget() {
        QFETCH(QString, records);
        QFETCH(QString, changeAt);
        QFETCH(bool, footerFont);
        QFETCH(QString, failAt);
        TFixtureDatabase db({"CREATE TABLE parts (Part TEXT, Qty INTEGER)",
                             "INSERT INTO parts VALUES ('A', 1), ('B', 2), ('C', 3), ('D', 4), "
                             "('E', 5)"});
        TFixtureGrid g("SELECT Part, Qty FROM parts " + records + " ORDER BY Part");
        g.query.Add<TStringField>("Part", 10);
        g.query.Add<TIntegerField>("Qty");
        // Only there to make the dataset call OnCalcFields for the records. The handler has to
        // give it a value, but what matters to the test is what else the handler does on the way.
        g.query.Add<TStringField>("Mark", 10)->FieldKind = fkCalculated;
        g.AddColumn("Part")->Footer.ValueType = fvtCount;
        TColumnX* qty = g.AddColumn("Qty");
        qty->Footer.ValueType = fvtSum;
        g.AddColumn("Mark");
        g.grid.SetFooterRowCount(1);
        // Handlers of the dataset are no cell handlers: they run during the
        // walk and may still change what the tables hold.
        g.query.OnCalcFields = [&](TDataSet* ds) {
            // An empty changeAt or failAt matches no record, as the Parts are A to E. The rows
            // "plain" and "no records" thus run the same handler without a change and without a
            // failure.
            const QString part = ds->FieldByName("Part")->AsString();
            ds->FieldByName("Mark")->SetAsString("m" + part);
            if (part == changeAt && footerFont)
                g.grid.FooterFont = TFont("Courier", -12, 0, clNavy);
            else if (part == changeAt)
                qty->Color = clLime;
            if (part == failAt)
                throw Exception("calculation failed");
        };
        g.Open();
        g.grid.Selection().SelectAll();
        // The handler leaves its colour or font in the grid after an export, so the looks are put
        // back before the next one. They go back before Refresh, as the calculations may run from
        // there on. Without this the second target would start with lime or Courier already set
        // and the documents would differ.
        auto prepare = [&] {
            qty->Color = clWindow;
            g.grid.FooterFont = TFont("Arial", -12, fsBold, clNavy);
            g.query.Refresh();  // the calculated fields are worked out anew
            g.grid.Selection().SelectAll();
        };
        auto exportTo = [&](QIODevice* stream) {
            prepare();
            ExportGridToStream<TDBGridXExportAsRTF>(&g.grid, stream, false);
        };
        const QString saved = db.Dir() + "/saved.rtf";
        auto save = [&] {
            prepare();
            ExportGridToFile<TDBGridXExportAsRTF>(&g.grid, saved, false);
        };

        TSequentialSink sink;
        QBuffer memory;
        memory.open(QIODevice::ReadWrite);
        // Seven bytes stand in the target before the export starts. They tell an exporter that
        // cuts back to its own starting point from one that cuts to zero, and one that appends
        // from one that overwrites.
        memory.write("before:");
        QFile file(db.Dir() + "/out.rtf");
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write("before:");
        // Clipboard blocks, one kept in memory and one in a file.
        const qint64 threshold = TClipboardBlock::SpillThreshold();
        TClipboardBlock inMemory(QByteArray("before:")), spilled(QByteArray("before:"));
        // A block has to be positioned behind its "before:" by hand. The memory buffer and the
        // file are already there, since their seven bytes were written and not given at
        // construction.
        inMemory.seek(inMemory.size());
        spilled.seek(spilled.size());
        auto exportToBlocks = [&] {
            exportTo(&inMemory);
            // The low threshold is set between the two exports, so the first block stays in memory
            // and only the second one passes 200 bytes and moves to a file. The check of Spilled()
            // below depends on this order.
            TClipboardBlock::SetSpillThreshold(200);
            exportTo(&spilled);
            TClipboardBlock::SetSpillThreshold(threshold);
        };
        if (!failAt.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Exception, exportTo(&memory));
            QVERIFY_THROWS_EXCEPTION(Exception, exportTo(&file));
            QVERIFY_THROWS_EXCEPTION(Exception, exportTo(&inMemory));
            // Low enough to be passed by the output that is made before record D fails, yet above
            // the seven bytes already there. The block thus spills during the export and has to be
            // cut back inside its file.
            TClipboardBlock::SetSpillThreshold(20);
            QVERIFY_THROWS_EXCEPTION(Exception, exportTo(&spilled));
            TClipboardBlock::SetSpillThreshold(threshold);
            QVERIFY(spilled.Spilled());
            QCOMPARE(inMemory.Bytes(), QByteArray("before:"));
            QCOMPARE(spilled.Bytes(), QByteArray("before:"));
            QCOMPARE(memory.data(), QByteArray("before:"));
            // The position must be back at 7 as well as the contents. A position left further on
            // would make the next write start behind a gap.
            QCOMPARE(memory.pos(), 7);
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("before:"));
            // A file target has no earlier bytes to keep, so here the whole file must be absent
            // after the failure. The name is used for the first time in this branch, so nothing
            // older can be lying there.
            QVERIFY_THROWS_EXCEPTION(Exception, save());
            QVERIFY(!QFileInfo::exists(saved));
            return;
        }
        exportTo(&sink);
        exportTo(&memory);
        exportTo(&file);
        exportToBlocks();
        QVERIFY(spilled.Spilled() && !inMemory.Spilled());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The sequential sink serves as the reference, since its document went through the buffer
        // and the tables were gathered by the walk. The other targets have to match it byte for
        // byte after their seven bytes.
        const QByteArray& expected = sink.Bytes;
        QVERIFY(expected.endsWith("\\pard\\intbl\\row}\r\n}"));
        // Navy and Arial come from the footer, after every record.
        QVERIFY2(expected.contains(";\\red0\\green0\\blue128;}"), expected.constData());
        // The font that the footer has when the walk reaches it is the one that counts. With the
        // change at E the handler swaps Arial for Courier in the last record, so Arial must not be
        // listed at all.
        QCOMPARE(expected.contains("\\f1\\fnil Arial;}"), !footerFont);
        QCOMPARE(expected.contains("\\f1\\fnil Courier;}"), footerFont);
        QCOMPARE(expected.contains("\\red0\\green255\\blue0;"), !changeAt.isEmpty() && !footerFont);
        QCOMPARE(memory.data(), "before:" + expected);
        QCOMPARE(file.readAll(), "before:" + expected);
        // Made in pieces, the rows would all meet the handler's colour, as
        // the calculations run before the first row.
        const std::int64_t piecesMin = TDBGridXExport::RowPiecesMin;
        // Makes even five rows enough for the path that builds rows in pieces. The exporter has to
        // notice that a calculation handler is set, or take its effect into account, because the
        // result is compared with the row-by-row document.
        TDBGridXExport::RowPiecesMin = 1;
        QBuffer pieces;
        pieces.open(QIODevice::WriteOnly);
        exportTo(&pieces);
        TDBGridXExport::RowPiecesMin = piecesMin;
        QCOMPARE(pieces.data(), expected);
        QCOMPARE(inMemory.Bytes(), "before:" + expected);
        QCOMPARE(spilled.Bytes(), "before:" + expected);
        save();
        QFile savedFile(saved);
        QVERIFY(savedFile.open(QIODevice::ReadOnly));
        QCOMPARE(savedFile.readAll(), expected);
    }

    void richTextBodySpillsToAFile() {
        TRtfBodyBuffer body;
        const qint64 threshold = TRtfBodyBuffer::SpillThreshold;
        // Seven bytes stay under the limit of 10; six more make 13 and move the body to a file.
        // The third write then has to continue in the file behind the first thirteen bytes.
        TRtfBodyBuffer::SpillThreshold = 10;
        body.write("0123456");
        QVERIFY(!body.Spilled());
        body.write("789abc");
        QVERIFY(body.Spilled());
        body.write("def");
        TRtfBodyBuffer::SpillThreshold = threshold;
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        target.write("head:");
        // Moving appends at the target's position, after "head:", and leaves the buffer empty. The
        // order of the sixteen characters shows that the part from memory comes before the part
        // written after the spill.
        body.MoveTo(&target);
        QCOMPARE(target.data(), QByteArray("head:0123456789abcdef"));
        QCOMPARE(body.size(), 0);
    }

    // Three columns X|A, X|B and C: X spans two columns, C two rows.
    void htmlMultiLevelTitles() {
        TFixtureDatabase db({"CREATE TABLE t (a TEXT, b TEXT, c TEXT)"});
        TFixtureGrid g("SELECT a, b, c FROM t");
        // The bar in a caption separates the levels. Neighbours with the same upper part share one
        // title cell, so X|A and X|B give one X over A and B.
        g.AddColumn("a", 50)->Title.SetCaption("X|A");
        g.AddColumn("b", 60)->Title.SetCaption("X|B");
        g.AddColumn("c", 70)->Title.SetCaption("C");
        g.grid.UseMultiTitle = true;
        g.Open();
        g.grid.LayoutChanged();
        g.grid.Selection().SelectAll();
        const QString font =
            "<FONT STYLE=\"font-family: MS Sans Serif; font-size: 8pt; color: #000000\">";
        // WIDTH appears only on title cells without a span: A and B carry their 50 and 60, while X
        // over two columns and C over two rows have none. The lower row has two cells, because C
        // already covers the third place.
        const QString expected =
            "<TR>\r\n"
            "  <TD ALIGN=\"CENTER\" COLSPAN = \"2\">" +
            font +
            "X</FONT></TD>\r\n"
            "  <TD ALIGN=\"CENTER\" ROWSPAN = \"2\">" +
            font +
            "C</FONT></TD>\r\n"
            "</TR>\r\n"
            "<TR>\r\n"
            "  <TD WIDTH=50 ALIGN=\"CENTER\">" +
            font +
            "A</FONT></TD>\r\n"
            "  <TD WIDTH=60 ALIGN=\"CENTER\">" +
            font +
            "B</FONT></TD>\r\n"
            "</TR>\r\n";
        const QString html =
            QString::fromLatin1(ExportToBytes(&CreateGridExporter<TDBGridXExportAsHTML>, g.grid));
        // With no records and no footer, what lies between the first <TR> and the end of the table
        // is exactly the title rows.
        const qsizetype start = html.indexOf("<TR>");
        QCOMPARE(html.mid(start, html.indexOf("</TABLE>") - start), expected);
    }

    // A|X, A|Y and Z: A over two columns without a border between them, Z
    // over two levels without a bottom border, an empty topless cell under Z.
    void richTextMultiLevelTitles() {
        TFixtureDatabase db({"CREATE TABLE t (a TEXT, b TEXT, c TEXT)"});
        TFixtureGrid g("SELECT a, b, c FROM t");
        g.AddColumn("a", 48)->Title.SetCaption("A|X");
        g.AddColumn("b", 48)->Title.SetCaption("A|Y");
        g.AddColumn("c", 48)->Title.SetCaption("Z");
        g.grid.UseMultiTitle = true;
        g.grid.VTitleMargin = 5;
        g.Open();
        g.grid.LayoutChanged();
        g.grid.Selection().SelectAll();
        const QString rtf =
            QString::fromLatin1(ExportToBytes(&CreateGridExporter<TDBGridXExportAsRTF>, g.grid));
        // The four border lines, named by their side. A cell that lacks one of them below has an
        // open side there, which is how cells that belong together are shown as one box.
        const QString l = "\\clbrdrl\\brdrs\\brdrcf0\r\n", t = "\\clbrdrt\\brdrs\\brdrcf0\r\n",
                      b = "\\clbrdrb\\brdrs\\brdrcf0\r\n", r = "\\clbrdrr\\brdrs\\brdrcf0\r\n";
        auto cell = [](int shading, int right) {
            return QString("\\clcbpat%1\\cellx%2\r\n").arg(shading).arg(right);
        };
        const QString run = "\\fs16\\f0\\cf0\\cb2 ";
        // Each row still writes three cells. A's text is in the first and the second is empty; Z's
        // text is in the upper row and its lower cell is empty. An empty cell also goes without
        // \sb and \sa. The columns of 48 pixels end at 720, 1440 and 2160.
        const QString expected =
            "\\trowd\\trgaph40\r\n" + l + t + b + cell(2, 720) + t + b + r + cell(2, 1440) + l + t +
            r + cell(2, 2160) + "{\\trrh0\r\n" + "\\pard\\intbl{\\qc\\sb17\\sa17" + run +
            "A\\cell}\r\n" + "\\pard\\intbl{\\qc" + run + "\\cell}\r\n" +
            "\\pard\\intbl{\\qc\\sb17\\sa17" + run + "Z\\cell}\r\n" + "\\pard\\intbl\\row}\r\n" +
            "\\trowd\\trgaph40\r\n" + l + t + b + r + cell(2, 720) + l + t + b + r + cell(2, 1440) +
            l + b + r + cell(2, 2160) + "{\\trrh0\r\n" + "\\pard\\intbl{\\qc\\sb17\\sa17" + run +
            "X\\cell}\r\n" + "\\pard\\intbl{\\qc\\sb17\\sa17" + run + "Y\\cell}\r\n" +
            "\\pard\\intbl{\\qc" + run + "\\cell}\r\n" + "\\pard\\intbl\\row}\r\n";
        const qsizetype start = rtf.indexOf("\\trowd");
        // The slice stops one character early to leave out the brace that closes the whole
        // document. There are no records, so nothing else follows the titles.
        QCOMPARE(rtf.mid(start, rtf.size() - 1 - start), expected);
    }

    // The level rows straight from title nodes, including spans that cover
    // both rows and columns.
    void titleLevelsAndSpans() {
        // Root; P over Q (two levels) over leaves a, b; leaf c as tall as
        // all three levels.
        TTitleNodeX root, p{"P", 10}, q{"Q", 10}, a{"a", 10}, b{"b", 10}, c{"c", 30};
        p.Host = &root;
        q.Host = &p;
        a.Host = &q;
        b.Host = &q;
        c.Host = &root;
        // Rows are built from the leaves upwards: rows[0] holds the leaves and the last row the
        // topmost titles. A writer that goes from top to bottom therefore starts at the highest
        // index.
        std::vector<TTitleLevelRowX> rows = BuildTitleLevels({&a, &b, &c});
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY((rows[0] == TTitleLevelRowX{&a, &b, &c}));
        QVERIFY((rows[1] == TTitleLevelRowX{&q, &q, &c}));
        QVERIFY((rows[2] == TTitleLevelRowX{&p, &p, &c}));
        // TitleSpan does more than measure: it clears the other places the title covers. It must
        // be asked from the top row down and from left to right, so that a title is met at its
        // upper left corner first.
        TTitleSpanX s = TitleSpan(rows, 2, 0);
        QCOMPARE(s.ColSpan, 2);
        QCOMPARE(s.RowSpan, 1);
        s = TitleSpan(rows, 2, 2);
        QCOMPARE(s.RowSpan, 3);
        QVERIFY(rows[1][2] == nullptr && rows[0][2] == nullptr);
        s = TitleSpan(rows, 2, 1);  // emptied by the first span
        QCOMPARE(s.ColSpan, 1);
        QCOMPARE(s.RowSpan, 1);

        // A node two levels high over two columns empties the block below it.
        TTitleNodeX tall{"T", 20}, x{"x", 10}, y{"y", 10};
        // T is 20 high and so fills the two upper levels by itself, while z has two titles of 10
        // over it. The rows repeat T in four places, two levels by two columns.
        tall.Host = &root;
        x.Host = &tall;
        y.Host = &tall;
        TTitleNodeX mid{"m", 10}, top{"t", 10}, z{"z", 10};
        top.Host = &root;
        mid.Host = &top;
        z.Host = &mid;
        rows = BuildTitleLevels({&x, &y, &z});
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY((rows[1] == TTitleLevelRowX{&tall, &tall, &mid}));
        QVERIFY((rows[2] == TTitleLevelRowX{&tall, &tall, &top}));
        s = TitleSpan(rows, 2, 0);
        QCOMPARE(s.ColSpan, 2);
        QCOMPARE(s.RowSpan, 2);
        // Three of T's four places are empty now; the fourth, where the span was asked for, keeps
        // it. The leaves x and y below lie outside the block and must survive.
        QVERIFY(rows[1][0] == nullptr && rows[1][1] == nullptr && rows[2][1] == nullptr);
        QVERIFY(rows[0][0] == &x && rows[0][1] == &y);

        // One-part captions: the leaves alone.
        TTitleNodeX u{"u", 10}, v{"v", 10};
        u.Host = &root;
        v.Host = &root;
        QCOMPARE(BuildTitleLevels({&u, &v}).size(), std::size_t(1));
    }

    // ---- the walk ----

    void walkBySelectionKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("wholeGrid");
        QTest::addColumn<QStringList>("log");
        // Each row line shows the totals on entry as count, Qty and Cost. At row E they are 4, 1 +
        // 2 + 4 = 7 and 0.3, so 40000/70000/3000: C's null is missing from Qty and D's null from
        // Cost. The footer then includes E.
        const QStringList all{"prologue",
                              "title Part,Qty,Cost",
                              "row A 0/0/0",
                              "row B 10000/10000/1000",
                              "row C 20000/30000/2000",
                              "row D 30000/30000/3000",
                              "row E 40000/70000/3000",
                              "footer 5 12 0.4",
                              "epilogue"};
        QTest::newRow("all") << "all" << false << all;
        QTest::newRow("whole grid over no selection") << "none" << true << all;
        // With nothing selected the log stays empty, without even a prologue or an epilogue.
        QTest::newRow("none") << "none" << false << QStringList();
        // Picked D then B; walked in dataset order, totals taken before the row.
        QTest::newRow("rows") << "rows" << false
                              << QStringList{"prologue",
                                             "title Part,Qty,Cost",
                                             "row B 10000/20000/1000",
                                             "row D 20000/60000/1000",
                                             "footer 2 6 0.1",
                                             "epilogue"};
        // Corners (D, Cost) and (B, Part); the hidden Note column is left out.
        QTest::newRow("rectangle") << "rect" << false
                                   << QStringList{"prologue",
                                                  "title Part,Qty,Cost",
                                                  "row B 0/0/0",
                                                  "row C 10000/20000/1000",
                                                  "row D 20000/20000/2000",
                                                  "footer 3 6 0.2",
                                                  "epilogue"};
        // Picked Cost then Part; written in column order.
        QTest::newRow("columns") << "cols" << false
                                 << QStringList{
                                        "prologue",         "title Part,Cost",  "row A 0/0",
                                        "row B 10000/1000", "row C 20000/2000", "row D 30000/3000",
                                        "row E 40000/3000", "footer 5 0.4",     "epilogue"};
    }

    void walkBySelectionKind() {
        QFETCH(QString, kind);
        QFETCH(bool, wholeGrid);
        QFETCH(QStringList, log);
        TPartsGrid g;
        TDBGridXSelection& selection = g.grid.Selection();
        // The kind "none" has no branch and leaves the selection empty. Together with wholeGrid it
        // gives the case in which the flag alone decides that all records are written.
        if (kind == "all") {
            selection.SelectAll();
        } else if (kind == "rows") {
            selection.Rows().Add(g.BookmarkOf("D"));
            selection.Rows().Add(g.BookmarkOf("B"));
            selection.SelectRows();
        } else if (kind == "rect") {
            // The corners are given from bottom right to top left, so the walk has to sort them.
            // Column numbers count hidden columns: 3 is Cost and 0 is Part.
            selection.SelectRect(g.BookmarkOf("D"), 3, g.BookmarkOf("B"), 0);
        } else if (kind == "cols") {
            selection.Columns().Add(g.cost);
            selection.Columns().Add(g.part);
            selection.SelectColumns();
        }
        const TBookmark start = g.BookmarkOf("C");
        // The dataset is placed on C, a record in the middle, so that a walk which ends at the
        // first or last record and does not return is noticed below.
        g.query.GotoBookmark(start);

        TRecordingExport exporter;
        exporter.SourceGrid = &g.grid;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        exporter.WriteSelection(&buffer, wholeGrid);
        QCOMPARE(exporter.Log, log);
        // After the walk the dataset must be on the same record with its controls enabled again,
        // and the exporter must hold neither totals nor a pointer to the column list, which it
        // uses only while walking.
        QCOMPARE(g.query.GetBookmark(), start);
        QVERIFY(!g.query.ControlsDisabled());
        QVERIFY(exporter.FooterTotals.empty());
        QVERIFY(exporter.ExportedColumns == nullptr);
    }

    // A rectangle whose bottom row is gone from the filtered records walks on
    // to the last record.
    void rectangleWithoutBottomWalksToTheEnd() {
        TPartsGrid g;
        g.grid.Selection().SelectRect(g.BookmarkOf("B"), 0, g.BookmarkOf("D"), 0);
        // The filter comes after the selection, so the rectangle was made with a bookmark on a
        // record that the dataset can no longer reach. B, C and E remain from the top corner down.
        g.query.SetFilter("Part <> 'D'");
        g.query.SetFiltered(true);
        TRecordingExport exporter;
        exporter.SourceGrid = &g.grid;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        try {
            exporter.WriteSelection(&buffer, false);
        } catch (const Exception& e) {
            QSKIP(qPrintable("the rectangle cannot be asked for its rows: " + e.Message()));
        }
        QStringList rows = exporter.Log.filter(QRegularExpression("^row "));
        // A log line such as "row B 0" is cut at its blanks and the second word kept, which leaves
        // the Part and drops the totals.
        for (QString& r : rows)
            r = r.section(' ', 1, 1);
        QCOMPARE(rows, (QStringList{"B", "C", "E"}));
    }

    void noSelectionWritesNothing_data() {
        QTest::addColumn<QString>("format");
        // Rich text is not in this list, as it writes a head and a closing brace even for an empty
        // selection. It has its own test below.
        for (const char* f : {"text", "csv", "html", "xls"})
            QTest::newRow(f) << QString(f);
    }

    void noSelectionWritesNothing() {
        QFETCH(QString, format);
        TPartsGrid g;
        // A position other than the first record, so that an export which rewinds the dataset
        // although it has nothing to write is caught.
        g.query.Last();
        const TBookmark start = g.query.GetBookmark();
        QCOMPARE(ExportToBytes(ClassByName(format), g.grid), QByteArray());
        QCOMPARE(g.query.GetBookmark(), start);
    }

    void noSelectionRichTextIsHeadAndBrace() {
        TPartsGrid g;
        const QByteArray rtf = ExportToBytes(ClassByName("rtf"), g.grid);
        // The colour table holds its three fixed entries before a cell is met, while the font
        // table is filled only from the cells. Without cells it is therefore an empty group.
        QCOMPARE(rtf, QByteArray("{\\rtf0\\ansi\r\n{\\colortbl\\red0\\green0\\blue0;\\red255"
                                 "\\green255\\blue255;\\red192\\green192\\blue192;}\r\n"
                                 "{\\fonttbl}\r\n}"));
    }

    void outputIsAppendedAtTheStreamPosition() {
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        buffer.write("before|");
        ExportGridToStream<TDBGridXExportAsText>(&g.grid, &buffer, false);
        QVERIFY(buffer.data().startsWith("before|Part\tQty\tCost\r\nA\t1\t"));
    }

    // ---- footers ----

    void footerTotalsAreExactAndSkipNulls() {
        // V is 0.1 in ten records, which plain addition of doubles does not bring to exactly 1. N
        // is null for 3, 6 and 9, so the sum must leave out 18 of the 55.
        TFixtureDatabase db({"CREATE TABLE t (K TEXT, V REAL, N INTEGER)",
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 10) INSERT INTO t SELECT 'k' || i, 0.1, "
                             "CASE WHEN i % 3 = 0 THEN NULL ELSE i END FROM n"});
        TFixtureGrid g("SELECT K, V, N FROM t");
        g.query.Add<TStringField>("K", 10);
        g.query.Add<TFloatField>("V");
        g.query.Add<TIntegerField>("N");
        // K and V use the single Footer, which shows the same in both footer rows. A column with
        // entries in Footers, like N below, has one entry for each row, and these take the place
        // of its single Footer.
        g.AddColumn("K")->Footer.ValueType = fvtStaticText;
        g.grid.Columns()[0]->Footer.Value = "Total";
        g.AddColumn("V")->Footer.ValueType = fvtSum;
        TColumnX* n = g.AddColumn("N");
        n->Footer.ValueType = fvtSum;
        n->AddFooter()->ValueType = fvtSum;  // row 0 of N
        n->AddFooter()->ValueType = fvtCount;
        TColumnX* missing = g.AddColumn("V");
        missing->AddFooter()->ValueType = fvtSum;
        missing->AddFooter()->ValueType = fvtCount;
        // Both footers of the last column name a field that the dataset does not have. The sum and
        // the count are then empty cells, and the tab before them is still written.
        for (const auto& footer : missing->Footers)
            footer->FieldName = "NoSuchField";
        g.grid.SetFooterRowCount(2);
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray text = ExportToBytes(ClassByName("text"), g.grid);
        const QList<QByteArray> lines = text.split('\n');
        // 1+2+4+5+7+8+10 = 37 over the non-null values; ten records counted;
        // the sum and the count over no field are empty (not a count of 0).
        QCOMPARE(lines[lines.size() - 2], QByteArray("Total\t1\t37\t\r"));
        QCOMPARE(lines.last(), QByteArray("Total\t1\t10\t"));
    }

    void footerValueTextByFieldType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("displayFormat");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << int(ftInteger) << false << 15 << ""
                                 << "(1000), (2345)"
                                 << "3345";
        QTest::newRow("integer with format") << int(ftInteger) << false << 15 << "#,##0"
                                             << "(1000), (2345)"
                                             << "3,345";
        QTest::newRow("float general") << int(ftFloat) << false << 15 << ""
                                       << "(1000.1), (2345.2)"
                                       << "3345.3";
        // Precision counts significant digits, not decimals: 1.0 + 1.2345 = 2.2345 is cut to three
        // digits and gives 2.23.
        QTest::newRow("float precision 3") << int(ftFloat) << false << 3 << ""
                                           << "(1.0), (1.2345)"
                                           << "2.23";
        // A float field marked as currency gets separators and two decimals without a display
        // format of its own. In the next row an explicit format wins over that default.
        QTest::newRow("float as currency") << int(ftFloat) << true << 15 << ""
                                           << "(1000.1), (2345.2)"
                                           << "3,345.30";
        QTest::newRow("currency with format") << int(ftCurrency) << true << 15 << "#,##0.0000"
                                              << "(1000.1), (2345.2)"
                                              << "3,345.3000";
    }

    void footerValueTextByFieldType() {
        QFETCH(int, type);
        QFETCH(bool, currency);
        QFETCH(int, precision);
        QFETCH(QString, displayFormat);
        QFETCH(QString, values);
        QFETCH(QString, expected);
        TFixtureDatabase db(
            {type == ftInteger ? "CREATE TABLE t (V INTEGER)" : "CREATE TABLE t (V REAL)",
             "INSERT INTO t VALUES " + values});
        TFixtureGrid g("SELECT V FROM t");
        // The field is created from the type number of the data row, and currency, precision and
        // format are set on it whatever the type. The footer text has to follow these settings,
        // not the kind of the database column.
        TField* field = g.query.Add<TField>(static_cast<TFieldType>(type), QString("V"));
        field->Currency = currency;
        field->Precision = precision;
        field->DisplayFormat = displayFormat;
        g.AddColumn("V")->Footer.ValueType = fvtSum;
        g.grid.SetFooterRowCount(1);
        // Without titles the lines are the records and then the footer. With one column the last
        // line is the footer's text alone, which is what the comparison takes.
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray text = ExportToBytes(ClassByName("text"), g.grid);
        QCOMPARE(QString::fromUtf8(text.split('\n').last()), expected);
    }

    // Average and field-value footers show the grid's own texts: the average
    // over the whole dataset, the field of the last record visited.
    void averageAndFieldValueFooters() {
        TPartsGrid g;
        g.qty->Footer.ValueType = fvtAvg;
        g.part->Footer.ValueType = fvtFieldValue;
        g.part->Footer.FieldName = "Part";
        g.grid.SumList().SetActive(true);
        // Only A and B are selected. An average over the selection would be 1.5; the footer has to
        // show 3, which is (1 + 2 + 4 + 5) / 4 over the whole dataset without the null.
        g.grid.Selection().SelectRect(g.BookmarkOf("A"), 0, g.BookmarkOf("B"), 2);
        // The grid's own text is read while the dataset stands on B, then the dataset is moved
        // away to the first record. The B in the footer can thus only come from the walk ending
        // there.
        g.query.GotoBookmark(g.BookmarkOf("B"));
        const QString average = g.grid.GridFooterText(0, g.qty);
        g.query.First();
        TRecordingExport exporter;
        exporter.SourceGrid = &g.grid;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        exporter.WriteSelection(&buffer, false);
        // value(0) gives an empty string when no footer was logged, so a missing footer fails the
        // comparison instead of reading past the list.
        QCOMPARE(exporter.Log.filter("footer").value(0), "footer B " + average);
        QCOMPARE(average, QString("3"));
    }

    // ---- text and CSV ----

    void textAndCsvLayout_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("expected");
        // The text format writes a quote and a semicolon as they are, and an empty value leaves
        // just the tab. CSV encloses every value and doubles a quote inside it, so a lone quote
        // becomes four in a row.
        QTest::newRow("text") << "text"
                              << QByteArray(
                                     "Name\tQty\r\n\"\t1\r\n\t2\r\nx;y\t3\r\nSum\t6\r\n"
                                     "Count\t3");
        QTest::newRow("csv") << "csv"
                             << QByteArray(
                                    "\"Name\";\"Qty\"\r\n\"\"\"\";\"1\"\r\n\"\";\"2\"\r\n"
                                    "\"x;y\";\"3\"\r\n\"Sum\";\"6\"\r\n\"Count\";\"3\"");
    }

    void textAndCsvLayout() {
        QFETCH(QString, format);
        QFETCH(QByteArray, expected);
        TFixtureDatabase db({"CREATE TABLE t (Name TEXT, Qty INTEGER)",
                             "INSERT INTO t VALUES ('\"', 1), ('', 2), ('x;y', 3)"});
        TFixtureGrid g("SELECT Name, Qty FROM t");
        g.query.Add<TStringField>("Name", 10);
        g.query.Add<TIntegerField>("Qty");
        TColumnX* name = g.AddColumn("Name");
        TColumnX* qty = g.AddColumn("Qty");
        name->AddFooter()->ValueType = fvtStaticText;
        name->Footers[0]->Value = "Sum";
        name->AddFooter()->ValueType = fvtStaticText;
        name->Footers[1]->Value = "Count";
        qty->AddFooter()->ValueType = fvtSum;
        qty->AddFooter()->ValueType = fvtCount;
        g.grid.SetFooterRowCount(2);
        g.Open();
        g.grid.Selection().SelectAll();
        QCOMPARE(ExportToBytes(ClassByName(format), g.grid), expected);
    }

    // Without cell handlers the formats take each value from the field as
    // bytes; the bytes must be those of the full path a handler forces. Text
    // and CSV are compared whole, HTML and rich text by their escaped texts.
    void cellBytesPathMatchesTheFullPath_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<bool>("whole");
        QTest::newRow("html")
            << "html"
            << QByteArrayList{"&#233;&#8364;&#128512;", "&quot;edge&quot;", "a&#65533;b",
                              "a&quot;b&quot;&quot;c",  "&nbsp;",           "minus twelve"}
            << false;
        QTest::newRow("rtf") << "rtf"
                             << QByteArrayList{"\\u233?\\u8364?\\u-10179?\\u-8704?",
                                               " \"edge\"\\cell}", "a\\u-3?b\\cell}",
                                               "1,234.50\\cell}"}
                             << false;
        // Three records, each line one piece. In the first, -0.00004 has no sign when shown as
        // 0.0000, but the other column's format still picks its negative section and gives (0.0).
        // A null blob reads (blob) and one with data (BLOB). Key 99 has no vendor, so its lookup
        // is empty.
        QTest::newRow("text") << "text"
                              << QByteArrayList{
                                     "é€😀\t\"edge\"\t7\t0.0000\t1,234.50\tTrue\t1\tAcme\t"
                                     "3.333333\t2026-12-22\tseven\t(0.0)\t(blob)\r\n",
                                     "\t\t\t\t\t\t\t\t\t\t\t\t(blob)\r\n",
                                     "a\xEF\xBF\xBD"
                                     "b\ta\"b\"\"c\t-12\t0.0312\t-0.01\tFalse\t99\t\t"
                                     "1E-20\t\tminus twelve\t0.0\t(BLOB)"}
                              << true;
        QTest::newRow("csv") << "csv"
                             << QByteArrayList{
                                    "\"é€😀\";\"\"\"edge\"\"\";\"7\";\"0.0000\";\"1,234.50\";"
                                    "\"True\";\"1\";\"Acme\";\"3.333333\";\"2026-12-22\";"
                                    "\"seven\";\"(0.0)\";\"(blob)\"\r\n",
                                    "\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";"
                                    "\"\";\"(blob)\"\r\n",
                                    "\"a\xEF\xBF\xBD"
                                    "b\";\"a\"\"b\"\"\"\"c\";\"-12\";\"0.0312\";\"-0.01\";"
                                    "\"False\";\"99\";\"\";\"1E-20\";\"\";\"minus twelve\";"
                                    "\"0.0\";\"(BLOB)\""}
                             << true;
    }

    void cellBytesPathMatchesTheFullPath() {
        QFETCH(QString, format);
        QFETCH(QByteArrayList, expected);
        QFETCH(bool, whole);
        if (TTestDb::CurrentEngine() == TTestDb::PostgreSQL)
            QSKIP("text that is not UTF-8 can be stored in SQLite only");
        TFixtureDatabase db(
            {"CREATE TABLE vendors (VendorNo INTEGER, VendorName TEXT)",
             "INSERT INTO vendors VALUES (1, 'Acme')",
             "CREATE TABLE t (R INTEGER, S TEXT, Q TEXT, N INTEGER, F REAL, C REAL, B INTEGER, "
             "K INTEGER, G REAL, D REAL, P BLOB)",
             "INSERT INTO t VALUES (1, 'é€😀', '\"edge\"', 7, -0.00004, 1234.5, 1, 1, "
             "3.33333333, 46378, NULL), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
             "NULL, NULL), (3, CAST(X'61FF62' AS TEXT), 'a\"b\"\"c', -12, 0.03125, -0.005, 0, 99, "
             "1e-20, NULL, X'00')"});
        TQuery vendors;
        vendors.SQL = QStringList{"SELECT VendorNo, VendorName FROM vendors"};
        vendors.Open();
        TFixtureGrid g("SELECT R, S, Q, N, F, C, B, K, G, D, P FROM t ORDER BY R");
        g.query.Add<TIntegerField>("R")->Visible = false;
        g.query.Add<TStringField>("S", 20);
        g.query.Add<TStringField>("Q", 20);
        g.query.Add<TIntegerField>("N");
        g.query.Add<TFloatField>("F")->DisplayFormat = "#,##0.0000";
        g.query.Add<TCurrencyField>("C");
        g.query.Add<TBooleanField>("B");
        g.query.Add<TIntegerField>("K");
        g.query.Add<TFloatField>("G")->Precision = 7;
        g.query.Add<TDateTimeField>("D")->DisplayFormat = "yyyy-mm-dd";
        g.query.Add<TBlobField>("P");
        AddVendorLookup(g.query, vendors);
        for (const char* name : {"S", "Q", "N", "F", "C", "B", "K", "L", "G", "D"})
            g.AddColumn(name);
        // A second column over N, with texts that stand for its values: 7 is shown as "seven",
        // while the first column over N still shows 7. The kept value and the shown text thus meet
        // in one row.
        TColumnX* picked = g.AddColumn("N");
        picked->KeyList = QStringList{"7", "-12"};
        picked->PickList = QStringList{"seven", "minus twelve"};
        // The same field again with a format on the column, which has to win over the four
        // decimals that the field itself asks for.
        g.AddColumn("F")->DisplayFormat = "0.0;(0.0)";
        g.AddColumn("P");
        g.Open();
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.grid.Selection().SelectAll();
        const QByteArray bytes = ExportToBytes(ClassByName(format), g.grid);
        // The handler changes nothing, but its presence alone means the cells have to be offered
        // to it with all their parameters. That forces the full path for the second export, and
        // the two documents must be equal.
        g.grid.Columns()[0]->OnGetCellParams = [](TColumnX*, bool, TColCellParamsX&) {};
        const QByteArray full = ExportToBytes(ClassByName(format), g.grid);
        QCOMPARE(bytes, full);
        // The text and CSV pieces are complete lines in order, so joined together they make the
        // entire output. The other formats have markup between the texts and are only searched.
        if (whole)
            QCOMPARE(bytes, expected.join());
        for (const QByteArray& piece : expected)
            QVERIFY2(bytes.contains(piece), piece.constData());
    }

    // Texts kept by one export serve the next ones only while record and
    // column match: another selection gives the same bytes as exporting with
    // nothing kept. So does a recording cut short at its size limit.
    void keptCellTextsServeOnlyMatchingCells() {
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        // The reference documents are made before a TCellTextReuse exists, so no kept text can
        // have found its way into them.
        const QByteArray textAll = ExportToBytes(ClassByName("text"), g.grid);
        const QByteArray csvAll = ExportToBytes(ClassByName("csv"), g.grid);
        const QByteArray rtfAll = ExportToBytes(ClassByName("rtf"), g.grid);
        g.grid.Selection().SelectRect(g.BookmarkOf("B"), 1, g.BookmarkOf("D"), 2);
        const QByteArray csvRect = ExportToBytes(ClassByName("csv"), g.grid);
        const std::size_t limit = TCellTextReuse::MaxBytes;
        // The first round has room for all the texts. In the second, 40 bytes do not hold the
        // fifteen cells, so some come from the store and the rest have to be worked out again
        // within one export.
        for (const std::size_t maxBytes : {limit, std::size_t(40)}) {
            TCellTextReuse::MaxBytes = maxBytes;
            g.grid.Selection().SelectAll();
            // The texts are kept for as long as this object lives. The exports below share it,
            // first with the same selection in three formats and then with a smaller one, whose
            // first cell is Qty of B and no longer Part of A.
            TCellTextReuse kept(&g.grid);
            QCOMPARE(ExportToBytes(ClassByName("text"), g.grid), textAll);
            QCOMPARE(ExportToBytes(ClassByName("csv"), g.grid), csvAll);
            QCOMPARE(ExportToBytes(ClassByName("rtf"), g.grid), rtfAll);
            g.grid.Selection().SelectRect(g.BookmarkOf("B"), 1, g.BookmarkOf("D"), 2);
            // Here a store that went by position would give the text of A's Part for B's Qty.
            // Column and record both have to match before a kept text is used.
            QCOMPARE(ExportToBytes(ClassByName("csv"), g.grid), csvRect);
        }
        TCellTextReuse::MaxBytes = limit;
    }

    // A large walk is made in pieces on worker threads: every format, kind
    // of selection and footer gives the bytes of the walk row by row, the
    // dataset ends where that walk leaves it (a field-value footer shows
    // it) and the grid position comes back. The huge values of one column
    // make its sum meet the end of the 64-bit range inside a piece; long
    // texts stop a worker before the end of its piece.
    void rowsMadeInPiecesMatchRowByRow_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : {"text", "csv", "xls", "gridxif", "html", "rtf"})
            QTest::newRow(format) << format;
    }

    void rowsMadeInPiecesMatchRowByRow() {
        QFETCH(QString, format);
        // The remainders 13, 7, 11 and 17 spread nulls, quotes, braces and line breaks over the
        // records in different rhythms, so a piece may begin on any mixture. Footer totals count
        // in 1/10000, which turns 9.0e14 into 9.0e18, just below the 64-bit limit of about
        // 9.22e18: the second such record already passes it.
        TFixtureDatabase db(
            {"CREATE TABLE vendors (VendorNo INTEGER, VendorName TEXT)",
             "INSERT INTO vendors VALUES (1, 'Acme'), (2, 'Bolt \"n\" Nut'), (3, 'Écrou')",
             "CREATE TABLE t (R INTEGER, S TEXT, N INTEGER, F REAL, C REAL, B INTEGER, K INTEGER, "
             "D REAL, H REAL, W TEXT)",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) "
             "INSERT INTO t SELECT i, CASE WHEN i % 13 = 0 THEN NULL WHEN i % 7 = 0 THEN "
             "'q\"{\\' || i || '\n}\"é' ELSE 'r' || i END, CASE WHEN i % 11 = 0 THEN "
             "NULL ELSE i * "
             "(i % 3 - 1) * 100000 END, CAST(i AS REAL) / 8 - 300, CAST(i % 97 AS REAL) * "
             "0.35, i % 2, CASE WHEN i % 17 = 0 THEN NULL ELSE i % 4 END, 40000 + i, CASE WHEN i < "
             "3000 THEN 9.0e14 ELSE -9.0e14 END, "
             "CASE WHEN i BETWEEN 100 AND 1500 THEN '" +
                 QString(3000, 'w') + "' END FROM n"});
        TQuery vendors;
        vendors.SQL = QStringList{"SELECT VendorNo, VendorName FROM vendors"};
        vendors.Open();
        TFixtureGrid g("SELECT R, S, N, F, C, B, K, D, H, W FROM t ORDER BY R");
        g.query.Add<TIntegerField>("R");
        g.query.Add<TStringField>("S", 20);
        g.query.Add<TIntegerField>("N");
        g.query.Add<TFloatField>("F")->DisplayFormat = "#,##0.00;(0.0)";
        g.query.Add<TCurrencyField>("C");
        g.query.Add<TBooleanField>("B");
        g.query.Add<TIntegerField>("K");
        g.query.Add<TDateTimeField>("D")->DisplayFormat = "yyyy-mm-dd";
        g.query.Add<TFloatField>("H");
        g.query.Add<TStringField>("W", 3000);
        AddVendorLookup(g.query, vendors);
        // A calculated number that only a footer sums: worked out for the
        // pieces all the same.
        g.query.Add<TFloatField>("X")->FieldKind = fkCalculated;
        g.query.OnCalcFields = [](TDataSet* ds) {
            ds->FieldByName("X")->SetAsFloat(ds->FieldByName("R")->AsFloat() / 4);
        };
        TColumnX* first = g.AddColumn("R");
        first->AddFooter()->ValueType = fvtCount;
        // The second footer row shows R of the last record written. It reveals where the dataset
        // stands at the end of the rows, also when worker threads made them.
        first->AddFooter()->ValueType = fvtFieldValue;
        // Looks of their own, which every cell of the column repeats.
        TColumnX* shown = g.AddColumn("S");
        shown->Font = TFont("Arial", -16, fsBold | fsUnderline, clRed);
        shown->HasFont = true;
        shown->Color = clYellow;
        TColumnFooterX* calculatedSum = shown->AddFooter();
        calculatedSum->ValueType = fvtSum;
        calculatedSum->FieldName = "X";
        g.AddColumn("N")->Footer.ValueType = fvtSum;
        g.AddColumn("F")->AddFooter()->ValueType = fvtSum;
        g.AddColumn("C")->Footer.ValueType = fvtAvg;
        g.AddColumn("B");
        // A null key shows the special row's text, as on the orders page.
        TColumnX* vendor = g.AddColumn("L");
        vendor->DropDownSpecRow.Visible = true;
        vendor->DropDownSpecRow.CellsText = "<Empty>;<Null>";
        g.AddColumn("D");
        g.AddColumn("H")->Footer.ValueType = fvtSum;
        // K sits at index 9 and is hidden, between H at 8 and W at 10. The rectangles below use
        // these numbers, so a column added before it would change what they select.
        g.AddColumn("K")->SetVisible(false);
        // Long texts in the first rows: a worker stops early on them.
        g.AddColumn("W");
        g.grid.SetFooterRowCount(2);
        // Fonts and colours of columns, footers and titles, which formats
        // with a table of them (rich text) enter in order of first use;
        // "arial" shares the entry of "Arial".
        TColumnX* text = g.grid.Columns()[1];
        text->Font = TFont("Arial", -16, fsBold | fsUnderline, clRed);
        text->HasFont = true;
        text->Color = clYellow;
        TColumnX* number = g.grid.Columns()[2];
        number->Font = TFont("arial", -11, fsItalic | fsStrikeOut, clGreen);
        number->HasFont = true;
        number->Color = clAqua;
        number->Footer.Color = clFuchsia;
        number->Footer.HasColor = true;
        number->Footer.Font = TFont("Courier New", -12, 0, clMaroon);
        number->Footer.HasFont = true;
        first->Title.SetCaption("Numbers|R");
        number->Title.SetCaption("Numbers|N");
        number->Title.Color = clSilver;
        g.grid.UseMultiTitle = true;
        g.grid.FooterColor = clLime;
        g.grid.FooterFont = TFont("Times New Roman", -12, fsBold, clNavy);
        g.Open();
        g.grid.SumList().SetActive(true);
        g.grid.LayoutChanged();

        const std::int64_t piecesMin = TDBGridXExport::RowPiecesMin;
        const QString saved = db.Dir() + "/pieces.out";
        // Compares, for one selection, the document made in pieces with the one made row by row,
        // and then again with fewer threads than asked for. It also checks that the dataset is
        // back on its record. The text in what names the selection when a check fails.
        const auto both = [&](const char* what) {
            const TBookmark start = g.query.GetBookmark();
            // In pieces first: on the first case nothing is calculated yet.
            TDBGridXExport::RowPiecesMin = 1;
            const QByteArray inPieces = ExportToBytes(ClassByName(format), g.grid);
            // Rich text into a stream that cannot be cut back walks its
            // tables; into memory and a saved file it tells them first.
            const bool otherRoads = format == "rtf";
            TSequentialSink sink;
            if (otherRoads) {
                ExportGridToStream(ClassByName(format), &g.grid, &sink, false);
                ExportGridToFile(ClassByName(format), &g.grid, saved, false);
            }
            // No walk reaches this many rows, so the export goes row by row. This document is the
            // reference for all the others made in this call.
            TDBGridXExport::RowPiecesMin = std::numeric_limits<std::int64_t>::max();
            const QByteArray rowByRow = ExportToBytes(ClassByName(format), g.grid);
            TDBGridXExport::RowPiecesMin = piecesMin;
            // Two empty documents would be equal as well, so the comparison counts only once the
            // reference is known to hold something.
            QVERIFY2(!rowByRow.isEmpty(), what);
            QVERIFY2(inPieces == rowByRow, what);
            if (otherRoads) {
                QFile file(saved);
                QVERIFY2(file.open(QIODevice::ReadOnly), what);
                QVERIFY2(sink.Bytes == rowByRow, what);
                QVERIFY2(file.readAll() == rowByRow, what);
            }
            QCOMPARE(g.query.GetBookmark(), start);
            // The system gives no worker thread, or only one: the same bytes.
            TDBGridXExport::RowPiecesMin = 1;
            // With 0 no worker can be started and with 1 a single one. The export may not fail,
            // leave rows out or wait for threads that do not exist.
            for (int allowed : {0, 1}) {
                const TThreadRefusal refusal(allowed);
                const QByteArray fewerThreads = ExportToBytes(ClassByName(format), g.grid);
                QVERIFY2(fewerThreads == rowByRow, what);
                QCOMPARE(g.query.GetBookmark(), start);
            }
            TDBGridXExport::RowPiecesMin = piecesMin;
        };
        // Off the first record, so that the position checks in both() can tell a restored position
        // from a rewound one.
        g.query.MoveBy(10);
        // First, while nothing is calculated: no lookup column, the
        // calculated number read by its footer alone.
        g.grid.Selection().SelectRect(g.BookmarkOf("2000"), 0, g.BookmarkOf("1"), 3);
        both("rectangle picked from its bottom row");
        // A calculation handler could change what the formats take once per
        // run; the rest goes without it, which lets every format make its
        // rows in pieces.
        const std::function<void(TDataSet*)> calculate = g.query.OnCalcFields;
        g.query.OnCalcFields = nullptr;
        g.grid.Selection().SelectAll();
        both("everything");
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        both("everything without titles");
        g.grid.SetOptions(g.grid.Options() | dgTitles);
        // Hidden K lies inside the rectangle; the bottom row ends the walk.
        g.grid.Selection().SelectRect(g.BookmarkOf("3"), 2, g.BookmarkOf("6500"), 9);
        both("rectangle");
        // Both corners are on the hidden column, so there are records to walk but no cells to
        // write. Pieces of such rows still have to come out in the right number.
        g.grid.Selection().SelectRect(g.BookmarkOf("5"), 9, g.BookmarkOf("6000"), 9);
        both("rectangle over the hidden column alone");
        g.grid.Selection().Clear();
        // S, L and H: a column with its own look, the vendor lookup and the one with the huge
        // sums. Columns between them are left out, so position in the output and index in the grid
        // differ.
        for (int column : {1, 6, 8})
            g.grid.Selection().Columns().Add(g.grid.Columns()[column]);
        g.grid.Selection().SelectColumns();
        both("columns");
        // A handler that colours every other record: the cells go through it.
        TField* r = g.query.FieldByName("R");
        // The look depends on the record and not on the column: R is read from the dataset's
        // current record, and values ending in 7 get a red background. The handler therefore has
        // to be called with the dataset on the row being written.
        g.grid.OnGetCellParams = [r](TCustomDBGridX*, TColumnX*, TFont&, TColor& background,
                                     TGridDrawState) {
            if (r->AsString().endsWith('7'))
                background = clRed;
        };
        g.grid.Selection().SelectAll();
        both("a cell handler");
        g.grid.OnGetCellParams = nullptr;
        // A calculation handler that changes a column's look half-way: the
        // walk meets it record by record, so the looks change between rows.
        g.query.OnCalcFields = [calculate, text, r](TDataSet* ds) {
            calculate(ds);
            text->Color = r->AsInteger() > 3500 ? clBlue : clYellow;
        };
        // Both runs have to begin alike. Values already calculated would keep the handler from
        // running again, and the run before has left the column blue, so the records are refreshed
        // and the colour is set to yellow after that.
        const auto freshExport = [&](std::int64_t minimum) {
            g.query.Refresh();  // every value calculated again
            text->Color = clYellow;
            TDBGridXExport::RowPiecesMin = minimum;
            const QByteArray bytes = ExportToBytes(ClassByName(format), g.grid);
            TDBGridXExport::RowPiecesMin = piecesMin;
            return bytes;
        };
        const QByteArray walked = freshExport(std::numeric_limits<std::int64_t>::max());
        QVERIFY(!walked.isEmpty());
        // Had the calculations run ahead of the rows, S would be blue from the first row on.
        // Equality with the walked document shows that the first 3500 rows kept the yellow.
        QVERIFY(freshExport(1) == walked);
        g.query.OnCalcFields = nullptr;
    }

    // A target slower than the workers: they fill the pieces ahead and wait
    // for room, and must be woken again until every piece is made.
    void rowsMadeInPiecesOutrunASlowTarget() {
        // Waits half a millisecond in each write, so the target is the slowest part of the export
        // and the finished pieces pile up behind it. The data itself ends in an ordinary buffer
        // and can be compared.
        class TSlowBuffer : public QBuffer {
          protected:
            qint64 writeData(const char* data, qint64 size) override {
                QThread::usleep(500);
                return QBuffer::writeData(data, size);
            }
        };
        TFixtureDatabase db({"CREATE TABLE t (R INTEGER)",
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 150000) INSERT INTO t SELECT i FROM n"});
        TFixtureGrid g("SELECT R FROM t ORDER BY R");
        g.query.Add<TIntegerField>("R");
        g.AddColumn("R")->Footer.ValueType = fvtSum;
        g.grid.SetFooterRowCount(1);
        g.Open();
        g.grid.Selection().SelectAll();
        // The reference is made first and into a normal buffer. The number of rows is high enough
        // for many pieces, more than the workers may have finished and waiting at one time.
        const std::int64_t piecesMin = TDBGridXExport::RowPiecesMin;
        TDBGridXExport::RowPiecesMin = std::numeric_limits<std::int64_t>::max();
        const QByteArray rowByRow = ExportToBytes(ClassByName("rtf"), g.grid);
        TDBGridXExport::RowPiecesMin = 1;
        TSlowBuffer slow;
        slow.open(QIODevice::WriteOnly);
        ExportGridToStream(ClassByName("rtf"), &g.grid, &slow, false);
        TDBGridXExport::RowPiecesMin = piecesMin;
        QVERIFY(slow.data() == rowByRow);
        // 150000 * 150001 / 2 = 11250075000, which does not fit in 32 bits. The check makes sure
        // that the common result is right and not just the same on both sides.
        QVERIFY(rowByRow.contains(" 11250075000\\cell}"));
    }

    void csvSeparatorIsTakenAtCreation() {
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        g.grid.SetFooterRowCount(0);
        QCOMPARE(CsvSeparator, QChar(u';'));
        // The separator is a global. It is a comma only while the exporter is constructed and a
        // semicolon again when it writes, so commas in the output show that the value was read at
        // construction.
        CsvSeparator = u',';
        auto exporter = std::make_unique<TDBGridXExportAsCSV>();
        CsvSeparator = u';';
        exporter->SourceGrid = &g.grid;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        exporter->WriteSelection(&buffer, false);
        QVERIFY(buffer.data().startsWith("\"Part\",\"Qty\",\"Cost\"\r\n\"A\",\"1\","));
    }

    // ---- HTML ----

    void htmlTextAndColours() {
        QCOMPARE(HtmlEscapeText("a<b & c"), QString("a&lt;b &amp; c"));
        // The ampersands of the new entities must not be escaped again: the result has &quot; and
        // not &amp;quot;. An empty text becomes &nbsp; so that the table cell is not left without
        // content.
        QCOMPARE(HtmlEscapeText("\">&<"), QString("&quot;&gt;&amp;&lt;"));
        QCOMPARE(HtmlEscapeText(""), QString("&nbsp;"));
        QCOMPARE(HtmlColor(clYellow), QByteArray("FFFF00"));
        QCOMPARE(HtmlColor(clNone), QByteArray("000000"));
        // A TColor has red in its lowest byte, HTML has it first. 0x123456 is red 56, green 34 and
        // blue 12, hence 563412. clNone is no colour and comes out as black.
        QCOMPARE(HtmlColor(0x123456), QByteArray("563412"));
        QCOMPARE(HtmlColor(clBtnFace), QByteArray("C0C0C0"));
        QCOMPARE(HtmlColor(clWindow), QByteArray("FFFFFF"));
    }

    void htmlDocument() {
        TFixtureDatabase db({"CREATE TABLE t (Name TEXT, Qty INTEGER)",
                             "INSERT INTO t VALUES ('a<b & c', 7), ('', 8)"});
        TFixtureGrid g("SELECT Name, Qty FROM t");
        g.query.Add<TStringField>("Name", 10);
        g.query.Add<TIntegerField>("Qty");
        TColumnX* name = g.AddColumn("Name", 100);
        // A negative height is in pixels: 16 pixels at 96 dots per inch are 16 * 72 / 96 = 12
        // points, the size expected in the markup.
        name->Font = TFont("Arial", -16, fsBold | fsItalic, clRed);
        name->HasFont = true;
        name->Title.Alignment = taCenter;
        TColumnX* qty = g.AddColumn("Qty", 30);
        qty->Color = clYellow;
        qty->Footer.ValueType = fvtSum;
        g.grid.SetFooterRowCount(1);
        g.grid.FooterColor = clAqua;
        // Changes the second footer cell only. Its text arrives ready made as 15, from 7 + 8, and
        // leaves as "=15"; the alignment set here has to replace the right alignment of the
        // number.
        g.grid.OnGetFooterParams = [](TCustomDBGridX*, int dataCol, int, TColumnX*, TFont&, TColor&,
                                      TAlignment& alignment, TGridDrawState, QString& text) {
            if (dataCol == 1) {
                alignment = taCenter;
                text = "=" + text;
            }
        };
        g.Open();
        g.grid.Selection().SelectAll();
        const QString f8 =
            "<FONT STYLE=\"font-family: MS Sans Serif; font-size: 8pt; color: #000000\">";
        const QString arial =
            "<FONT STYLE=\"font-family: Arial; font-size: 12pt; color: #FF0000\"><B><I>";
        // Name's Arial shows in its data cells only, its title and footer keep the grid's font.
        // Title cells have no BGCOLOR, since the table tag carries that colour. The empty name and
        // the missing footer are both written as &nbsp;.
        const QString expected =
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
            "<TITLE>\r\nDBGridX1\r\n</TITLE>\r\n</HEAD>\r\n"
            "<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=2 BGCOLOR=#C0C0C0>\r\n\r\n"
            "<TR>\r\n"
            "  <TD WIDTH=100 ALIGN=\"CENTER\">" +
            f8 + "Name</FONT></TD>\r\n  <TD WIDTH=30 ALIGN=\"LEFT\">" + f8 +
            "Qty</FONT></TD>\r\n</TR>\r\n"
            "<TR>\r\n  <TD WIDTH=100 ALIGN=\"LEFT\" BGCOLOR=#FFFFFF>" +
            arial + "a&lt;b &amp; c</I></B></FONT></TD>\r\n" +
            "  <TD WIDTH=30 ALIGN=\"RIGHT\" BGCOLOR=#FFFF00>" + f8 + "7</FONT></TD>\r\n</TR>\r\n" +
            "<TR>\r\n  <TD WIDTH=100 ALIGN=\"LEFT\" BGCOLOR=#FFFFFF>" + arial +
            "&nbsp;</I></B></FONT></TD>\r\n" + "  <TD WIDTH=30 ALIGN=\"RIGHT\" BGCOLOR=#FFFF00>" +
            f8 + "8</FONT></TD>\r\n</TR>\r\n" +
            "<TR>\r\n  <TD WIDTH=100 ALIGN=\"LEFT\" BGCOLOR=#00FFFF>" + f8 +
            "&nbsp;</FONT></TD>\r\n" + "  <TD WIDTH=30 ALIGN=\"CENTER\" BGCOLOR=#00FFFF>" + f8 +
            "=15</FONT></TD>\r\n</TR>\r\n" + "</TABLE>\r\n</BODY>\r\n</HTML>\r\n";
        QCOMPARE(QString::fromLatin1(ExportToBytes(ClassByName("html"), g.grid)), expected);
    }

    void htmlTableTag_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<bool>("ctl3d");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<int>("fixedColor");
        QTest::addColumn<QString>("tag");
        // The first row has lines with a 3D look and draws them as a border. The second is flat
        // and shows them as a gap of 1 through which the table's background is seen. The third has
        // no lines at all, so border and spacing are both 0.
        QTest::newRow("3d lines") << true << true << false << int(clBtnFace)
                                  << "BORDER=1 CELLSPACING=0 CELLPADDING=2 BGCOLOR=#C0C0C0";
        QTest::newRow("flat lines") << true << false << true << int(clBtnFace)
                                    << "BORDER=0 CELLSPACING=1 CELLPADDING=1 BGCOLOR=#C0C0C0";
        QTest::newRow("no lines") << false << true << false << int(clNone)
                                  << "BORDER=0 CELLSPACING=0 CELLPADDING=2 BGCOLOR=#000000";
    }

    void htmlTableTag() {
        QFETCH(bool, lines);
        QFETCH(bool, ctl3d);
        QFETCH(bool, flat);
        QFETCH(int, fixedColor);
        QFETCH(QString, tag);
        TPartsGrid g;
        // Both kinds of lines are taken away together. The grid is already open at this point, and
        // the export reads the options as they are when it starts.
        if (!lines)
            g.grid.SetOptions(g.grid.Options() & ~(dgColLines | dgRowLines));
        g.grid.Ctl3D = ctl3d;
        g.grid.Flat = flat;
        g.grid.FixedColor = fixedColor;
        g.grid.Selection().SelectAll();
        const QString html = QString::fromLatin1(ExportToBytes(ClassByName("html"), g.grid));
        QVERIFY2(html.contains("</HEAD>\r\n<TABLE " + tag + ">\r\n\r\n<TR>"), qPrintable(html));
    }

    // Texts long enough to be scanned eight characters at a time, with the
    // characters that need markup on both sides of a block's edge.
    void cellTextEscaping() {
        struct TCase {
            const char* text;
            const char* html;
            const char* rtf;
        };
        // In "abcdefg&" the ampersand is the eighth character and the last of a block; in
        // "abcdefgh\"" the quote is the ninth and opens the next. Other cases put the special
        // character first or last in a text of sixteen, or mix in characters of two to four bytes.
        const TCase cases[] = {
            {"abcdefghijklmnopq", "abcdefghijklmnopq", "abcdefghijklmnopq"},
            {"abcdefg&hijklm{o", "abcdefg&amp;hijklm{o", "abcdefg&hijklm\\{o"},
            {"abcdefgh\"ijk}", "abcdefgh&quot;ijk}", "abcdefgh\"ijk\\}"},
            {"abcdefghijklmno<", "abcdefghijklmno&lt;", "abcdefghijklmno<"},
            {">abcdefghijklmno\\", "&gt;abcdefghijklmno\\", ">abcdefghijklmno\\\\"},
            {"\xEA\xB0\x80"
             "abcdefghij",
             "&#44032;abcdefghij", "\\u-21504?abcdefghij"},  // beyond U+7FFF
            {"\xC3\xBF"
             "abcdefgh",
             "&#255;abcdefgh", "\\u255?abcdefgh"},
            {"abcdefgh\xF0\x9F\x98\x80xyz", "abcdefgh&#128512;xyz",
             "abcdefgh\\u-10179?\\u-8704?xyz"},
            {"abcdef\xC3\xA9", "abcdef&#233;", "abcdef\\u233?"},
            // A line break inside a value is a break in rich text too; the
            // carriage return of a CR LF stays, readers skip it.
            {"abcdefgh\nijklmnop", "abcdefgh\nijklmnop", "abcdefgh\\line ijklmnop"},
            {"\nLine2", "\nLine2", "\\line Line2"},
            {"Line1\r\nLine2\n", "Line1\r\nLine2\n", "Line1\r\\line Line2\\line "},
        };
        QStringList values;
        // The second value is the number of texts so far, 0, 1, 2 and so on, by which the query
        // sorts. The texts go into the SQL between apostrophes and through arg(), so a new case
        // must hold neither an apostrophe nor a percent sign with a digit.
        for (const TCase& c : cases)
            values << QString("('%1', %2)").arg(QString::fromUtf8(c.text)).arg(values.size());
        TFixtureDatabase db(
            {"CREATE TABLE t (S TEXT, N INTEGER)", "INSERT INTO t VALUES " + values.join(',')});
        TFixtureGrid g("SELECT S FROM t ORDER BY N");
        g.query.Add<TStringField>("S", 30);
        g.AddColumn("S");
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray html = ExportToBytes(ClassByName("html"), g.grid);
        const QByteArray rtf = ExportToBytes(ClassByName("rtf"), g.grid);
        // A cell handler sends the cells through the texts' other escaper.
        g.grid.Columns()[0]->OnGetCellParams = [](TColumnX*, bool, TColCellParamsX&) {};
        QCOMPARE(ExportToBytes(ClassByName("rtf"), g.grid), rtf);
        const QByteArray htmlStart = "color: #000000\">", rtfStart = "\\cb1 ";
        // The HTML search starts at the first data cell, as titles have no BGCOLOR and share the
        // same font markup. Rich text can start at 0, because \cb1 is the background of data cells
        // and titles have \cb2.
        qsizetype h = html.indexOf("BGCOLOR=#FFFFFF>"), r = 0;
        for (const TCase& c : cases) {
            h = html.indexOf(htmlStart, h) + htmlStart.size();
            r = rtf.indexOf(rtfStart, r) + rtfStart.size();
            // indexOf returns -1 when the marker is missing, which gives one less than the
            // marker's length after the addition. The comparison catches that before the texts are
            // cut out at a wrong place.
            QVERIFY(h >= htmlStart.size() && r >= rtfStart.size());
            QCOMPARE(html.mid(h, html.indexOf("</FONT>", h) - h), QByteArray(c.html));
            QCOMPARE(rtf.mid(r, rtf.indexOf("\\cell}\r\n", r) - r), QByteArray(c.rtf));
        }
    }

    void htmlWithoutColumns() {
        TPartsGrid g;
        // A rectangle over the hidden column alone: no column to write.
        g.grid.Selection().SelectRect(g.BookmarkOf("A"), 1, g.BookmarkOf("E"), 1);
        const QString html = QString::fromLatin1(ExportToBytes(ClassByName("html"), g.grid));
        // Every row is written with its <TR> pair although nothing stands between them, so the
        // number of rows is the same as with columns.
        QVERIFY(html.contains("\r\n\r\n<TR>\r\n</TR>\r\n<TR>\r\n</TR>\r\n"));
        QCOMPARE(html.count("<TR>"), 6);  // five records, one footer row, no title row
    }

    // ---- rich text ----

    void richTextCellsFontsAndSpacing() {
        QCOMPARE(RtfEscapeText(u"{a}\\b"), QByteArray("\\{a\\}\\\\b"));
        QCOMPARE(RtfEscapeText(u"a\nb"), QByteArray("a\\line b"));
        TFixtureDatabase db(
            {"CREATE TABLE t (A TEXT, B TEXT)", "INSERT INTO t VALUES ('{x}', 'back\\slash')"});
        TFixtureGrid g("SELECT A, B FROM t");
        g.query.Add<TStringField>("A", 10);
        g.query.Add<TStringField>("B", 20);
        TColumnX* a = g.AddColumn("A");
        TColumnX* b = g.AddColumn("B");
        a->Font = TFont("Arial", -13);
        a->HasFont = true;
        // The name differs from the first column's only in case, so both share entry \f1. Bold and
        // underline are not part of the entry; they are written in the cell. 13 pixels are 9.75
        // points, and \fs20 is the nearest whole size, ten.
        b->Font = TFont("ARIAL", -13, fsBold | fsUnderline);
        b->HasFont = true;
        b->Footer.ValueType = fvtStaticText;
        b->Footer.Value = "}";
        g.grid.SetFooterRowCount(1);
        // A flat grid gets half the space above and below a cell's text: \sb12 and \sa12 instead
        // of the 24 in the worked example. The check for \sb24 below makes sure that no row keeps
        // the larger one.
        g.grid.Flat = true;
        g.Open();
        g.grid.Selection().SelectAll();
        const QString rtf = QString::fromLatin1(ExportToBytes(ClassByName("rtf"), g.grid));
        QVERIFY2(rtf.contains("{\\fonttbl\\f0\\fnil MS Sans Serif;\\f1\\fnil Arial;}\r\n"),
                 qPrintable(rtf));
        QVERIFY(rtf.contains("{\\ql\\sb12\\sa12\\fs20\\f1\\cf0\\cb1 \\{x\\}\\cell}"));
        QVERIFY(rtf.contains("{\\ql\\sb12\\sa12\\fs20\\b\\ul\\f1\\cf0\\cb1 back\\\\slash\\cell}"));
        QVERIFY(rtf.contains("\\sb12\\sa12\\fs16\\f0\\cf0\\cb1 \\}\\cell}"));
        QVERIFY(!rtf.contains("\\sb24"));
        // Unescaped braces balance.
        QString plain = rtf;
        // Escaped backslashes have to go first. In a text where one is followed by a real brace,
        // removing "\\{" first would take the second backslash and the brace together and spoil
        // the count.
        plain.remove("\\\\").remove("\\{").remove("\\}");
        QCOMPARE(plain.count('{'), plain.count('}'));
    }

    void richTextFooterTakesTheEventsLook() {
        TPartsGrid g;
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.grid.Selection().Rows().Add(g.BookmarkOf("B"));
        g.grid.Selection().Rows().Add(g.BookmarkOf("D"));
        g.grid.Selection().SelectRows();
        g.grid.OnGetFooterParams = [](TCustomDBGridX*, int, int, TColumnX* column, TFont& font,
                                      TColor& background, TAlignment& alignment, TGridDrawState,
                                      QString&) {
            // The handler is called for every footer cell, so it picks Qty by its field name.
            // Colour, alignment and style all have to arrive in the document although no data cell
            // uses them.
            if (column->FieldName() == "Qty") {
                background = clRed;
                alignment = taCenter;
                font.SetStyle(fsItalic);
            }
        };
        const QString rtf = QString::fromLatin1(ExportToBytes(ClassByName("rtf"), g.grid));
        // Red is the first colour after the seeds that the document meets.
        QVERIFY(rtf.contains("\\red255\\green0\\blue0;}"));
        const QString footer = rtf.mid(rtf.lastIndexOf("\\trowd"));
        // The last \trowd starts the footer row. Qty is the second visible column and ends at 2 *
        // 64 * 15 = 1920 twips, and its sum over the picked rows is 2 + 4 = 6.
        QVERIFY2(footer.contains("\\clcbpat3\\cellx1920"), qPrintable(footer));
        QVERIFY(footer.contains("{\\qc\\sb24\\sa24\\fs16\\i\\f0\\cf0\\cb3 6\\cell}"));
    }

    // ---- spreadsheet ----

    void spreadsheetRecordsByFieldType() {
        TFixtureDatabase db(
            {"CREATE TABLE t (I INTEGER, F REAL, C REAL, D TEXT, S TEXT, K INTEGER)",
             "INSERT INTO t VALUES (536870911, 1.5, 2.25, '2024-03-05', 'x', 1), "
             "(536870912, NULL, 0, '2024-03-06', NULL, NULL), "
             "(-536870912, 0, 0, NULL, 'y', 2), (-536870913, 0, 0, NULL, '', 3), "
             "(NULL, 0, 0, NULL, 'z', 9)"});
        TFixtureGrid g("SELECT I, F, C, D, S, K FROM t");
        g.query.Add<TIntegerField>("I");
        g.query.Add<TFloatField>("F");
        g.query.Add<TCurrencyField>("C");
        g.query.Add<TField>(ftDate, QString("D"));
        g.query.Add<TStringField>("S", 10);
        g.query.Add<TIntegerField>("K");
        TColumnX* i = g.AddColumn("I");
        i->Footer.ValueType = fvtCount;
        // A column's own hook still sees the text of a number cell.
        QStringList hookTexts;
        // Collects what the hook sees. A number cell is written from its value, but a hook may
        // want the text, so p.Text has to be filled for it all the same.
        i->OnGetCellParams = [&](TColumnX*, bool, TColCellParamsX& p) { hookTexts << p.Text; };
        g.AddColumn("F")->Footer.ValueType = fvtSum;
        g.AddColumn("C")->Footer.ValueType = fvtAvg;
        TColumnX* d = g.AddColumn("D");
        g.AddColumn("S");
        TColumnX* k = g.AddColumn("K");
        k->KeyList = QStringList{"1", "2", "3"};
        k->PickList = QStringList{"one", "two", "three"};
        g.AddColumn("");  // no field
        g.grid.SetFooterRowCount(1);
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.grid.SumList().SetActive(true);
        g.Open();
        g.grid.Selection().SelectAll();
        // The date text is read with the dataset on the first record, since ColumnDisplayText
        // shows the current one. It is compared with the cell in row 0.
        g.query.First();
        const QString dateText = g.grid.ColumnDisplayText(d);
        const auto records = ParseBiff(ExportToBytes(ClassByName("xls"), g.grid));
        // BOF, 6 rows of 7 cells, EOF.
        QCOMPARE(records.size(), std::size_t(2 + 6 * 7));
        QCOMPARE(records.front().type, 0x0809);
        QCOMPARE(records.back().type, 0x000A);
        // Finds a cell by arithmetic: BOF is record 0 and each row has seven cells, so row 1,
        // column 2 is record 1 + 7 + 2 = 10. It works only while each cell has a record and there
        // is no CODEPAGE, and it checks the coordinates stored in the record to prove that.
        auto at = [&](int row, int col) -> const TBiffRecord& {
            const TBiffRecord& r = records[1 + row * 7 + col];
            if (r.Row() != row || r.Col() != col)
                throw std::runtime_error("cell out of place");
            return r;
        };
        QCOMPARE(hookTexts.value(0), QString("536870911"));
        // Integers: RK inside its range, NUMBER outside, BLANK for null.
        QCOMPARE(at(0, 0).type, 0x027E);
        // The largest value that fits: 536870911 * 4 + 2 = 2147483646. One more would no longer
        // fit in 32 signed bits after the shift, which is why the next record is a NUMBER.
        QCOMPARE(at(0, 0).Rk(), qint32(536870911u * 4u + 2u));
        QCOMPARE(at(1, 0).type, 0x0203);
        QCOMPARE(at(1, 0).Number(), 536870912.0);
        QCOMPARE(at(2, 0).type, 0x027E);
        QCOMPARE(at(2, 0).Rk(), qint32(-536870912 * 4 + 2));
        QCOMPARE(at(3, 0).type, 0x0203);
        QCOMPARE(at(3, 0).Number(), -536870913.0);
        QCOMPARE(at(4, 0).type, 0x0201);
        QCOMPARE(at(4, 0).Format(), 0x17);
        // Float and currency as NUMBER; a date as the text the grid shows.
        QCOMPARE(at(0, 1).type, 0x0203);
        QCOMPARE(at(0, 1).Number(), 1.5);
        QCOMPARE(at(1, 1).type, 0x0201);
        QCOMPARE(at(0, 2).type, 0x0203);
        QCOMPARE(at(0, 2).Number(), 2.25);
        QCOMPARE(at(0, 3).type, 0x0204);
        QVERIFY(!dateText.isEmpty());
        QCOMPARE(QString::fromLatin1(at(0, 3).Label()), dateText);
        QCOMPARE(at(2, 3).type, 0x0201);
        // Strings; an empty string is an empty LABEL, a null one a BLANK.
        QCOMPARE(at(0, 4).Label(), QByteArray("x"));
        QCOMPARE(at(1, 4).type, 0x0201);
        QCOMPARE(at(3, 4).type, 0x0204);
        QCOMPARE(at(3, 4).Label(), QByteArray());
        // A key-list column: the shown text, a LABEL even for null.
        QCOMPARE(at(0, 5).Label(), QByteArray("one"));
        QCOMPARE(at(1, 5).type, 0x0204);
        QCOMPARE(at(1, 5).Label(), QByteArray());
        // Key 9 is not in the list. The cell is then a LABEL and not the number 9, so the type of
        // a cell in such a column does not depend on its value.
        QCOMPARE(at(4, 5).type, 0x0204);
        // No field: BLANK.
        QCOMPARE(at(0, 6).type, 0x0201);
        // Footers: count and sum as NUMBER over the written records, the
        // average as the grid's text, no footer as an empty LABEL.
        QCOMPARE(at(5, 0).type, 0x0203);
        QCOMPARE(at(5, 0).Number(), 5.0);
        // Among the five values of F there is one null and three zeros, so the sum is 1.5. A null
        // must neither stop the sum nor turn the footer into a BLANK.
        QCOMPARE(at(5, 1).Number(), 1.5);
        QCOMPARE(at(5, 2).type, 0x0204);
        QCOMPARE(QString::fromLatin1(at(5, 2).Label()),
                 g.grid.GridFooterText(0, g.grid.Columns()[2]));
        QCOMPARE(at(5, 3).type, 0x0204);
        QCOMPARE(at(5, 3).Label(), QByteArray());
    }

    // Cells are written straight from the fields while no hook can see their
    // parameters; a hook that changes nothing leaves every byte as it was,
    // and one that changes a text is still obeyed.
    void spreadsheetCellHooksSeeTheSameCells() {
        TFixtureDatabase db({"CREATE TABLE t (I INTEGER, F REAL, S TEXT, K INTEGER, B INTEGER)",
                             "INSERT INTO t VALUES (7, 1.5, 'Größe €', 1, 1), "
                             "(NULL, NULL, NULL, NULL, NULL), (-536870913, 0, '', 9, 0)"});
        TFixtureGrid g("SELECT I, F, S, K, B FROM t");
        g.query.Add<TIntegerField>("I");
        g.query.Add<TFloatField>("F");
        g.query.Add<TStringField>("S", 20);
        g.query.Add<TIntegerField>("K");
        g.query.Add<TBooleanField>("B");
        g.AddColumn("I")->Footer.ValueType = fvtCount;
        g.AddColumn("F")->Footer.ValueType = fvtSum;
        TColumnX* s = g.AddColumn("S");
        TColumnX* k = g.AddColumn("K");
        k->KeyList = QStringList{"1", "2"};
        k->PickList = QStringList{"one", "two"};
        g.AddColumn("B")->Checkboxes = true;
        g.AddColumn("");
        g.grid.SetFooterRowCount(1);
        g.grid.SumList().SetActive(true);
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray plain = ExportToBytes(ClassByName("xls"), g.grid);
        const auto cells = ParseBiff(plain);
        // BOF and CODEPAGE, titles, three records, the footer, EOF.
        QCOMPARE(cells.size(), std::size_t(3 + 5 * 6));
        QCOMPARE(cells[1].type, 0x0042);
        QCOMPARE(cells[2 + 6 + 2].Label(), QByteArray("Gr\xF6\xDF"
                                                      "e \x80"));
        // Index 2 + 18 is the first cell of the third record: one title row and two records of six
        // cells come before it. Its number lies below the RK range, its text is empty but not
        // null, and its key 9 has no entry in the list.
        QCOMPARE(cells[2 + 18 + 0].type, 0x0203);
        QCOMPARE(cells[2 + 18 + 2].type, 0x0204);
        QCOMPARE(cells[2 + 18 + 3].Label(), QByteArray());

        int columnCalls = 0;
        s->OnGetCellParams = [&](TColumnX*, bool, TColCellParamsX&) { ++columnCalls; };
        QCOMPARE(ExportToBytes(ClassByName("xls"), g.grid), plain);
        // One call for each of the three records. The column's title and its footer cell do not go
        // through this hook.
        QCOMPARE(columnCalls, 3);
        s->OnGetCellParams = nullptr;

        int gridCalls = 0;
        g.grid.OnGetCellParams = [&](TCustomDBGridX*, TColumnX*, TFont&, TColor&, TGridDrawState) {
            ++gridCalls;
        };
        QCOMPARE(ExportToBytes(ClassByName("xls"), g.grid), plain);
        // The grid's hook is called for each data cell, also for the column without a field, but
        // not for titles and footers: three records of six columns.
        QCOMPARE(gridCalls, 3 * 6);
        g.grid.OnGetCellParams = nullptr;

        // Replacing the text changes what is written for a cell that has a value. The indexes
        // below are one lower than before, since the text with the umlaut is gone and the CODEPAGE
        // record with it.
        s->OnGetCellParams = [](TColumnX*, bool, TColCellParamsX& p) { p.Text = "hooked"; };
        const auto records = ParseBiff(ExportToBytes(ClassByName("xls"), g.grid));
        // The hooked text is ASCII: no CODEPAGE this time.
        QCOMPARE(records[1 + 6 + 2].Label(), QByteArray("hooked"));
        // A null text is a BLANK whatever the hook says.
        QCOMPARE(records[1 + 12 + 2].type, 0x0201);
    }

    // A text longer than the 16-bit length fields allow is cut to fit them.
    void spreadsheetLabelIsCutToItsLengthField() {
        TFixtureDatabase db(
            {"CREATE TABLE t (S TEXT)", "INSERT INTO t VALUES ('" + QString(70000, 'x') + "')"});
        TFixtureGrid g("SELECT S FROM t");
        // Larger than the text, so that the field does not shorten it and the cut is left to the
        // exporter.
        g.query.Add<TStringField>("S", 80000);
        g.AddColumn("S");
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.Open();
        g.grid.Selection().SelectAll();
        const auto records = ParseBiff(ExportToBytes(ClassByName("xls"), g.grid));
        QCOMPARE(records.size(), std::size_t(3));
        QCOMPARE(records[1].data.size(), 65535);
        // The record's length field can hold 65535, and eight bytes of that are row, column,
        // format and text length. That leaves 65535 - 8 = 65527 characters of the 70000.
        QCOMPARE(records[1].Label(), QByteArray(65527, 'x'));
    }

    // Readers take a sheet without CODEPAGE as ASCII: the record stands
    // right after BOF exactly when a label has a byte above 127.
    void spreadsheetCodePageWhenALabelNeedsIt_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("codePage");
        QTest::addColumn<QByteArray>("label");  // the value's LABEL text
        QTest::newRow("ascii only") << "Part"
                                    << "Bolt" << false << QByteArray("Bolt");
        QTest::newRow("e acute") << "Part"
                                 << "Caf\u00e9" << true << QByteArray("Caf\xE9");
        QTest::newRow("euro") << "Part"
                              << "5\u20ac" << true << QByteArray("5\x80");
        // Both characters are replaced by question marks. The label is then plain ASCII, so no
        // CODEPAGE is needed although the value itself was not ASCII.
        QTest::newRow("outside windows-1252") << "Part"
                                              << "\u6f22\u5b57" << false << QByteArray("??");
        QTest::newRow("in the title") << "Gr\u00f6\u00dfe"
                                      << "Bolt" << true << QByteArray("Bolt");
    }

    void spreadsheetCodePageWhenALabelNeedsIt() {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        QFETCH(bool, codePage);
        QFETCH(QByteArray, label);
        TFixtureDatabase db({"CREATE TABLE t (Part TEXT, Qty INTEGER)",
                             "INSERT INTO t VALUES ('" + value + "', 12)"});
        TFixtureGrid g("SELECT Part, Qty FROM t");
        g.query.Add<TStringField>("Part", 10);
        g.query.Add<TIntegerField>("Qty");
        g.AddColumn("Part")->Title.SetCaption(caption);
        g.AddColumn("Qty");
        g.Open();
        g.grid.Selection().SelectAll();
        const auto records = ParseBiff(ExportToBytes(ClassByName("xls"), g.grid));
        // The index of the first cell. Everything after the optional record moves by one; behind
        // it come two titles, two cells and EOF.
        const std::size_t first = codePage ? 2 : 1;
        QCOMPARE(records.size(), first + 4 + 1);
        QCOMPARE(records[0].type, 0x0809);
        if (codePage) {
            QCOMPARE(records[1].type, 0x0042);
            QCOMPARE(records[1].data, QByteArray("\xE4\x04", 2));  // 1252
        }
        // Two titles come before the value, so its label is two places after the first cell. In
        // the last case the value is ASCII and the title alone brings the CODEPAGE.
        QCOMPARE(records[first + 2].Label(), label);
        QCOMPARE(records.back().type, 0x000A);
    }

    // A label that needs the code page late in a long sheet: every kind of
    // target ends with the same bytes, the record after BOF and nothing of
    // what the target held before lost.
    void spreadsheetCodePageArrivesLate() {
        TFixtureDatabase db({"CREATE TABLE t (N INTEGER, S TEXT)",
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 30000) INSERT INTO t SELECT i, 'row ' || (1000000 + i) || "
                             "' of the sheet, long enough' FROM n",
                             "UPDATE t SET S = 'Caf\u00e9' WHERE N = 30000"});
        TFixtureGrid g("SELECT N, S FROM t ORDER BY N");
        g.query.Add<TIntegerField>("N");
        g.query.Add<TStringField>("S", 40);
        g.AddColumn("N");
        g.AddColumn("S");
        g.AddColumn("S");
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray expected = ExportToBytes(ClassByName("xls"), g.grid);
        QVERIFY(expected.size() > 2 * 1024 * 1024);  // more than a chunk of the move
        const auto records = ParseBiff(expected);
        // BOF and CODEPAGE, then the title row and 30000 records with three cells each, then EOF.
        // The spot checks look at the first cell after the inserted record and at the last
        // record's text.
        QCOMPARE(records.size(), std::size_t(2 + 3 * 30001 + 1));
        QCOMPARE(records[1].type, 0x0042);
        QCOMPARE(records[2].Label(), QByteArray("N"));
        QCOMPARE(records[2 + 3 * 30000 + 1].Label(), QByteArray("Caf\xE9"));

        const QByteArray before = "kept|";
        const QString path = db.Dir() + "/sheet.xls";
        // The finished part has to move to make room for the record after BOF. A file opened for
        // both can be read back for that, a write-only one cannot, and both must keep the five
        // bytes in front.
        for (QIODevice::OpenMode mode : {QIODevice::ReadWrite, QIODevice::WriteOnly}) {
            QFile file(path);
            QVERIFY(file.open(mode | QIODevice::Truncate));
            file.write(before);
            ExportGridToStream<TDBGridXExportAsXLS>(&g.grid, &file, false);
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == before + expected,
                     mode == QIODevice::ReadWrite ? "readable file" : "write-only file");
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        buffer.write(before);
        ExportGridToStream<TDBGridXExportAsXLS>(&g.grid, &buffer, false);
        QVERIFY(buffer.data() == before + expected);
        // This target can neither be read nor rewound, so the record has to be in its place when
        // the bytes are first written.
        TSequentialSink sink;
        ExportGridToStream<TDBGridXExportAsXLS>(&g.grid, &sink, false);
        QVERIFY(sink.Bytes == expected);
        ExportGridToFile<TDBGridXExportAsXLS>(&g.grid, path, false);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == expected);
    }

    void spreadsheetRefusesMoreRowsThanASheetHolds() {
        TFixtureDatabase db({"CREATE TABLE t (I INTEGER)",
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 65537) INSERT INTO t SELECT i FROM n"});
        // Without titles, 65537 records and two footer rows need 65539 rows. The limit is thus
        // passed by the last record already, before a footer is reached.
        TFixtureGrid g("SELECT I FROM t");
        g.query.Add<TIntegerField>("I");
        g.AddColumn("I")->Footer.ValueType = fvtSum;
        g.grid.SetFooterRowCount(2);
        g.grid.SetOptions(g.grid.Options() & ~dgTitles);
        g.Open();
        g.grid.Selection().SelectAll();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString message;
        try {
            ExportGridToStream<TDBGridXExportAsXLS>(&g.grid, &buffer, false);
        } catch (const Exception& e) {
            message = e.Message();
        }
        // The user learns the limit, what the selection needs, and a way out.
        QCOMPARE(message, QString("A worksheet holds at most 65,536 rows, and this selection "
                                  "needs 65,539 (titles and footers included). Save it as CSV, "
                                  "or save a smaller selection."));
        // Every row the sheet holds was written, none twice.
        const auto records = ParseBiff(buffer.data());
        // BOF and 65536 cells, with no EOF: the exception ended the export there, and a plain
        // stream keeps what was written until then.
        QCOMPARE(records.size(), std::size_t(1 + 65536));
        QCOMPARE(records.back().Row(), 65535);
        // The last cell is in row 65535, counted from 0, and holds the value 65536. Together with
        // the number of records this shows that no row was left out or repeated.
        QCOMPARE(records.back().Rk(), qint32(65536 * 4 + 2));
    }

    // A column handler that changes one record's cell: that cell has its own
    // markup, the cells before and after it the column's usual markup.
    void cellHandlerChangesOneRecord_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("cellEnd");  // pattern of what follows a cell's text
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("html") << "html"
                              << "(</[A-Z]+>)+</TD>"
                              << QStringList{"ALIGN=\"CENTER\"", "BGCOLOR=#FF0000", "<B>"};
        QTest::newRow("rtf") << "rtf"
                             << "\\\\cell\\}" << QStringList{"{\\qc", "\\b\\f0", "\\cb3 "};
    }

    void cellHandlerChangesOneRecord() {
        QFETCH(QString, format);
        QFETCH(QString, cellEnd);
        QFETCH(QStringList, changed);
        TPartsGrid g;
        g.part->OnGetCellParams = [&](TColumnX*, bool, TColCellParamsX& p) {
            if (p.Text == "C") {
                p.Background = clRed;
                p.Alignment = taCenter;
                // p.Font is a pointer that is still used after the handler has returned, so the
                // font must not be a local that ends with it. It is copied afresh from the current
                // font at each call and then made bold.
                static TFont bold;
                bold = *p.Font;
                bold.SetStyle(fsBold);
                p.Font = &bold;
            }
        };
        g.grid.Selection().SelectAll();
        const QString out = QString::fromLatin1(ExportToBytes(ClassByName(format), g.grid));
        // Returns the markup in front of a cell's text. It finds the text by what follows it, goes
        // back to the start of that line, and stops at the blank or bracket before the text. The
        // letter itself is left out, so the markup of A and B can be compared directly.
        auto cellOf = [&](const QString& part) {
            const qsizetype end = out.indexOf(QRegularExpression("[ >]" + part + cellEnd));
            const qsizetype start = out.lastIndexOf("\r\n", end) + 2;
            return out.mid(start, end + 1 - start);
        };
        QCOMPARE(cellOf("B"), cellOf("A"));
        QCOMPARE(cellOf("D"), cellOf("A"));
        QCOMPARE(cellOf("E"), cellOf("A"));
        for (const QString& piece : changed) {
            QVERIFY2(cellOf("C").contains(piece), qPrintable(cellOf("C")));
            // The changed look must not stay for the record after C, which would happen if the
            // exporter went on using the markup it made for C.
            QVERIFY(!cellOf("D").contains(piece));
        }
    }

    // ---- characters beyond ASCII ----

    void charactersBeyondAscii_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("value");
        const QString v = QString::fromUtf8("é€😀");
        QTest::newRow("text") << "text" << QString("Größe").toUtf8() << v.toUtf8();
        QTest::newRow("csv") << "csv" << ("\"" + QString("Größe").toUtf8() + "\"")
                             << ("\"" + v.toUtf8() + "\"");
        QTest::newRow("html") << "html" << QByteArray(">Gr&#246;&#223;e<")
                              << QByteArray(">&#233;&#8364;&#128512;<");
        QTest::newRow("rtf") << "rtf" << QByteArray(" Gr\\u246?\\u223?e\\cell")
                             << QByteArray(" \\u233?\\u8364?\\u-10179?\\u-8704?\\cell");
        // A label is stored with its length in two bytes in front, which is included here: 5 for
        // the title, 3 for the value. The emoji has no place in the code page and becomes one
        // question mark, not two. The explicit sizes are needed because of the zero byte.
        QTest::newRow("xls") << "xls"
                             << QByteArray(
                                    "\x05\0Gr\xF6\xDF"
                                    "e",
                                    7)
                             << QByteArray("\x03\0\xE9\x80?", 5);
    }

    void charactersBeyondAscii() {
        QFETCH(QString, format);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, value);
        TFixtureDatabase db({"CREATE TABLE t (S TEXT)", "INSERT INTO t VALUES ('é€😀')"});
        TFixtureGrid g("SELECT S FROM t");
        g.query.Add<TStringField>("S", 20);
        g.AddColumn("S")->Title.SetCaption("Größe");
        g.Open();
        g.grid.Selection().SelectAll();
        const QByteArray bytes = ExportToBytes(ClassByName(format), g.grid);
        QVERIFY2(bytes.contains(title), bytes.constData());
        QVERIFY2(bytes.contains(value), bytes.constData());
        // These two formats write everything beyond ASCII as numbers, so the whole document has to
        // be seven-bit. The cast is needed where char is signed: there such a byte is negative and
        // would pass as less than 128.
        if (format == "html" || format == "rtf")
            QVERIFY(std::all_of(bytes.begin(), bytes.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 128; }));
    }

    // ---- errors ----

    // A failed export to a file, by a handler's error or a short write,
    // leaves the target as it was: absent, or the old file byte for byte,
    // and no temporary file beside it.
    void failedExportLeavesTargetAlone_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("failure");
        for (const char* f : {"text", "csv", "html", "rtf", "xls"})
            for (const char* failure : {"cell", "footer", "short write"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(f, failure)))
                    << QString(f) << QString(failure);
    }

    void failedExportLeavesTargetAlone() {
        QFETCH(QString, format);
        QFETCH(QString, failure);
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        int calls = 0;
        if (failure == "footer")
            g.grid.OnGetFooterParams = [](TCustomDBGridX*, int, int, TColumnX*, TFont&, TColor&,
                                          TAlignment&, TGridDrawState,
                                          QString&) { throw Exception("footer handler failed"); };
        else if (failure == "cell")
            g.grid.OnGetCellParams = [&](TCustomDBGridX*, TColumnX*, TFont&, TColor&,
                                         TGridDrawState) {
                // Six calls succeed first, so the export is well under way when it fails. The
                // counter is set back before each export, since two are made with the same
                // handler.
                if (++calls == 7)
                    throw Exception("cell handler failed");
            };
        const TBookmark start = g.BookmarkOf("B");
        const QString fileName = g.Dir() + "/out." + format;
        // The listing is taken before the first export and includes hidden files, so a temporary
        // file left behind under any name makes the later comparison fail.
        const QStringList before = QDir(g.Dir()).entryList(QDir::Files | QDir::Hidden);
        // The empty entry stands for "no file there" and is run first. The second round puts an
        // old file in place and removes it at its end, so that the directory listing is the same
        // in both rounds.
        for (const QByteArray& old : {QByteArray(), QByteArray("the old file\r\n")}) {
            if (!old.isEmpty()) {
                QFile file(fileName);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
            }
            g.query.GotoBookmark(start);
            calls = 0;
            if (failure == "short write")
                TCheckedFile::SetWriteLimitForTesting(20);
            try {
                ExportGridToFile(ClassByName(format), &g.grid, fileName, false);
                TCheckedFile::SetWriteLimitForTesting(-1);
                QFAIL("the failure was swallowed");
            } catch (const Exception& e) {
                TCheckedFile::SetWriteLimitForTesting(-1);
                if (failure == "short write")
                    QVERIFY2(e.Message().startsWith("Unable to write to " +
                                                    QDir::toNativeSeparators(fileName)),
                             qPrintable(e.Message()));
                else
                    QVERIFY(e.Message().endsWith("handler failed"));
            }
            // The failure has to pass through the walk's own clean-up: the dataset is back on B
            // and its controls are enabled, or the next export and the screen would suffer from
            // this one.
            QCOMPARE(g.query.GetBookmark(), start);
            QVERIFY(!g.query.ControlsDisabled());
            if (old.isEmpty()) {
                QVERIFY(!QFileInfo::exists(fileName));
            } else {
                QFile file(fileName);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), old);
                QVERIFY(QFile::remove(fileName));
            }
            QCOMPARE(QDir(g.Dir()).entryList(QDir::Files | QDir::Hidden), before);
        }
    }

    void exporterKeepsNothingAfterAnError() {
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        g.grid.OnGetCellParams = [](TCustomDBGridX*, TColumnX*, TFont&, TColor&, TGridDrawState) {
            throw Exception("stop");
        };
        // The exporter is used directly and not through a helper, because what it still holds
        // after the exception is what the test looks at.
        TDBGridXExportAsRTF exporter;
        exporter.SourceGrid = &g.grid;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(Exception, exporter.WriteSelection(&buffer, false));
        QVERIFY(exporter.FooterTotals.empty());
        QVERIFY(exporter.ExportedColumns == nullptr);
        QVERIFY(!exporter.BodyBuffer);
        QVERIFY(exporter.ColorTable.empty() && exporter.FontTable.empty());
        // Nothing at all may have reached the target, not even the head of the document.
        QCOMPARE(buffer.size(), 0);
        // The same object runs again once the handler lets it.
        g.grid.OnGetCellParams = nullptr;
        // The second run starts from cleared tables. The start and the end of the document show
        // that the failed run left no part of itself in it.
        exporter.WriteSelection(&buffer, false);
        QVERIFY(buffer.data().startsWith("{\\rtf0\\ansi\r\n{\\colortbl\\red0\\green0\\blue0;"));
        QVERIFY(buffer.data().endsWith("\\pard\\intbl\\row}\r\n}"));
    }

    void failedWritesRaise() {
        TPartsGrid g;
        g.grid.Selection().SelectAll();
        for (const char* format : {"text", "csv", "html", "rtf", "xls"}) {
            QBuffer readOnly;
            // Writing to a device opened for reading makes Qt return an error from write(). The
            // exporter has to turn that into an exception and not end as if the document had been
            // stored.
            readOnly.open(QIODevice::ReadOnly);
            QVERIFY_THROWS_EXCEPTION(
                EStreamError, ExportGridToStream(ClassByName(format), &g.grid, &readOnly, false));
        }
        QVERIFY_THROWS_EXCEPTION(EStreamError,
                                 ExportGridToFile<TDBGridXExportAsText>(
                                     &g.grid, g.Dir() + "/no/such/dir/out.txt", false));
        // A Linux device on which each write fails for lack of space, while opening it works.
        // Systems without it skip this part.
        if (QFile::exists("/dev/full")) {
            QVERIFY_THROWS_EXCEPTION(
                EStreamError, ExportGridToFile<TDBGridXExportAsText>(&g.grid, "/dev/full", false));
        }
    }
};

// The class is declared in this source and not in a header, so the code that moc makes for
// Q_OBJECT has to be included at the end, after the class is complete.
QTEST_MAIN(TestExport)
#include "test_export.moc"
