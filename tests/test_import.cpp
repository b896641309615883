// The import engine's loop over every selection kind and insert state, and
// the tab-separated text reader.
#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

#include <QProgressDialog>
#include <QTimer>

#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXImportAsText.h"
#include "exchange/ImportProgress.h"
#include "exchange/ImportValueError.h"
#include "platform/core/Exceptions.h"
#include "platform/db/TField.h"
#include "tests/ExchangeFixture.h"
#include "tests/ScriptedTextSource.h"
#include "tests/TestDb.h"

namespace {
const QString TextFormatError =
    QStringLiteral("TDBGridXImportAsText.CheckState: Invalid text format");

// Imports text; returns the error message, "<abort>" for the silent abort,
// or empty on success.
QString ImportTextFrom(TCustomDBGridX* grid, QIODevice* stream, bool wholeGrid = false) {
    try {
        ImportGridFromStream<TDBGridXImportAsText>(grid, stream, wholeGrid);
    } catch (const EAbort&) {
        return QStringLiteral("<abort>");
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

QString ImportText(TCustomDBGridX* grid, const QByteArray& bytes, bool wholeGrid = false) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ImportTextFrom(grid, &buffer, wholeGrid);
}

// The grid shows id, name, note and label; note and label start as "old".
struct TTextTarget {
    TExchangeFixture db;
    TExchangeFixture::TView view;
    TQuery* q;
    TDBGridX* grid;
    explicit TTextTarget(int rows = 5) : db(rows), view(db.MakeView()) {
        q = view.Query.get();
        grid = view.Grid.get();
        grid->Columns().Clear();
        for (const char* name : {"id", "name", "note", "label"})
            grid->Columns().Add(QString::fromLatin1(name));
        for (int rec = 1; rec <= rows; ++rec) {
            SetFieldText(q, rec, "note", "old");
            SetFieldText(q, rec, "label", "old");
        }
        q->First();
    }
    // name|note|label of a record.
    QString Row(int rec) const {
        return FieldText(q, rec, "name") + '|' + FieldText(q, rec, "note") + '|' +
               FieldText(q, rec, "label");
    }
    QString Untouched(int rec) const { return TExchangeFixture::ExpectedName(rec) + "|old|old"; }
    // Starts a gstNon run at a record and column (a column number of the grid).
    void StartAt(int rec, int column) {
        q->SetRecNo(rec);
        grid->SetSelectedIndex(column);
    }
};
}  // namespace

class TestImport : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallStrictPrompt(); }
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() { VELMAR_INIT_ENGINE(); }
    // text reader
    void textTokens_data();
    void textTokens();
    void textFormatErrors_data();
    void textFormatErrors();
    void pickListAndLookupColumns();
    void textValueErrorPrompt();
    void groupedNumbersReadBack();
    void hugeValueInTheQuestion();
    void longImportShowsProgressAndStops_data();
    void longImportShowsProgressAndStops();
    void textArrivingInPiecesKeepsProgressAlive_data();
    void textArrivingInPiecesKeepsProgressAlive();
    void readOnlyColumnsAreSkipped();
    void fromFile();
    // import loop
    void noSelectionStartsAtCurrentCell();
    void noSelectionAppendsWhenAllowed_data();
    void noSelectionAppendsWhenAllowed();
    void insertStateAtStart_data();
    void insertStateAtStart();
    void rowSelection();
    void rectangle();
    void selectedColumnsAndAll();
    void wholeGrid();
    void emptySource();
    void errorLeavesGridTidy();
};

