// The grid interchange format: the writer's bytes, typed round trips through
// a second grid, and the reader's answer to malformed streams.
#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXImportAsGRIDXIF.h"
#include "exchange/GRIDXIFFormat.h"
#include "exchange/ImportValueError.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TField.h"
#include "tests/ExchangeFixture.h"

namespace {
// Every malformed stream is expected to end in this same message, wherever in the stream the fault
// lies.
const QString FormatError =
    QStringLiteral("TDBGridXImportAsGRIDXIF.ReadPrefix: Invalid GRIDXIF format");

// With wholeGrid false only the selection is written, and without a selection the result is empty.
QByteArray Export(TCustomDBGridX* grid, bool wholeGrid = false) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ExportGridToStream<TDBGridXExportAsGRIDXIF>(grid, &buffer, wholeGrid);
    return buffer.data();
}

void Import(TCustomDBGridX* grid, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ImportGridFromStream<TDBGridXImportAsGRIDXIF>(grid, &buffer, false);
}

// Builds streams by hand, so the tests do not read the writer's own output
// through the writer's own code.
struct TStream {
    QByteArray bytes;
    // The header is the 7-byte signature, a version byte and the column count as 4 bytes, then for
    // each column a byte 1 and a name ended by a zero, empty here. One column gives 14 bytes, the
    // length the cuts in malformedStreams_data() build on. A count of zero or less writes no
    // column entries.
    explicit TStream(int columns, const char* signature = "GRIDXIF", char version = 1) {
        bytes.append(signature, 7);
        bytes.append(version);
        Int(columns);
        for (int i = 0; i < columns; ++i)
            bytes.append("\1\0", 2);
    }
    // Each value starts with its tag: 1 for no value, 2 for null, 3 integer, 4 double, 5 text, 6
    // raw bytes, while 0 ends the stream. Returning the stream lets a test chain its values.
    TStream& Tag(int tag) {
        bytes.append(char(tag));
        return *this;
    }
    TStream& Int(qint32 v) {
        char b[4];
        // The byte order is fixed as little-endian, so the expected bytes are the same on every
        // host.
        qToLittleEndian(v, b);
        bytes.append(b, 4);
        return *this;
    }
    TStream& Integer(qint32 v) { return Tag(3).Int(v); }
    TStream& Float(double v) {
        char b[8];
        qToLittleEndian(v, b);
        Tag(4);
        bytes.append(b, 8);
        return *this;
    }
    TStream& String(const QByteArray& s, int tag = 5) {
        // The length counts bytes, not characters, which matters for UTF-8 text outside ASCII.
        Tag(tag).Int(qint32(s.size()));
        bytes.append(s);
        return *this;
    }
    TStream& End() { return Tag(0); }
};

// Turns the outcome of an import into a text to compare: empty for success, "<abort>" for EAbort,
// otherwise the exception's message.
QString ImportError(TCustomDBGridX* grid, const QByteArray& bytes) {
    try {
        Import(grid, bytes);
    } catch (const EAbort&) {
        return QStringLiteral("<abort>");
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

void KeepColumns(TCustomDBGridX* grid, const QStringList& fieldNames) {
    // Values are matched to columns by position, so the order of the names decides where each one
    // goes. An empty name adds a column without a field.
    grid->Columns().Clear();
    for (const QString& name : fieldNames)
        grid->Columns().Add(name);
}
}  // namespace

class TestGRIDXIF : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallStrictPrompt(); }
    void workedExample();
    void tagsByFieldType();
    void emptySelection();
    void roundTripThroughAnotherGrid();
    void columnCountsDiffer();
    void malformedStreams_data();
    void malformedStreams();
    void formatErrorKeepsEarlierRows();
    void valueErrorPrompt_data();
    void valueErrorPrompt();
    void bytesAfterEndMarkStayUnread();
    void dateTimeNumbers_data();
    void dateTimeNumbers();
};

