// The grid's clipboard actions on a real SQLite database and real grids:
// the formats a copy offers, paste preference, delete and its prompts, cut,
// the edit keys, and the selection as tab text.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>
#include <optional>

#include "ClipboardFixture.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXTabText.h"
#include "platform/db/TTable.h"
#include "platform/ui/Confirm.h"
#include "tests/ExportedBytes.h"
#include "tests/ThreadRefusal.h"

namespace {

// Reads Qt's clipboard directly rather than through TClipboard, so the checks see the MIME names
// and bytes that are offered outside. The object belongs to the clipboard and is replaced with its
// content, so each check asks for it anew instead of keeping the pointer.
const QMimeData* Platform() {
    return QGuiApplication::clipboard()->mimeData();
}

// Records the prompts and answers them.
struct TPromptRecorder {
    QStringList prompts;
    bool answer = true;
    TPromptRecorder() {
        // The hook captures this and reads answer when a prompt comes, so a test may change answer
        // between two calls. The recorder must stay where it was built: a copy would leave the
        // hook writing to the first one.
        SetConfirmQuestionHook([this](QWidget*, const QString& prompt) {
            prompts << prompt;
            return answer;
        });
    }
    // The hook is one for the whole process, so two recorders must not overlap: the end of either
    // would unhook the other.
    ~TPromptRecorder() { SetConfirmQuestionHook({}); }
};

enum TSelectionCase { scNone, scOneRow, scTwoRows, scRect, scRectWithHidden, scColumns, scAll };

// Replaces whatever was selected and ends on the first record. Tests that check the position is
// restored therefore move to another record after this call.
void Select(TClipboardFixture& f, TSelectionCase kind) {
    TDBGridXSelection& selection = f.grid->Selection();
    selection.Clear();
    switch (kind) {
        case scNone:
            break;
        case scOneRow:
            selection.Rows().Add(f.Row(2));
            selection.SelectRows();
            break;
        case scTwoRows:
            // Picked out of order: the list keeps dataset order.
            selection.Rows().Add(f.Row(3));
            selection.Rows().Add(f.Row(1));
            selection.SelectRows();
            break;
        case scRect:
            // The corners come bottom right first; copies must still run from row 2 to row 3 and
            // from Description to Price. Index 2, between them, is the hidden column, which adds
            // no text.
            selection.SelectRect(f.Row(3), 3, f.Row(2), 1);  // Description..Price, rows 2-3
            break;
        case scRectWithHidden:
            selection.SelectRect(f.Row(1), 1, f.Row(4), 3);
            break;
        case scColumns:
            // Price is added before Description, yet the expected texts have Description first:
            // the output follows the grid's column order, not the order of picking.
            selection.Columns().Add(f.grid->Columns()[3]);
            selection.Columns().Add(f.grid->Columns()[1]);
            selection.SelectColumns();
            break;
        case scAll:
            selection.SelectAll();
            break;
    }
    f.DataSet()->First();
}

}  // namespace

// Lets QTest carry the enum through addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TSelectionCase)

class TstClipboardActions : public QObject {
    Q_OBJECT
    const qint64 DefaultSpillThreshold = TClipboardBlock::SpillThreshold();
    // Both defaults are read when the test object is built, before a test can change them, so
    // cleanup has the untouched values to put back.
    const qint64 DefaultMemoryBudget = TClipboardBlock::MemoryBudget();
  private slots:
    void initTestCase() { InstallClipboardActions(); }
    // A known text on the clipboard before each data row, so that a copy that did nothing shows up
    // as "before" and cannot pass on the content an earlier test left.
    void init() { QGuiApplication::clipboard()->setText("before"); }
    // Runs after a failed test too. A failing QCOMPARE returns from the test function at once, so
    // limits reset at the end of a test body would leak into the next one.
    void cleanup() {
        TClipboardBlock::SetSpillThreshold(DefaultSpillThreshold);
        TClipboardBlock::SetMemoryBudget(DefaultMemoryBudget);
    }