void TestImport::textTokens_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("rows");  // records 1.. as name|note|label; the rest untouched
    QTest::newRow("two lines") << QByteArray("a\tb\r\nc\td") << QStringList{"a|b|old", "c|d|old"};
    QTest::newRow("two tabs give an empty value") << QByteArray("a\t\tb") << QStringList{"a||b"};
    QTest::newRow("tab before the line end")
        << QByteArray("a\t\r\nz") << QStringList{"a|old|old", "z|old|old"};
    QTest::newRow("line starting with a tab") << QByteArray("\tb") << QStringList{"|b|old"};
    QTest::newRow("LF alone stays in the value")
        << QByteArray("a\nb\tc\nd") << QStringList{"a\nb|c\nd|old"};
    QTest::newRow("line end after the last row")
        << QByteArray("a\r\nb\r\n") << QStringList{"a|old|old", "b|old|old"};
    QTest::newRow("empty line") << QByteArray("a\r\n\r\nb")
                                << QStringList{"a|old|old", "Thing 2|old|old", "b|old|old"};
    QTest::newRow("values beyond the columns")
        << QByteArray("a\tb\tc\td\te") << QStringList{"a|b|c"};
    QTest::newRow("a title line is data")
        << QByteArray("Name\tNote\r\nx") << QStringList{"Name|Note|old", "x|old|old"};
    QTest::newRow("outside ASCII") << QStringLiteral("Grüße\t東京 ☃\r\nÅngström").toUtf8()
                                   << QStringList{"Grüße|東京 ☃|old", "Ångström|old|old"};
}

void TestImport::textTokens() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, rows);
    TTextTarget t;
    t.StartAt(1, 1);
    QCOMPARE(ImportText(t.grid, text), QString());
    for (int rec = 1; rec <= 5; ++rec)
        QCOMPARE(t.Row(rec), rec <= rows.size() ? rows[rec - 1] : t.Untouched(rec));
    QCOMPARE(t.q->RecordCount(), 5);
}

void TestImport::textFormatErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rowsChanged");
    QTest::newRow("CR inside a line") << QByteArray("a\rb") << 0;
    QTest::newRow("CR at the end") << QByteArray("a\tb\r") << 1;
    QTest::newRow("after good rows") << QByteArray("x\r\ny\r\nz\rw") << 2;
}

void TestImport::textFormatErrors() {
    QFETCH(QByteArray, text);
    QFETCH(int, rowsChanged);
    TTextTarget t;
    t.StartAt(1, 1);
    QCOMPARE(ImportText(t.grid, text), TextFormatError);
    for (int rec = 1; rec <= 5; ++rec)
        QCOMPARE(t.Row(rec) != t.Untouched(rec), rec <= rowsChanged);
}

void TestImport::pickListAndLookupColumns() {
    TExchangeFixture db(3);
    auto view = db.MakeView();
    TQuery* q = view.Query.get();
    view.Grid->SetSelectedIndex(tcVName);
    // VName, kind: the lookup takes the first vendor whose name starts with
    // the text (any case); the pick list maps a text to its key.
    QCOMPARE(ImportText(view.Grid.get(), "bolt\tmedium\r\nnobody\tHuge\r\n\tLARGE"), QString());
    QCOMPARE(FieldText(q, 1, "vno"), QStringLiteral("2"));
    QCOMPARE(FieldText(q, 1, "VName"), QStringLiteral("Bolt Works"));
    QCOMPARE(FieldText(q, 1, "kind"), QStringLiteral("2"));
    QCOMPARE(FieldText(q, 2, "vno"), QStringLiteral("2"));  // no vendor found: unchanged
    QVERIFY(FieldIsNull(q, 2, "kind"));                     // not in the pick list: null
    QCOMPARE(FieldText(q, 3, "vno"), QStringLiteral("1"));  // the empty text matches the first
    QCOMPARE(FieldText(q, 3, "kind"), QStringLiteral("3"));
    // The lookup dataset did not move.
    QCOMPARE(db.Vendors()->RecNo(), 1);
}