void TestGRIDXIF::workedExample() {
    TExchangeFixture db(3);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"id", "name"});
    // Records are numbered from 1 here, while BookmarkAt() counts from 0: record 2 and bookmark 1
    // are the same row.
    SetFieldText(view.Query.get(), 2, "id", "1234");
    SetFieldText(view.Query.get(), 2, "name", "Bolt");
    view.Grid->Selection().Rows().Add(view.Query->BookmarkAt(1));
    view.Grid->Selection().SelectRows();

    const QByteArray expected = QByteArray::fromHex(
        "47524944584946"  // GRIDXIF
        "01"
        "02000000"
        "0100"
        "0100"
        "03d2040000"
        "0504000000426f6c74"
        "00");
    // Header 7 + 1 + 4, two column entries of 2 bytes, the integer 5, the text 1 + 4 + 4 and the
    // end mark 1 make 31.
    QCOMPARE(expected.size(), 31);
    QCOMPARE(Export(view.Grid.get()).toHex(' '), expected.toHex(' '));
}

void TestGRIDXIF::tagsByFieldType() {
    TExchangeFixture db(1);
    auto view = db.MakeView();
    TDBGridX* grid = view.Grid.get();
    grid->Columns().Add(QString());               // a column without a field
    grid->Columns()[tcLabel]->SetVisible(false);  // left out of a row export
    SetFieldText(view.Query.get(), 1, "name", "Grüße – 東京");
    grid->Selection().Rows().Add(view.Query->BookmarkAt(0));
    grid->Selection().SelectRows();

    // Read from the dataset, so the test requires the flag to travel as its display text without
    // fixing the wording.
    const QByteArray flagText = FieldText(view.Query.get(), 1, "flag").toUtf8();
    // Eleven columns: the hidden label appears neither in the count nor among the values, while
    // the column without a field does.
    TStream expected(11);
    expected
        .Integer(1)                                       // id
        .String(QStringLiteral("Grüße – 東京").toUtf8())  // name, UTF-8
        .Float(1.25)                                      // price
        .Float(36526.0)                                   // born: 1 January 2000
        .Integer(1)                                       // vno
        .Integer(1)                                       // VName travels as its key vno
        .Integer(1)                            // kind (the stored key, not the pick text)
        .String(flagText)                      // flag as text
        .String(QByteArray("\1\0\xff", 3), 6)  // data, raw bytes
        .Tag(2)                                // note is null
        .Tag(1)                                // no field
        .End();
    QCOMPARE(Export(grid).toHex(' '), expected.bytes.toHex(' '));
}

void TestGRIDXIF::emptySelection() {
    TExchangeFixture db(0);
    auto empty = db.MakeView();
    KeepColumns(empty.Grid.get(), {"id", "name"});
    const QByteArray bytes = Export(empty.Grid.get(), true);
    // Exporting the whole grid without records still writes the header for both columns and the
    // end mark.
    QCOMPARE(bytes, TStream(2).End().bytes);
    // Nothing selected at all: not even a header.
    QCOMPARE(Export(empty.Grid.get(), false), QByteArray());

    TExchangeFixture other(3);
    auto target = other.MakeView();
    const int count = target.Query->RecordCount();
    // A stream without values must neither append a record nor leave the dataset in edit mode.
    Import(target.Grid.get(), bytes);
    QCOMPARE(target.Query->RecordCount(), count);
    QCOMPARE(target.Query->State(), dsBrowse);
    QCOMPARE(FieldText(target.Query.get(), 1, "name"), TExchangeFixture::ExpectedName(1));
}