    void copyOffersFourFormats_data() {
        QTest::addColumn<TSelectionCase>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("inFiles");
        // The grid shows titles: every kind starts with them.
        const QByteArray titles = "PartNo\tDescription\tPrice\tQty\r\n";
        // CR LF stands between the rows and not after the last: the copied text ends in "40".
        const QByteArray all = titles +
                               "1\tBolt\t2.5\t10\r\n2\tNut\t1.25\t20\r\n"
                               "3\tWasher\t0.5\t30\r\n4\tScrew\t3\t40";
        QTest::newRow("one row") << scOneRow << titles + "2\tNut\t1.25\t20" << false;
        QTest::newRow("two rows") << scTwoRows << titles + "1\tBolt\t2.5\t10\r\n3\tWasher\t0.5\t30"
                                  << false;
        QTest::newRow("rectangle")
            << scRect << QByteArray("Description\tPrice\r\nNut\t1.25\r\nWasher\t0.5") << false;
        QTest::newRow("columns") << scColumns
                                 << QByteArray(
                                        "Description\tPrice\r\nBolt\t2.5\r\nNut\t1.25\r\n"
                                        "Washer\t0.5\r\nScrew\t3")
                                 << false;
        QTest::newRow("all") << scAll << all << false;
        // With nothing selected even the title line is absent, so the text is empty rather than
        // titles alone.
        QTest::newRow("none") << scNone << QByteArray() << false;
        // Every block large enough to go to a file.
        QTest::newRow("all, in files") << scAll << all << true;
        // A threshold of 0 sends a block to a file once it holds one byte. The three text blocks
        // hold their terminator even when empty and make 3 files; the interchange block has 0
        // bytes and stays in memory.
        QTest::newRow("none, in files") << scNone << QByteArray() << true;
    }
    void copyOffersFourFormats() {
        QFETCH(TSelectionCase, kind);
        QFETCH(QByteArray, text);
        QFETCH(bool, inFiles);
        if (inFiles)
            TClipboardBlock::SetSpillThreshold(0);
        TClipboardFixture f;
        Select(f, kind);
        // Select left the grid on record 1. Starting from record 4 makes a copy that forgets to
        // restore the position visible in the RecNo check at the end.
        f.DataSet()->SetRecNo(4);
        CopyGridSelection(f.grid.get(), false);
        // Only the text blocks hold a byte more than the threshold when empty.
        QCOMPARE(TClipboardBlock::SpilledBlocks(), !inFiles ? 0 : kind == scNone ? 3 : 4);

        QVERIFY(!IsNtPlatform());
        QCOMPARE(Platform()->formats(),
                 QStringList({"text/plain", "text/csv", "text/rtf", "application/x-gridxif"}));
        // Only the plain text is spelled out in the data rows. The other formats are compared with
        // a direct export of the same grid, which ties the copy to the exporters without repeating
        // their output here.
        QCOMPARE(Platform()->data("text/plain"), text);
        QCOMPARE(Platform()->data("text/csv"), Exported<TDBGridXExportAsCSV>(f.grid.get()));
        QCOMPARE(Platform()->data("text/rtf"), Exported<TDBGridXExportAsRTF>(f.grid.get()));
        QCOMPARE(Platform()->data("application/x-gridxif"),
                 Exported<TDBGridXExportAsGRIDXIF>(f.grid.get()));
        // The terminator a text block carries while it is made must not reach the reader.
        QVERIFY(!Platform()->data("text/rtf").contains('\0'));
        if (kind == scNone) {
            // Nothing selected still offers all four formats: CSV and interchange are empty, while
            // rich text keeps its opening "{\rtf".
            QVERIFY(Platform()->data("text/csv").isEmpty());
            QVERIFY(Platform()->data("application/x-gridxif").isEmpty());
            QVERIFY(Platform()->data("text/rtf").startsWith("{\\rtf"));
        } else {
            QVERIFY(Platform()->data("application/x-gridxif").startsWith("GRIDXIF\1"));
        }
        // The copy leaves the grid where it was, its controls enabled, the
        // clipboard closed.
        QCOMPARE(f.DataSet()->RecNo(), 4);
        QVERIFY(!f.DataSet()->ControlsDisabled());
        QVERIFY(!TClipboard::Instance().IsOpen());
    }