void TestImport::textValueErrorPrompt() {
    TTextTarget t(3);
    t.grid->Columns().Add(QStringLiteral("price"));
    t.grid->Columns()[1]->SetVisible(false);
    t.grid->Columns()[2]->SetVisible(false);
    t.StartAt(1, 3);
    // label, price
    const QByteArray text("a\tcheap\r\nb\t2.5\r\nc\tdear");
    {
        TPromptScript prompt({iveYes});
        QCOMPARE(ImportText(t.grid, text), QString());
        QCOMPARE(prompt.Questions.size(), 2);
        QVERIFY(prompt.Questions[0].startsWith("Error during insert value:\n"));
        QVERIFY(prompt.Questions[0].contains("cheap"));
        QVERIFY(prompt.Questions[0].endsWith("\n\nIgnore error?"));
        QCOMPARE(FieldText(t.q, 1, "price"), QStringLiteral("1.25"));
        QCOMPARE(FieldText(t.q, 2, "price"), QStringLiteral("2.5"));
        QCOMPARE(FieldText(t.q, 3, "label"), QStringLiteral("c"));
    }
    {
        TPromptScript prompt({iveAll});
        t.StartAt(1, 3);
        QCOMPARE(ImportText(t.grid, text), QString());
        QCOMPARE(prompt.Questions.size(), 1);
    }
    {
        TPromptScript prompt({iveNo});
        t.StartAt(1, 3);
        QCOMPARE(ImportText(t.grid, "x\tcheap\r\ny\t7"), QStringLiteral("<abort>"));
        QCOMPARE(FieldText(t.q, 1, "label"), QStringLiteral("x"));
        QCOMPARE(FieldText(t.q, 2, "label"), QStringLiteral("b"));  // the run stopped
        QCOMPARE(t.q->RecNo(), 1);
        QVERIFY(!t.q->ControlsDisabled());
    }
}

// Numbers shown with digit grouping ("1,019.5700") read back as the same
// numbers, so a copy pasted back changes nothing; a comma anywhere else is
// still a value the field refuses.
void TestImport::groupedNumbersReadBack() {
    TExchangeFixture db(2);
    auto view = db.MakeView();
    TQuery* q = view.Query.get();
    TDBGridX* grid = view.Grid.get();
    TField* price = q->FieldByName("price");
    TField* vno = q->FieldByName("vno");
    price->DisplayFormat = QStringLiteral("#,##0.0000");
    vno->DisplayFormat = QStringLiteral("#,##0");
    grid->Columns().Clear();
    grid->Columns().Add(QStringLiteral("price"));
    grid->Columns().Add(QStringLiteral("vno"));
    grid->SetOptions(grid->Options() & ~dgTitles);
    SetFieldText(q, 1, "price", "1019.57");
    SetFieldText(q, 1, "vno", "12345");
    SetFieldText(q, 2, "price", "-1234567.125");
    SetFieldText(q, 2, "vno", "1000000");

    QBuffer copy;
    copy.open(QIODevice::ReadWrite);
    grid->Selection().SelectAll();
    ExportGridToStream<TDBGridXExportAsText>(grid, &copy, false);
    QCOMPARE(copy.data(), QByteArray("1,019.5700\t12,345\r\n-1,234,567.1250\t1,000,000"));
    for (int rec : {1, 2}) {
        SetFieldText(q, rec, "price", "0");
        SetFieldText(q, rec, "vno", "0");
    }
    grid->Selection().Clear();
    q->First();
    grid->SetSelectedIndex(0);
    QCOMPARE(ImportText(grid, copy.data()), QString());  // the strict prompt fails on a question
    QCOMPARE(FieldText(q, 1, "price"), QStringLiteral("1019.57"));
    QCOMPARE(FieldText(q, 1, "vno"), QStringLiteral("12345"));
    QCOMPARE(FieldText(q, 2, "price"), QStringLiteral("-1234567.125"));
    QCOMPARE(FieldText(q, 2, "vno"), QStringLiteral("1000000"));

    // Misplaced commas: a question for each value, the values kept.
    TPromptScript prompt({iveYes, iveYes, iveYes, iveYes});
    q->First();
    QCOMPARE(ImportText(grid, "1,2\t12,34\r\n,123\t1234,567"), QString());
    QCOMPARE(prompt.Questions.size(), 4);
    QCOMPARE(FieldText(q, 1, "price"), QStringLiteral("1019.57"));
    QCOMPARE(FieldText(q, 2, "vno"), QStringLiteral("1000000"));
    // Typed into the field as text (an editor's road), the same rule.
    q->First();
    q->Edit();
    price->SetAsString(QString::fromUtf8("2,500.25"));
    QCOMPARE(price->AsFloat(), 2500.25);
    QVERIFY_THROWS_EXCEPTION(EConvertError, price->SetAsString(QStringLiteral("2,50")));
    q->Cancel();
}