void TestGRIDXIF::roundTripThroughAnotherGrid() {
    TExchangeFixture db(5);
    auto source = db.MakeView();
    TQuery* src = source.Query.get();
    SetFieldText(src, 1, "name", "Grüße – 東京 ☃");
    // The vno column is not exported itself; the 3 has to reach the target by way of VName, which
    // travels as its key.
    SetFieldText(src, 2, "vno", "3");
    src->SetRecNo(2);
    src->Edit();
    // The date lies before the zero day of the number format, so it travels as a negative number.
    src->FieldByName("born")->SetAsDateTime(QDateTime(QDate(1850, 6, 15), QTime()));
    src->Post();
    KeepColumns(source.Grid.get(), {"name", "born", "VName", "note", "data", "flag", "price", ""});
    source.Grid->Selection().Rows().Add(src->BookmarkAt(0));
    source.Grid->Selection().Rows().Add(src->BookmarkAt(1));
    source.Grid->Selection().SelectRows();
    const QByteArray bytes = Export(source.Grid.get());

    auto target = db.MakeView();
    TQuery* dst = target.Query.get();
    for (int rec : {4, 5})
        SetFieldText(dst, rec, "note", "keep me?");
    KeepColumns(target.Grid.get(),
                {"name", "born", "VName", "note", "data", "flag", "price", "label"});
    SetFieldText(dst, 4, "label", "untouched");
    // The current record and the selected column are where the import starts: source rows 1 and 2
    // land on records 4 and 5.
    dst->SetRecNo(4);
    target.Grid->SetSelectedIndex(0);
    Import(target.Grid.get(), bytes);

    for (int i = 0; i < 2; ++i) {
        const int from = 1 + i, to = 4 + i;
        for (const char* f : {"name", "born", "vno", "VName", "flag", "price"})
            QCOMPARE(FieldText(dst, to, f), FieldText(src, from, f));
        QVERIFY(FieldIsNull(dst, to, "note"));
        // A binary column takes no edits from the grid: its bytes travel but stay out.
        TDataSet::TRowScope b(dst, to - 1);
        // The first byte of data is the record's own number. Record 4 must still hold 04 00 ff and
        // not the 01 00 ff that came from source row 1.
        QCOMPARE(dst->FieldByName("data")->AsBytes(),
                 QByteArray("\0\0\xff", 3).replace(0, 1, QByteArray(1, char(to))));
    }
    QCOMPARE(FieldText(dst, 4, "name"), QStringLiteral("Grüße – 東京 ☃"));
    QCOMPARE(FieldText(dst, 5, "vno"), QStringLiteral("3"));
    {
        // The row scope counts from 0, so 4 is record 5, the one filled from source row 2 with the
        // 1850 date.
        TDataSet::TRowScope scope(dst, 4);
        QCOMPARE(dst->FieldByName("born")->AsDateTime().date(), QDate(1850, 6, 15));
    }
    // The column without a field sent "no value": the target kept its own.
    QCOMPARE(FieldText(dst, 4, "label"), QStringLiteral("untouched"));
    // Rows before the current one are not touched.
    QCOMPARE(FieldText(dst, 3, "name"), TExchangeFixture::ExpectedName(3));
}

void TestGRIDXIF::columnCountsDiffer() {
    TExchangeFixture db(2);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"name", "note"});
    SetFieldText(view.Query.get(), 2, "label", "stays");
    view.Query->First();
    view.Grid->SetSelectedIndex(0);
    // Three values a row into two columns: the third of each row is dropped.
    Import(view.Grid.get(), TStream(3)
                                .String("a")
                                .String("b")
                                .String("x")
                                .String("c")
                                .String("d")
                                .String("y")
                                .End()
                                .bytes);
    QCOMPARE(FieldText(view.Query.get(), 1, "name"), QStringLiteral("a"));
    QCOMPARE(FieldText(view.Query.get(), 1, "note"), QStringLiteral("b"));
    QCOMPARE(FieldText(view.Query.get(), 2, "name"), QStringLiteral("c"));
    QCOMPARE(FieldText(view.Query.get(), 2, "note"), QStringLiteral("d"));
    // Six values at three to a row make two rows. Dropping the third must not shift what follows,
    // and no record is appended.
    QCOMPARE(view.Query->RecordCount(), 2);

    // Two values a row into three columns: the third column keeps its value.
    KeepColumns(view.Grid.get(), {"name", "note", "label"});
    view.Query->SetRecNo(2);
    view.Grid->SetSelectedIndex(0);
    // Rows are cut by the count in the stream's header, not by the number of grid columns.
    Import(view.Grid.get(), TStream(2).String("e").String("f").End().bytes);
    QCOMPARE(FieldText(view.Query.get(), 2, "name"), QStringLiteral("e"));
    QCOMPARE(FieldText(view.Query.get(), 2, "label"), QStringLiteral("stays"));
}