    void copyWritesRichTextRowsFromKeptTexts_data() {
        QTest::addColumn<qint64>("keptBytes");
        QTest::addColumn<bool>("threadsRefused");
        // The kept texts cover every row, end inside one row or another, or
        // end within the first row (then no thread writes).
        QTest::newRow("all kept") << qint64(96 * 1024 * 1024) << false;
        for (qint64 bytes : {60, 700, 1500, 2222, 4000})
            QTest::newRow(qPrintable(QString("kept up to %1 bytes").arg(bytes))) << bytes << false;
        // The system gives no thread: the walk writes the rows itself.
        QTest::newRow("all kept, no thread") << qint64(96 * 1024 * 1024) << true;
    }
    void copyWritesRichTextRowsFromKeptTexts() {
        QFETCH(qint64, keptBytes);
        QFETCH(bool, threadsRefused);
        const std::size_t defaultKept = TCellTextReuse::MaxBytes;
        TCellTextReuse::MaxBytes = static_cast<std::size_t>(keptBytes);
        // Every block in a file: the rich text's rows go to a thread.
        TClipboardBlock::SetSpillThreshold(0);
        TClipboardFixture f;
        // Texts that need escaping, of every length, on more rows than a
        // chunk of the thread's output holds.
        const QStringList texts = {"{brace}", "back\\slash", "two\nlines", "caf\u00e9 \u20ac",
                                   "",        "plain"};
        // The 3000 rows join the fixture's four. Six texts and tails of 0 to 6 letters combine
        // into 42 different values before they repeat: i = 8 gives "two\nlines" plus one x, and i
        // = 28 is the first row whose text is really empty.
        for (int i = 0; i < 3000; ++i) {
            f.DataSet()->Append();
            f.DataSet()->FieldByName("PartNo")->SetAsInteger(100 + i);
            f.DataSet()
                ->FieldByName("Description")
                ->SetAsString(texts[i % texts.size()] + QString(i % 7, 'x'));
            // Eighths are exact in binary, so a price has at most three decimals, from 0 up to
            // 374.875, and no rounding can make two exports differ.
            f.DataSet()->FieldByName("Price")->SetAsFloat(i / 8.0);
            f.DataSet()->Post();
        }
        f.grid->Selection().SelectAll();
        {
            // Optional, so that threads are refused in one data row only, and scoped, so that the
            // refusal ends with the copy and does not touch the exports made for comparison below.
            std::optional<TThreadRefusal> refusal;
            if (threadsRefused)
                refusal.emplace();
            CopyGridSelection(f.grid.get(), false);
            // Checked both ways: the refused row must really have asked for a thread, or it would
            // prove nothing about the fallback, and in the other rows the optional is empty and
            // gives false.
            QCOMPARE(refusal && refusal->Refused() > 0, threadsRefused);
        }
        // MaxBytes is static and cleanup does not reset it, so it goes back before the long
        // comparisons, which then export under the default limit.
        TCellTextReuse::MaxBytes = defaultKept;

        const QByteArray richText = Platform()->data("text/rtf");
        // Makes sure the content is big enough for the test to mean something: over 2 MB for 3004
        // rows, about 700 bytes a row.
        QVERIFY(richText.size() > 2 * 1024 * 1024);
        QCOMPARE(richText, Exported<TDBGridXExportAsRTF>(f.grid.get()));
        QCOMPARE(Platform()->data("text/plain"), Exported<TDBGridXExportAsText>(f.grid.get()));
        QCOMPARE(Platform()->data("application/x-gridxif"),
                 Exported<TDBGridXExportAsGRIDXIF>(f.grid.get()));
        QVERIFY(!f.DataSet()->ControlsDisabled());
    }