// A pasted cell of a megabyte that no field takes: each question shows a
// readable prefix of it, not the whole value.
void TestImport::hugeValueInTheQuestion() {
    TTextTarget t(1);
    t.grid->Columns().Clear();
    const QStringList fields{"price", "born", "flag", "vno"};
    for (const QString& name : fields)
        t.grid->Columns().Add(name);
    t.StartAt(1, 0);
    const QByteArray huge(1'000'000, '7');
    const QByteArray hugeText = "x" + huge;
    TPromptScript prompt({iveYes, iveYes, iveYes, iveYes});
    QCOMPARE(ImportText(t.grid, hugeText + '\t' + hugeText + '\t' + hugeText + '\t' + huge),
             QString());
    QCOMPARE(prompt.Questions.size(), fields.size());
    const QString shown = "x" + QString(99, '7') + QChar(0x2026);
    for (const QString& question : prompt.Questions) {
        QVERIFY2(question.size() < 400, qPrintable(question.left(400)));
        QVERIFY2(question.contains(shown) || question.contains(QString(100, '7') + QChar(0x2026)),
                 qPrintable(question));
    }
}

// A long import shows how far it has come; stopping it (by the progress
// box's Cancel or a front end's answer) ends the run between two rows,
// silently, with the rows read so far kept and the grid tidy.
void TestImport::longImportShowsProgressAndStops_data() {
    QTest::addColumn<bool>("box");
    QTest::newRow("progress box") << true;
    QTest::newRow("front end") << false;
}

void TestImport::longImportShowsProgressAndStops() {
    QFETCH(bool, box);
    TTextTarget t(5);
    t.StartAt(1, 1);
    SetImportProgressDelay(0);
    QList<qint64> seen;
    if (box) {
        // The box is up once the first row is done; Cancel is pressed then.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(w);
                    progress && progress->isVisible()) {
                    seen << progress->value();
                    progress->cancel();
                }
        });
    } else {
        SetImportProgressHook([&](qint64 done, qint64 total) {
            seen << done * 100 / total;
            return seen.size() < 2;
        });
    }
    const QString result = ImportText(t.grid, "r1\r\nr2\r\nr3\r\nr4\r\nr5");
    SetImportProgressHook({});
    SetImportProgressDelay(1000);
    QCOMPARE(result, QStringLiteral("<abort>"));
    const int kept = box ? 1 : 2;
    QCOMPARE(seen.size(), box ? 1 : 2);
    for (int rec = 1; rec <= 5; ++rec)
        QCOMPARE(FieldText(t.q, rec, "name"),
                 rec <= kept ? QString("r%1").arg(rec) : TExchangeFixture::ExpectedName(rec));
    QVERIFY(!t.q->ControlsDisabled());
    for (qint64 percent : seen)
        QVERIFY(percent >= 0 && percent <= (box ? 1000 : 100));
}

// Text that keeps the import waiting for its next piece: progress is shown
// and Cancel stops the run during the wait; a transfer that fails fails the
// import with its reason, and the rows read before it stay.
void TestImport::textArrivingInPiecesKeepsProgressAlive_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("kept");
    QTest::newRow("whole") << ""
                           << "" << 3;
    QTest::newRow("cancel while waiting") << "cancel"
                                          << "<abort>" << 2;
    QTest::newRow("owner gone") << "The owner went away"
                                << "Stream read error. The owner went away" << 2;
}