void TestGRIDXIF::malformedStreams_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    // A valid stream of 21 bytes: 14 of header, 6 for the text value and the end mark.
    const QByteArray good = TStream(1).String("x").End().bytes;
    QTest::newRow("empty") << QByteArray() << false;
    // One byte short of the 12 that come before the column table.
    QTest::newRow("short header") << good.left(11) << false;
    QTest::newRow("lower-case signature") << TStream(1, "gridxif").String("x").End().bytes << false;
    // The reader accepts any version byte; of the opening bytes only the signature is checked.
    QTest::newRow("other version") << TStream(1, "GRIDXIF", 7).String("x").End().bytes << true;
    // The column's leading byte is there, but the zero that ends its name is cut off.
    QTest::newRow("column table cut") << good.left(13) << false;
    QTest::newRow("name not ended") << good.left(12) + QByteArray("\1abc") << false;
    // The value itself is complete; the end of the data does not stand in for the end mark.
    QTest::newRow("no end mark") << TStream(1).String("x").bytes << false;
    QTest::newRow("integer cut") << TStream(1).Tag(3).bytes + QByteArray("\1\2", 2) << false;
    QTest::newRow("double cut") << TStream(1).Tag(4).bytes + QByteArray(7, '\0') << false;
    QTest::newRow("length cut") << TStream(1).Tag(5).bytes + QByteArray(3, '\0') << false;
    QTest::newRow("string longer than the rest") << TStream(1).Tag(5).Int(5).bytes + "abc" << false;
    // The length is far beyond the three bytes that are left, so the stream has to be turned down.
    QTest::newRow("huge length") << TStream(1).Tag(6).Int(0x7fffffff).bytes + "abc" << false;
    QTest::newRow("negative length") << TStream(1).Tag(5).Int(-5).End().bytes << true;
    QTest::newRow("unknown tag") << TStream(1).Tag(99).End().bytes << true;
    QTest::newRow("no columns, no values") << TStream(0).End().bytes << true;
    // Without columns a value has no place to go, so it is an error, although the same header
    // followed directly by the end mark is accepted.
    QTest::newRow("no columns, values follow") << TStream(0).String("x").End().bytes << false;
    QTest::newRow("negative count, values follow") << TStream(-3).String("x").End().bytes << false;
    // Keeps signature and version, then gives a count of 0x7fffffff with a single column entry and
    // one stray byte behind it.
    QTest::newRow("count beyond the table")
        << TStream(1).bytes.left(8) + QByteArray("\xff\xff\xff\x7f\1\0\3", 7) << false;
}

void TestGRIDXIF::malformedStreams() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    TExchangeFixture db(2);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"name"});
    // Without appending, the import can only change the two existing records.
    view.Grid->AllowedOperations &= ~alopAppendX;
    QCOMPARE(ImportError(view.Grid.get(), bytes), valid ? QString() : FormatError);
    // Must hold for both outcomes: a failed import may not leave the dataset's controls disabled.
    QVERIFY(!view.Query->ControlsDisabled());
    QCOMPARE(view.Query->RecNo(), 1);
    // The comparison yields true only for the negative-length row, so there the name must be
    // empty, and in every other valid row it must not be.
    if (valid)  // a negative length gives the empty string; an unknown tag no value
        QCOMPARE(FieldText(view.Query.get(), 1, "name").isEmpty(),
                 bytes == TStream(1).Tag(5).Int(-5).End().bytes);
}

void TestGRIDXIF::formatErrorKeepsEarlierRows() {
    TExchangeFixture db(3);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"name"});
    // Two complete values, then a text that claims 100 bytes with none behind it.
    const QByteArray bytes = TStream(1).String("first").String("second").Tag(5).Int(100).bytes;
    QCOMPARE(ImportError(view.Grid.get(), bytes), FormatError);
    // Rows are written while the stream is being read, and a later format error does not take them
    // back.
    QCOMPARE(FieldText(view.Query.get(), 1, "name"), QStringLiteral("first"));
    QCOMPARE(FieldText(view.Query.get(), 2, "name"), QStringLiteral("second"));
    QCOMPARE(FieldText(view.Query.get(), 3, "name"), TExchangeFixture::ExpectedName(3));
}

void TestGRIDXIF::valueErrorPrompt_data() {
    QTest::addColumn<std::vector<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("namesWritten");
    // The single answer serves all three questions.
    QTest::newRow("yes to each") << std::vector<int>{iveYes} << 3 << QString() << 3;
    // One answer of iveAll covers the later errors too, so there is only one question.
    QTest::newRow("all") << std::vector<int>{iveAll} << 1 << QString() << 3;
    // The no comes at the vno of row 2, before that row's name is reached, so only the first name
    // is written and the import ends in EAbort.
    QTest::newRow("yes, then no") << std::vector<int>{iveYes, iveNo} << 2 << "<abort>" << 1;
}