    void pasteInterchangeKeepsTypes_data() {
        QTest::addColumn<qint64>("spillThreshold");
        QTest::newRow("in memory") << DefaultSpillThreshold;
        QTest::newRow("in files") << qint64(0);
    }
    void pasteInterchangeKeepsTypes() {
        QFETCH(qint64, spillThreshold);
        TClipboardBlock::SetSpillThreshold(spillThreshold);
        TClipboardFixture source("SOURCE");
        // The false leaves this table without rows, so what Values returns at the end came from
        // the paste alone.
        TClipboardFixture target("TARGET", false);
        Select(source, scTwoRows);
        CopyGridSelection(source.grid.get(), false);
        // Also text on the clipboard: the interchange form wins.
        QVERIFY(TClipboard::Instance().HasFormat(CF_TEXT));

        // The paste starts in a record already being inserted. It fills that one with Bolt and
        // adds one for Washer, so two records result and no blank third.
        target.DataSet()->Append();
        PasteIntoGrid(target.grid.get(), false);
        // No CheckBrowseMode comes before this: the paste itself has to post its last record.
        QCOMPARE(target.DataSet()->State(), dsBrowse);
        QCOMPARE(target.Values("Description"), QStringList({"Bolt", "Washer"}));
        QCOMPARE(target.Values("Price"), QStringList({"2.5", "0.5"}));
        // The hidden column takes no value; the read-only column keeps none.
        QCOMPARE(target.Values("Hidden"), QStringList({"<null>", "<null>"}));
    }

    void pastePreference_data() {
        QTest::addColumn<bool>("gridxif");
        QTest::addColumn<bool>("text");
        QTest::addColumn<QStringList>("descriptions");
        QTest::newRow("both: interchange") << true << true << QStringList({"FromGridxif", "Nut"});
        QTest::newRow("text alone") << false << true << QStringList({"FromText", "Nut"});
        QTest::newRow("neither") << false << false << QStringList({"Bolt", "Nut"});
    }
    void pastePreference() {
        QFETCH(bool, gridxif);
        QFETCH(bool, text);
        QFETCH(QStringList, descriptions);
        TClipboardFixture f;
        // One column, one row, one string value.
        QByteArray block("GRIDXIF\1\1\0\0\0\1\0\5\13\0\0\0FromGridxif\0", 31);
        {
            TClipboardOpener opener;
            // Drops the text that init put there; without this the "neither" row would find a text
            // to paste.
            TClipboard::Instance().Clear();
            if (gridxif)
                TClipboard::Instance().SetData(GRIDXIFClipboardFormat, block);
            // The text goes on after its 0 byte, and 13 counts "FromText", the 0 and "junk". The
            // expected value is "FromText" alone, so reading has to end at the first 0.
            if (text)
                TClipboard::Instance().SetData(CF_TEXT, QByteArray("FromText\0junk", 13));
            // CSV is there in every data row and never wins. In "neither" it is the only content,
            // which shows that CSV alone does not make CanPaste true.
            TClipboard::Instance().SetData(CsvClipboardFormat, "\"FromCsv\"");
        }
        f.grid->SetSelectedIndex(1);
        f.DataSet()->First();
        QCOMPARE(f.grid->CanPaste(), gridxif || text);
        PasteIntoGrid(f.grid.get(), false);
        // Settles a record the paste may have left in edit, so that Values reads stored data.
        f.DataSet()->CheckBrowseMode();
        QCOMPARE(f.Values("Description").mid(0, 2), descriptions);
        // A paste onto existing records overwrites them from the current one on: one pasted row
        // changes record 1, and the count stays 4.
        QCOMPARE(f.DataSet()->RecordCount(), 4);
    }

    void pasteTextRowsFromAnotherProgram() {
        TClipboardFixture f;
        // Lone LFs, as other programs write them, and one at the end. That last LF must not count
        // as a third, empty row: Washer keeps its name and price.
        QGuiApplication::clipboard()->setText("Pin\t7.5\nClip\t0.25\n");
        f.grid->SetSelectedIndex(1);
        f.DataSet()->First();
        PasteIntoGrid(f.grid.get(), false);
        f.DataSet()->CheckBrowseMode();
        QCOMPARE(f.Values("Description"), QStringList({"Pin", "Clip", "Washer", "Screw"}));
        // The second field of each line lands in Price although the hidden column lies between it
        // and Description: a paste passes over columns that are not visible.
        QCOMPARE(f.Values("Price"), QStringList({"7.5", "0.25", "0.5", "3"}));
    }