void TestImport::textArrivingInPiecesKeepsProgressAlive() {
    QFETCH(QString, ending);
    QFETCH(QString, result);
    QFETCH(int, kept);
    TTextTarget t(5);
    t.StartAt(1, 1);
    const bool cancel = ending == "cancel";
    std::deque<TScriptedTextSource::TStep> steps = {{"r1\r\nr2\r\n", 3}};
    if (ending.isEmpty())
        steps.push_back({"r3", 3});
    if (cancel)
        steps.push_back({"r3", 1000});
    auto source = std::make_unique<TScriptedTextSource>(
        std::move(steps), TClipboardTextSource::teUtf8, cancel ? QString() : ending);
    const TScriptedTextSource* script = source.get();
    TClipboardTextStream stream(std::move(source));
    SetImportProgressDelay(0);
    int looks = 0;
    SetImportProgressHook([&](qint64, qint64) {
        ++looks;
        return !cancel || script->Waited() < 6;
    });
    QCOMPARE(ImportTextFrom(t.grid, &stream), result);
    SetImportProgressHook({});
    SetImportProgressDelay(1000);
    // The waits gave the user looks beyond the one after each row.
    QVERIFY2(looks > kept, qPrintable(QString::number(looks)));
    QCOMPARE(script->Waited(), cancel ? 6 : 3 + (ending.isEmpty() ? 3 : 0));
    for (int rec = 1; rec <= 5; ++rec)
        QCOMPARE(FieldText(t.q, rec, "name"),
                 rec <= kept ? QString("r%1").arg(rec) : TExchangeFixture::ExpectedName(rec));
    QVERIFY(!t.q->ControlsDisabled());
}

void TestImport::readOnlyColumnsAreSkipped() {
    TTextTarget t;
    t.grid->Columns()[2]->ReadOnly = true;  // note
    t.StartAt(1, 1);
    QCOMPARE(ImportText(t.grid, "a\tb\tc"), QString());
    QCOMPARE(t.Row(1), QStringLiteral("a|old|c"));
    // A read-only grid takes nothing.
    t.grid->ReadOnly = true;
    QCOMPARE(ImportText(t.grid, "x\ty\tz"), QString());
    QCOMPARE(t.Row(1), QStringLiteral("a|old|c"));
}

void TestImport::fromFile() {
    TTextTarget t;
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("from\tfile");
    file.close();
    t.StartAt(2, 1);
    TDBGridXImportAsText importer;
    importer.TargetGrid = t.grid;
    importer.ReadIntoSelectionFromFile(file.fileName(), false);
    QCOMPARE(t.Row(2), QStringLiteral("from|file|old"));
    QVERIFY_THROWS_EXCEPTION(
        Exception, importer.ReadIntoSelectionFromFile(file.fileName() + ".missing", false));
}

void TestImport::noSelectionStartsAtCurrentCell() {
    TTextTarget t;
    t.StartAt(2, 2);
    const TBookmark before = t.q->GetBookmark();
    QCOMPARE(ImportText(t.grid, "A\tB\r\nC\tD"), QString());
    QCOMPARE(t.Row(1), t.Untouched(1));
    QCOMPARE(t.Row(2), QStringLiteral("Thing 2|A|B"));  // id and name left of the column
    QCOMPARE(t.Row(3), QStringLiteral("Thing 3|C|D"));
    QCOMPARE(t.Row(4), t.Untouched(4));
    QCOMPARE(t.q->GetBookmark(), before);
    QCOMPARE(t.q->State(), dsBrowse);  // the changed records are posted
}

void TestImport::noSelectionAppendsWhenAllowed_data() {
    QTest::addColumn<bool>("append");
    QTest::newRow("append allowed") << true;
    QTest::newRow("append not allowed") << false;
}

void TestImport::noSelectionAppendsWhenAllowed() {
    QFETCH(bool, append);
    TTextTarget t;
    if (!append)
        t.grid->AllowedOperations &= ~alopAppendX;
    t.StartAt(4, 1);
    const TBookmark before = t.q->GetBookmark();
    QCOMPARE(ImportText(t.grid, "r1\r\nr2\r\nr3\r\nr4"), QString());
    QCOMPARE(t.Row(4), QStringLiteral("r1|old|old"));
    QCOMPARE(t.Row(5), QStringLiteral("r2|old|old"));
    QCOMPARE(t.q->State(), dsBrowse);
    if (append) {
        QCOMPARE(t.q->RecordCount(), 7);
        QCOMPARE(FieldText(t.q, 6, "name"), QStringLiteral("r3"));
        QCOMPARE(FieldText(t.q, 7, "name"), QStringLiteral("r4"));
        QCOMPARE(t.q->RecNo(), 7);  // the last appended record stays current
    } else {
        QCOMPARE(t.q->RecordCount(), 5);
        QCOMPARE(t.q->GetBookmark(), before);
    }
}