void TestGRIDXIF::valueErrorPrompt() {
    QFETCH(std::vector<int>, answers);
    QFETCH(int, questions);
    QFETCH(QString, outcome);
    QFETCH(int, namesWritten);
    TExchangeFixture db(3);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"vno", "name"});
    TStream stream(2);
    for (int i = 1; i <= 3; ++i)
        stream.String("letters").String(QByteArray("new ") + QByteArray::number(i));
    // Has to be in place before the import starts asking.
    TPromptScript prompt(answers);
    QCOMPARE(ImportError(view.Grid.get(), stream.End().bytes), outcome);
    QCOMPARE(prompt.Questions.size(), questions);
    QVERIFY(prompt.Questions[0].startsWith("Error during insert value:\n"));
    QVERIFY(prompt.Questions[0].endsWith("\n\nIgnore error?"));
    for (int rec = 1; rec <= 3; ++rec) {
        // The refused value leaves vno at what the fixture gave it: 1, 2 and 3 for the three
        // records.
        QCOMPARE(FieldText(view.Query.get(), rec, "vno"), QString::number((rec - 1) % 3 + 1));
        QCOMPARE(FieldText(view.Query.get(), rec, "name"),
                 rec <= namesWritten ? QStringLiteral("new %1").arg(rec)
                                     : TExchangeFixture::ExpectedName(rec));
    }
    QVERIFY(!view.Query->ControlsDisabled());
}

void TestGRIDXIF::bytesAfterEndMarkStayUnread() {
    TExchangeFixture db(2);
    auto view = db.MakeView();
    KeepColumns(view.Grid.get(), {"name"});
    const QByteArray stream = TStream(1).String("x").End().bytes;
    QBuffer buffer;
    // Garbage past the end mark, as a clipboard block may carry.
    buffer.setData(stream + QByteArray("\5\xff\xff\xff\x7fjunk"));
    buffer.open(QIODevice::ReadOnly);
    ImportGridFromStream<TDBGridXImportAsGRIDXIF>(view.Grid.get(), &buffer, false);
    // The reader stops right behind the end mark, at byte 21. The bytes after it look like a text
    // with a huge length, so reading on would end in a format error.
    QCOMPARE(buffer.pos(), qint64(stream.size()));
    QCOMPARE(FieldText(view.Query.get(), 1, "name"), QStringLiteral("x"));
}

void TestGRIDXIF::dateTimeNumbers_data() {
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<double>("number");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime()) << 0.0;
    QTest::newRow("noon at the epoch") << QDateTime(QDate(1899, 12, 30), QTime(12, 0)) << 0.5;
    // Before the zero day the fraction still counts the time of day forward but is written on a
    // negative number: one day back and 6 hours give -1.25, not -0.75.
    QTest::newRow("before the epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    QTest::newRow("2000") << QDateTime(QDate(2000, 1, 1), QTime()) << 36526.0;
    // 18 of 24 hours is 0.75. The chosen fractions are exact in binary, so both directions can be
    // compared directly.
    QTest::newRow("evening") << QDateTime(QDate(2024, 2, 29), QTime(18, 0)) << 45351.75;
}

void TestGRIDXIF::dateTimeNumbers() {
    QFETCH(QDateTime, value);
    QFETCH(double, number);
    QCOMPARE(GRIDXIF::DateTimeToNumber(value), number);
    QCOMPARE(GRIDXIF::NumberToDateTime(number), value);
    // Just under midnight rounds to the next day, not to a 24th hour.
    QCOMPARE(GRIDXIF::NumberToDateTime(number + 0.99999999999),
             GRIDXIF::NumberToDateTime(number + 1));
    // A number outside the range of dates and one that is not a number must raise an error and not
    // give some date.
    QVERIFY_THROWS_EXCEPTION(EConvertError, GRIDXIF::NumberToDateTime(1e300));
    QVERIFY_THROWS_EXCEPTION(EConvertError, GRIDXIF::NumberToDateTime(std::nan("")));
}

QTEST_MAIN(TestGRIDXIF)
#include "test_gridxif.moc"