    void pasteOfAnEmptyCopyFailsCleanly() {
        TClipboardFixture f;
        Select(f, scNone);
        // The copy offers the interchange format with 0 bytes. Paste prefers that format whenever
        // it is offered, so it fails on the missing prefix instead of falling back to the text.
        CopyGridSelection(f.grid.get(), false);
        try {
            PasteIntoGrid(f.grid.get(), false);
            QFAIL("an empty interchange block was accepted");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(),
                     QString("TDBGridXImportAsGRIDXIF.ReadPrefix: Invalid GRIDXIF format"));
        }
        QVERIFY(!TClipboard::Instance().IsOpen());
        QVERIFY(!f.DataSet()->ControlsDisabled());
        // The failure comes before a value is written, so the records are as they were.
        QCOMPARE(f.Values("Description"), QStringList({"Bolt", "Nut", "Washer", "Screw"}));
    }

    void deleteKindsAndPrompts_data() {
        QTest::addColumn<TSelectionCase>("kind");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("prices");
        const QStringList allHidden{"h1", "h2", "h3", "h4"};
        for (bool confirm : {true, false}) {
            // Expected prompts for this pass: the one given when dgConfirmDelete is on, otherwise
            // an empty list. The deletion itself has to come out the same in both passes.
            auto p = [confirm](const char* prompt) {
                return confirm ? QStringList{prompt} : QStringList{};
            };
            const QByteArray suffix = confirm ? "" : ", no dgConfirmDelete";
            QTest::newRow("one row" + suffix)
                << scOneRow << confirm << p("Delete record?")
                << QStringList({"Bolt", "Washer", "Screw"}) << QStringList({"h1", "h3", "h4"})
                << QStringList({"2.5", "0.5", "3"});
            QTest::newRow("two rows" + suffix)
                << scTwoRows << confirm << p("Delete all selected records?")
                << QStringList({"Nut", "Screw"}) << QStringList({"h2", "h4"})
                << QStringList({"1.25", "3"});
            // Visible columns of the rectangle on its rows only; Qty is read-only.
            QTest::newRow("rectangle" + suffix)
                << scRect << confirm << p("Clear selected cells?")
                << QStringList({"Bolt", "<null>", "<null>", "Screw"}) << allHidden
                << QStringList({"2.5", "<null>", "<null>", "3"});
            // The hidden column inside the rectangle keeps its values.
            QTest::newRow("rectangle over hidden" + suffix)
                << scRectWithHidden << confirm << p("Clear selected cells?")
                << QStringList(4, "<null>") << allHidden << QStringList(4, "<null>");
            // Whole columns are cleared without a prompt even with dgConfirmDelete on, hence the
            // empty list instead of p(). The same holds for "all" below, which removes the records
            // rather than clearing cells.
            QTest::newRow("columns" + suffix)
                << scColumns << confirm << QStringList() << QStringList(4, "<null>") << allHidden
                << QStringList(4, "<null>");
            QTest::newRow("all" + suffix) << scAll << confirm << QStringList() << QStringList()
                                          << QStringList() << QStringList();
        }
    }
    void deleteKindsAndPrompts() {
        QFETCH(TSelectionCase, kind);
        QFETCH(bool, confirm);
        QFETCH(QStringList, prompts);
        QFETCH(QStringList, descriptions);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, prices);
        TClipboardFixture f;
        TGridOptions options = f.grid->Options();
        // Sets or clears the flag explicitly, so neither pass depends on the options the fixture
        // starts with.
        f.grid->SetOptions(confirm ? options | dgConfirmDelete : options & ~dgConfirmDelete);
        Select(f, kind);
        f.DataSet()->SetRecNo(4);
        TPromptRecorder recorder;
        DeleteGridSelection(f.grid.get(), false);
        QCOMPARE(recorder.prompts, prompts);
        QCOMPARE(f.DataSet()->State(), dsBrowse);
        QCOMPARE(f.Values("Description"), descriptions);
        QCOMPARE(f.Values("Hidden"), hidden);
        QCOMPARE(f.Values("Price"), prices);
        QVERIFY(!f.DataSet()->ControlsDisabled());
        // The selected records are gone, so the selection must be too. The position is not checked
        // for these kinds: after one deletion only three records are left, and RecNo 4 no longer
        // exists.
        if (kind == scOneRow || kind == scTwoRows)
            QCOMPARE(f.grid->Selection().SelectionType(), gstNon);
        if (kind == scRect || kind == scColumns)
            QCOMPARE(f.DataSet()->RecNo(), 4);  // back where it was
        // The read-only column is never cleared.
        if (!descriptions.isEmpty() && kind != scOneRow && kind != scTwoRows)
            QCOMPARE(f.Values("Qty"), QStringList({"10", "20", "30", "40"}));
    }

    void deleteCancelledChangesNothing() {
        TClipboardFixture f;
        // One fixture serves all three rounds, since a cancelled delete must leave it untouched; a
        // round that did change it would fail on the descriptions.
        for (TSelectionCase kind : {scOneRow, scTwoRows, scRect}) {
            Select(f, kind);
            TPromptRecorder recorder;
            recorder.answer = false;
            DeleteGridSelection(f.grid.get(), false);
            QCOMPARE(recorder.prompts.size(), 1);
            QCOMPARE(f.Values("Description"), QStringList({"Bolt", "Nut", "Washer", "Screw"}));
            // The selection survives a cancelled prompt, so the user can repeat the command
            // without picking the rows again.
            QVERIFY(f.grid->Selection().SelectionType() != gstNon);
        }
    }

    void deleteErrorStopsTheLoop() {
        // A table that writes each delete at once, and refuses one of them.
        TClipboardFixture f("WRITTEN");
        {
            // A second, named connection to the fixture's database file, used just to add the
            // trigger. The database and query objects live in this block because Qt wants them
            // gone before removeDatabase is called for their connection.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "trigger");
            db.setDatabaseName(f.dir.filePath("WRITTEN.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // RAISE(ABORT) makes SQLite refuse the delete of part 3 with an error, while deletes
            // of other parts go through.
            QVERIFY(
                q.exec("CREATE TRIGGER keep3 BEFORE DELETE ON parts WHEN old.PartNo = 3 "
                       "BEGIN SELECT RAISE(ABORT, 'part 3 is kept'); END"));
            db.close();
        }
        QSqlDatabase::removeDatabase("trigger");
        TTable table;
        table.DatabaseName = "WRITTEN";
        table.TableName = "parts";
        table.Open();
        // Table, source and grid are declared in this order so that they are destroyed in reverse:
        // the grid goes before the source it uses, and the source before its table.
        TDataSource source(nullptr, &table);
        TDBGridX grid;
        grid.SetDataSource(&source);
        grid.Columns().RebuildFromFields();
        for (int recNo : {1, 3, 4}) {
            table.SetRecNo(recNo);
            grid.Selection().Rows().Add(table.GetBookmark());
        }
        grid.Selection().SelectRows();
        TPromptRecorder recorder;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, DeleteGridSelection(&grid, false));
        // Record 1 went, the loop stopped at 3, record 4 stays; the selection
        // is not cleared and the controls repaint again.
        QCOMPARE(table.RecordCount(), 3);
        QVERIFY(!table.ControlsDisabled());
        QCOMPARE(grid.Selection().SelectionType(), gstRecordBookmarks);
        // One prompt covers all three rows, asked before the first delete and not again at each
        // record.
        QCOMPARE(recorder.prompts, QStringList({"Delete all selected records?"}));
    }

    void cutWithThePromptCancelled() {
        TClipboardFixture f;
        Select(f, scOneRow);
        TPromptRecorder recorder;
        recorder.answer = false;
        // Cut copies first and asks afterwards, so a cancelled prompt still leaves the row on the
        // clipboard and all four records in the table.
        CutGridSelection(f.grid.get(), false);
        QCOMPARE(recorder.prompts, QStringList({"Delete record?"}));
        QCOMPARE(Platform()->data("text/plain"),
                 QByteArray("PartNo\tDescription\tPrice\tQty\r\n2\tNut\t1.25\t20"));
        QCOMPARE(f.DataSet()->RecordCount(), 4);

        recorder.answer = true;
        // Works without a new Select because the cancelled cut kept the selection. The text
        // checked below is the copy made before the record was deleted.
        CutGridSelection(f.grid.get(), false);
        QCOMPARE(f.Values("Description"), QStringList({"Bolt", "Washer", "Screw"}));
        QCOMPARE(Platform()->data("text/plain"),
                 QByteArray("PartNo\tDescription\tPrice\tQty\r\n2\tNut\t1.25\t20"));
    }

    // The blocks of a copy share the memory budget; the content already on
    // the clipboard does not count, as the copy's hand-over replaces it.
    void copiesShareTheMemoryBudget() {
        TClipboardFixture f;
        Select(f, scAll);
        const qint64 before = TClipboardBlock::BytesInMemory();
        CopyGridSelection(f.grid.get(), false);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 0);
        // The difference to before is what one finished copy takes, with the terminators already
        // dropped. It is measured rather than written down, so the limits below follow the
        // exporters' output.
        const qint64 copy = TClipboardBlock::BytesInMemory();
        QVERIFY(copy > before);
        // While they are made, the three text blocks still hold their
        // terminator.
        TClipboardBlock::SetMemoryBudget(copy - before + 3);
        // If a copy took 1000 bytes, the budget is now 1003, just enough. The previous copy still
        // lies on the clipboard; were it counted, a block would have to go to a file.
        CopyGridSelection(f.grid.get(), false);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 0);
        QCOMPARE(TClipboardBlock::BytesInMemory(), copy);
        // With less room the last block goes to a file, and reads the same.
        TClipboardBlock::SetMemoryBudget(copy - before + 2);
        CopyGridSelection(f.grid.get(), false);
        // With 1002 bytes in the same example the first three blocks fit, and the interchange
        // block, made last, is one byte short of room.
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 1);
        QCOMPARE(Platform()->data("application/x-gridxif"),
                 Exported<TDBGridXExportAsGRIDXIF>(f.grid.get()));
    }

    void wholeGridActsOnEverything() {
        TClipboardFixture f;
        Select(f, scOneRow);
        // One row is selected, but true makes the action take the whole grid. The delete below
        // then behaves as with everything selected: no prompt, and no record left.
        CopyGridSelection(f.grid.get(), true);
        QVERIFY(Platform()->data("text/plain").startsWith("PartNo\tDescription"));
        TPromptRecorder recorder;
        DeleteGridSelection(f.grid.get(), true);
        QVERIFY(recorder.prompts.isEmpty());
        QCOMPARE(f.DataSet()->RecordCount(), 0);
    }

    void streamsMoveToAndFromTheClipboard() {
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        stream.write(QByteArray("x\0y", 3));
        // The stream stands at its end after the write, yet all three bytes are expected: the put
        // takes the whole stream, not what follows its position. The 0 in the middle shows that
        // this format is not cut like text.
        PutStreamOnClipboard(GRIDXIFClipboardFormat, stream);
        QCOMPARE(Platform()->data("application/x-gridxif"), QByteArray("x\0y", 3));
        // Appended at the stream's position.
        GetClipboardIntoStream(GRIDXIFClipboardFormat, stream);
        QCOMPARE(stream.data(), QByteArray("x\0yx\0y", 6));
        // An absent format adds nothing.
        GetClipboardIntoStream(CsvClipboardFormat, stream);
        // Still 6 bytes: asking for a format that is not there is no error and leaves the stream
        // as it was.
        QCOMPARE(stream.size(), 6);

        QBuffer text;
        text.open(QIODevice::ReadWrite);
        text.write(QString::fromUtf8("Öl\0").toUtf8());
        // fromUtf8 stops at the 0 in the literal above, so the terminator has to be written on its
        // own. The clipboard then gives "Öl" without it.
        text.write(QByteArray(1, '\0'));
        PutUnicodeTextOnClipboard(text);
        QCOMPARE(Platform()->text(), QString::fromUtf8("Öl"));
    }

    void editKeysRunTheActions() {
        TClipboardFixture f;
        f.grid->show();
        // Key events need a window that is really on screen, so the test waits for it before the
        // first key.
        QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
        Select(f, scOneRow);
        QTest::keyClick(f.grid.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(Platform()->data("text/plain"),
                 QByteArray("PartNo\tDescription\tPrice\tQty\r\n2\tNut\t1.25\t20"));
        // Puts another text back, so that the check after Ctrl+Insert cannot pass on what Ctrl+C
        // copied.
        QGuiApplication::clipboard()->setText("before");
        QTest::keyClick(f.grid.get(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(Platform()->data("text/plain"),
                 QByteArray("PartNo\tDescription\tPrice\tQty\r\n2\tNut\t1.25\t20"));

        // In place before the delete key is sent, so the prompt goes to the recorder and needs no
        // one to answer it.
        TPromptRecorder recorder;
        QTest::keyClick(f.grid.get(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(recorder.prompts, QStringList({"Delete record?"}));
        QCOMPARE(f.DataSet()->RecordCount(), 3);

        // Without the edit action the key does nothing.
        f.grid->EditActions = geaPasteX;
        QGuiApplication::clipboard()->setText("before");
        Select(f, scOneRow);
        QTest::keyClick(f.grid.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(Platform()->text(), QString("before"));
    }

    void selectionAsTabText_data() {
        QTest::addColumn<TSelectionCase>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << scNone << QString();
        // Rows come without titles and each ends in CR LF, unlike the copied text, which has
        // titles and no line end after the last row.
        QTest::newRow("rows") << scTwoRows << QString("1\tBolt\t2.5\t10\r\n3\tWasher\t0.5\t30\r\n");
        QTest::newRow("rectangle") << scRect << QString("Nut\t1.25\r\nWasher\t0.5");
        // Columns bring titles and the footer row. Neither chosen column has a footer value, so
        // that row is a lone tab and CR LF.
        QTest::newRow("columns") << scColumns
                                 << QString(
                                        "Description\tPrice\r\nBolt\t2.5\r\nNut\t1.25\r\n"
                                        "Washer\t0.5\r\nScrew\t3\r\n\t\r\n");
        QTest::newRow("all") << scAll
                             << QString(
                                    "PartNo\tDescription\tPrice\tQty\r\n1\tBolt\t2.5\t10\r\n"
                                    "2\tNut\t1.25\t20\r\n3\tWasher\t0.5\t30\r\n"
                                    "4\tScrew\t3\t40\r\nfour\t\t\t\r\n");
    }
    void selectionAsTabText() {
        QFETCH(TSelectionCase, kind);
        QFETCH(QString, text);
        TClipboardFixture f;
        // Titles do not depend on dgTitles here; one footer row.
        f.grid->SetOptions(f.grid->Options() & ~dgTitles);
        // One footer row, with a value under PartNo alone: "all" ends in "four" and three tabs,
        // while rows and rectangles leave the footer out.
        f.grid->SetFooterRowCount(1);
        f.grid->Columns()[0]->Footer.ValueType = fvtStaticText;
        f.grid->Columns()[0]->Footer.Value = "four";
        Select(f, kind);
        f.DataSet()->SetRecNo(3);
        QCOMPARE(SelectionAsTabText(f.grid.get()), text);
        // Building the text walks the dataset, so it has to come back to record 3, where it was
        // called.
        QCOMPARE(f.DataSet()->RecNo(), 3);
        QVERIFY(!f.DataSet()->ControlsDisabled());
    }
};

// Creates the QApplication the grids need and runs the slots. The .moc include after it supplies
// the meta-object code, as the class is defined in this source and not in a header.
QTEST_MAIN(TstClipboardActions)
#include "test_clipboard_actions.moc"