void TestImport::insertStateAtStart_data() {
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("rows");  // records before the run
    QTest::addColumn<int>("at");    // the record the new one is inserted before
    QTest::newRow("appending, no selection") << true << int(gstNon) << 5 << 3;
    QTest::newRow("inserting, no selection") << false << int(gstNon) << 5 << 3;
    QTest::newRow("inserting, rows selected") << false << int(gstRecordBookmarks) << 5 << 3;
    QTest::newRow("appending, all selected") << true << int(gstAll) << 5 << 3;
    QTest::newRow("inserting before the last") << false << int(gstNon) << 5 << 5;
    // Deleted all, then Insert: the first posted record is the only one
    // and the next cannot be inserted after it by stepping on.
    QTest::newRow("inserting into an empty grid") << false << int(gstNon) << 0 << 1;
    QTest::newRow("inserting into an empty grid, all selected") << false << int(gstAll) << 0 << 1;
}

void TestImport::insertStateAtStart() {
    QFETCH(bool, append);
    QFETCH(int, selection);
    QFETCH(int, rows);
    QFETCH(int, at);
    TTextTarget t(rows);
    t.grid->Columns()[0]->SetVisible(false);  // every kind then starts at name
    if (rows > 0)
        t.StartAt(at, 1);
    else
        t.grid->SetSelectedIndex(1);
    if (selection == gstRecordBookmarks) {
        t.grid->Selection().Rows().Add(t.q->BookmarkAt(0));
        t.grid->Selection().SelectRows();
    } else if (selection == gstAll) {
        t.grid->Selection().SelectAll();
    }
    if (append)
        t.q->Append();
    else
        t.q->Insert();
    QCOMPARE(t.q->State(), dsInsert);
    // Every source row becomes a new posted record, in order, whatever the
    // selection; the untouched pending record is settled by the dataset.
    QCOMPARE(ImportText(t.grid, "n1\tx\r\nn2\ty\r\nn3\tz"), QString());
    QCOMPARE(t.q->State(), dsBrowse);
    QCOMPARE(t.q->RecordCount(), rows + 3);
    const int first = append ? rows + 1 : at;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(FieldText(t.q, first + i, "name"), QStringLiteral("n%1").arg(i + 1));
    if (rows > 0) {
        QCOMPARE(FieldText(t.q, append ? rows : at + 3, "name"),
                 TExchangeFixture::ExpectedName(append ? rows : at));
        QCOMPARE(t.Row(1), t.Untouched(1));
    }
}

void TestImport::rowSelection() {
    TTextTarget t;
    t.StartAt(1, 0);
    // Picked out of order; the rows receive the source rows in dataset order.
    for (int rec : {4, 2, 5})
        t.grid->Selection().Rows().Add(t.q->BookmarkAt(rec - 1));
    t.grid->Selection().SelectRows();
    QCOMPARE(ImportText(t.grid, "2\tA\r\n4\tB"), QString());
    QCOMPARE(t.Row(2), QStringLiteral("A|old|old"));
    QCOMPARE(t.Row(4), QStringLiteral("B|old|old"));
    QCOMPARE(t.Row(5), t.Untouched(5));  // selected, but the source ran out
    QCOMPARE(t.Row(1), t.Untouched(1));
    QCOMPARE(t.q->RecNo(), 1);

    // More source rows than selected rows: the extra ones are not read.
    QCOMPARE(ImportText(t.grid, "2\tC\r\n4\tD\r\n5\tE\r\n6\tF"), QString());
    QCOMPARE(t.q->RecordCount(), 5);
    QCOMPARE(t.Row(5), QStringLiteral("E|old|old"));
}

void TestImport::rectangle() {
    TTextTarget t;
    t.grid->Columns()[2]->SetVisible(false);  // note, inside the rectangle
    t.StartAt(1, 0);
    // Corners given bottom-right first: rows 2 to 4, columns name to label.
    t.grid->Selection().SelectRect(t.q->BookmarkAt(3), 3, t.q->BookmarkAt(1), 1);
    QCOMPARE(ImportText(t.grid, "A\tB\r\nC\tD\r\nE\tF\r\nG\tH"), QString());
    QCOMPARE(t.Row(1), t.Untouched(1));
    QCOMPARE(t.Row(2), QStringLiteral("A|old|B"));
    QCOMPARE(t.Row(3), QStringLiteral("C|old|D"));
    QCOMPARE(t.Row(4), QStringLiteral("E|old|F"));
    QCOMPARE(t.Row(5), t.Untouched(5));
    QCOMPARE(FieldText(t.q, 3, "id"), QStringLiteral("3"));
    QCOMPARE(t.q->RecordCount(), 5);
    QCOMPARE(t.q->RecNo(), 1);
}

void TestImport::selectedColumnsAndAll() {
    TTextTarget t;
    t.StartAt(3, 0);
    t.grid->Selection().Columns().Add(t.grid->Columns()[3]);
    t.grid->Selection().Columns().Add(t.grid->Columns()[1]);
    t.grid->Selection().SelectColumns();
    QCOMPARE(ImportText(t.grid, "A\tB\r\nC\tD"), QString());
    QCOMPARE(t.Row(1), QStringLiteral("A|old|B"));  // from the first record, in column order
    QCOMPARE(t.Row(2), QStringLiteral("C|old|D"));
    QCOMPARE(t.Row(3), t.Untouched(3));
    QCOMPARE(t.q->RecordCount(), 5);
    QCOMPARE(t.q->RecNo(), 3);

    t.grid->Selection().SelectAll();
    QCOMPARE(ImportText(t.grid, "10\tE\tF\tG"), QString());
    QCOMPARE(FieldText(t.q, 1, "id"), QStringLiteral("10"));
    QCOMPARE(t.Row(1), QStringLiteral("E|F|G"));
    QCOMPARE(t.q->RecordCount(), 5);
}

void TestImport::wholeGrid() {
    TTextTarget t;
    t.grid->Columns()[0]->SetVisible(false);
    t.StartAt(4, 3);
    t.grid->Selection().Rows().Add(t.q->BookmarkAt(3));
    t.grid->Selection().SelectRows();
    QCOMPARE(ImportText(t.grid, "A\tB\r\nC", true), QString());
    QCOMPARE(t.grid->Selection().SelectionType(), gstNon);
    QCOMPARE(t.Row(1), QStringLiteral("A|B|old"));
    QCOMPARE(t.Row(2), QStringLiteral("C|old|old"));
    QCOMPARE(t.Row(4), t.Untouched(4));
    QCOMPARE(t.grid->SelectedIndex(), 1);
}

void TestImport::emptySource() {
    TTextTarget t;
    t.StartAt(5, 1);
    QCOMPARE(ImportText(t.grid, QByteArray()), QString());
    for (int rec = 1; rec <= 5; ++rec)
        QCOMPARE(t.Row(rec), t.Untouched(rec));
    QCOMPARE(t.q->RecordCount(), 5);
    QCOMPARE(t.q->RecNo(), 5);
    QCOMPARE(t.q->State(), dsBrowse);
}

void TestImport::errorLeavesGridTidy() {
    TTextTarget t;
    t.StartAt(2, 1);
    QCOMPARE(ImportText(t.grid, "x\r\ny\rz"), TextFormatError);
    QCOMPARE(t.q->RecNo(), 2);
    QVERIFY(!t.q->ControlsDisabled());
    QCOMPARE(FieldText(t.q, 2, "name"), QStringLiteral("x"));
}

QTEST_MAIN(TestImport)
#include "test_import.moc"
