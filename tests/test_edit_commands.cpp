// The main window's edit commands on the real window over a copy of the
// sample database: the idle-time enabling, the menu commands, "Save
// selection as ..." with its extension rule and filter index, and the
// Ctrl+Insert text copy of the orders grid.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "data/DM1.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsHTML.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/DBGridXExportAsXLS.h"
#include "exchange/DBGridXTabText.h"
#include "platform/ui/Confirm.h"
#include "platform/ui/TSaveDialog.h"
#include "tests/ExportedBytes.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"

namespace {

// The clipboard owns the returned object and may replace it when its content is set, so the tests
// ask again each time instead of keeping the pointer.
const QMimeData* Platform() {
    return QGuiApplication::clipboard()->mimeData();
}

// A file that cannot be opened gives "<missing>" and not an empty array, so a check for an empty
// file fails when no file was written at all.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The enabled state of the menu items, in menu order (without the separator).
QString MenuStates(TForm1* form) {
    // One digit per item, '1' for enabled: "0010110" means that Paste, Select All and Preview are
    // enabled and the other four are not. Changing the order of the list below changes the meaning
    // of every expected string in the tests.
    QString states;
    for (QAction* a : {form->ppmCut, form->ppmCopy, form->ppmPaste, form->ppmDelete,
                       form->ppmSelectAll, form->ppmPreview, form->ppmSaveSelection})
        states += a->isEnabled() ? '1' : '0';
    return states;
}

}  // namespace

// Each test gets its own database copy, data module and window. The tests mostly call the form's
// handlers directly, and hooks answer the save dialog and the confirmation in place of a user.
class TestEditCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestDb> db;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TForm1> form;

    // Calls the idle handler directly, so a test sees the new enabled states at once without
    // running an event loop. The value left in done is not looked at.
    void Idle() {
        bool done = false;
        form->FormIdle(form.get(), done);
    }
    // Brings the tab page that holds the widget to the front first, since a widget on a hidden
    // page cannot take the focus. A widget outside the pages, which matches none of them, leaves
    // the current page as it is.
    void Focus(QWidget* widget) {
        for (int i = 0; i < form->PageControl1->count(); ++i)
            if (form->PageControl1->widget(i)->isAncestorOf(widget))
                form->PageControl1->setCurrentIndex(i);
        widget->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(form->focusWidget(), widget);
    }
    // Replaces the grid's selection with the given records. As a side effect the dataset moves: a
    // bookmark is taken from the current record, so each record is made current in turn and the
    // last one listed stays so.
    void SelectRows(TCustomDBGridX* grid, std::initializer_list<int> recNos) {
        TDataSet* dataSet = grid->DataSet();
        grid->Selection().Clear();
        for (int recNo : recNos) {
            dataSet->SetRecNo(recNo);
            grid->Selection().Rows().Add(dataSet->GetBookmark());
        }
        grid->Selection().SelectRows();
    }

  private slots:
    void initTestCase() { InstallClipboardActions(); }

    // The order matters: the data module is made over an existing database copy, and DataModule1
    // is set before the form's constructor runs, so the form can already reach its data through
    // it.
    void init() {
        db = std::make_unique<TTestDb>();
        dm = std::make_unique<TDataModule1>();
        DataModule1 = dm.get();
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
        // A known text that several tests look for later: if it is still there, the command copied
        // nothing. It also gives Paste something to work with in the enabling tests.
        QGuiApplication::clipboard()->setText("before");
    }

    // Runs after a failed test too. The hooks go first because they can hold references to locals
    // of the test that has just ended; then the form, the data module and the database go in the
    // reverse order of their creation.
    void cleanup() {
        TSaveDialog::SetExecuteHook({});
        SetConfirmQuestionHook({});
        form.reset();
        Form1 = nullptr;
        dm.reset();
        DataModule1 = nullptr;
        db.reset();
    }

    void copyButtonFollowsTheOrdersGridSelection() {
        Focus(form->DBGridX2);
        Idle();
        QVERIFY(!form->bbCopy->isEnabled());
        // The focus stays on DBGridX2 while the selection changes in DBGridX1, which shows that
        // the button follows that one grid and not the focused one.
        SelectRows(form->DBGridX1, {1});
        Idle();
        QVERIFY(form->bbCopy->isEnabled());  // whatever page is shown
        form->DBGridX1->Selection().Clear();
        Idle();
        QVERIFY(!form->bbCopy->isEnabled());
        // The idle event of the application runs the handler by itself,
        // when the event loop is about to wait.
        SelectRows(form->DBGridX1, {2});
        // No Idle() call follows the last selection, so only the application's own idle event can
        // enable the button. The loop has to wait for the 50 ms timer, which gives that event its
        // chance.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(form->bbCopy->isEnabled());
    }

    void enablingTable() {
        // Cut, Copy, Paste, Delete, Select All, Preview, Save selection.
        Focus(form->DBGridX2);
        SelectRows(form->DBGridX2, {1});
        Idle();
        // A selected row is not enough here: on this grid only Preview is enabled.
        QCOMPARE(MenuStates(form.get()), QString("0000010"));

        Focus(form->DBGridX1);
        form->DBGridX1->Selection().Clear();
        Idle();
        // Text on the clipboard: paste is possible; nothing to copy.
        QCOMPARE(MenuStates(form.get()), QString("0010110"));
        SelectRows(form->DBGridX1, {1, 2});
        Idle();
        QCOMPARE(MenuStates(form.get()), QString("1111111"));
        QGuiApplication::clipboard()->clear();
        Idle();
        // Against the all-enabled state before it, only the third digit, Paste, has changed,
        // because the clipboard is now empty.
        QCOMPARE(MenuStates(form.get()), QString("1101111"));

        // A control that is not a grid: the items keep their last state.
        form->PageControl1->setCurrentIndex(0);
        form->bbCopy->setFocus();
        QCoreApplication::processEvents();
        // With DBGridX1 focused, an empty selection would turn Cut, Copy, Delete and Save
        // selection off. The menu string checked below stays the same because a button has the
        // focus, while bbCopy still follows the selection.
        SelectRows(form->DBGridX1, {});
        form->DBGridX1->Selection().Clear();
        Idle();
        QCOMPARE(MenuStates(form.get()), QString("1101111"));
        QVERIFY(!form->bbCopy->isEnabled());
    }

    void selectAllEnablesCopyAtTheNextIdle() {
        TDBGridX* grid = form->dbgList;
        Focus(grid);
        grid->Selection().Clear();
        Idle();
        // Paste is off although the clipboard holds text, unlike on DBGridX1. Selecting all then
        // turns on Copy and Save selection, the second and seventh digits, and leaves Cut, Paste
        // and Delete off.
        QCOMPARE(MenuStates(form.get()), QString("0000110"));
        form->ppmSelectAllClick(form->ppmSelectAll);
        QCOMPARE(grid->Selection().SelectionType(), gstAll);
        Idle();
        QCOMPARE(MenuStates(form.get()), QString("0100111"));
    }

    void menuCommandsWorkOnTheFocusedGrid() {
        TDBGridX* grid = form->DBGridX1;
        Focus(grid);
        SelectRows(grid, {1});
        form->ppmCopyClick(form->ppmCopy);
        QCOMPARE(Platform()->formats(),
                 QStringList({"text/plain", "text/csv", "text/rtf", "application/x-gridxif"}));
        QCOMPARE(Platform()->data("text/plain"), Exported<TDBGridXExportAsText>(grid));

        // Delete asks (the grid confirms deletes); Cancel keeps the record.
        QStringList prompts;
        // The hook captures this flag by reference, so setting it to true further down changes the
        // reply to the next question without installing another hook.
        bool answer = false;
        SetConfirmQuestionHook([&](QWidget*, const QString& prompt) {
            prompts << prompt;
            return answer;
        });
        const int count = grid->DataSet()->RecordCount();
        form->ppmDeleteClick(form->ppmDelete);
        QCOMPARE(prompts, QStringList({"Delete record?"}));
        QCOMPARE(grid->DataSet()->RecordCount(), count);
        answer = true;
        // Cut goes through the same hook, now answering yes: exactly one record disappears and the
        // selection ends up empty. The last copy in this test relies on that empty selection.
        form->ppmCutClick(form->ppmCut);
        QCOMPARE(grid->DataSet()->RecordCount(), count - 1);
        QCOMPARE(grid->Selection().SelectionType(), gstNon);

        // Nothing happens on a grid without the edit action or the ability.
        QGuiApplication::clipboard()->setText("before");
        Focus(form->DBGridX2);
        SelectRows(form->DBGridX2, {1});
        form->ppmCopyClick(form->ppmCopy);
        form->ppmDeleteClick(form->ppmDelete);
        form->ppmSelectAllClick(form->ppmSelectAll);
        QCOMPARE(Platform()->text(), QString("before"));
        QCOMPARE(form->DBGridX2->Selection().SelectionType(), gstRecordBookmarks);
        Focus(form->DBGridX1);
        form->ppmCopyClick(form->ppmCopy);  // empty selection: cannot copy
        QCOMPARE(Platform()->text(), QString("before"));
    }

    // Unlike the menu's Copy, which leaves the clipboard alone when nothing is selected, the
    // button replaces its content: all four formats are offered, and the two checked here hold no
    // data.
    void copyButtonCopiesEvenAnEmptySelection() {
        form->DBGridX1->Selection().Clear();
        form->bbCopyClick(form->bbCopy);
        QCOMPARE(Platform()->formats(),
                 QStringList({"text/plain", "text/csv", "text/rtf", "application/x-gridxif"}));
        QVERIFY(Platform()->data("text/plain").isEmpty());
        QVERIFY(Platform()->data("application/x-gridxif").isEmpty());
    }

    // The extension of the chosen filter is appended unless the name already ends in it, ignoring
    // case: "report.TXT" stays, while "page.html" does not end in ".htm" and becomes
    // "page.html.htm". "ls" covers a name shorter than the extension itself. An empty written name
    // means that no file may appear.
    void saveSelection_data() {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("txt appended") << 1 << "report"
                                      << "report.txt";
        QTest::newRow("TXT kept") << 1 << "report.TXT"
                                  << "report.TXT";
        QTest::newRow("text is not txt") << 1 << "report.text"
                                         << "report.text.txt";
        QTest::newRow("csv") << 2 << "data"
                             << "data.csv";
        QTest::newRow("CSV kept") << 2 << "data.CSV"
                                  << "data.CSV";
        QTest::newRow("htm") << 3 << "page.html"
                             << "page.html.htm";
        QTest::newRow("rtf") << 4 << "doc.Rtf"
                             << "doc.Rtf";
        QTest::newRow("xls") << 5 << "sheet"
                             << "sheet.xls";
        QTest::newRow("short name") << 5 << "ls"
                                    << "ls.xls";
        QTest::newRow("no such index") << 6 << "data"
                                       << "";
    }
    void saveSelection() {
        QFETCH(int, filterIndex);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        TDBGridX* grid = form->DBGridX1;
        Focus(grid);
        SelectRows(grid, {1, 3});
        QString nameAtOpen;
        // Plays the user: notes the name the dialog opens with, then fills in the row's name and
        // filter and accepts.
        TSaveDialog::SetExecuteHook([&](TSaveDialog& dialog) {
            nameAtOpen = dialog.FileName;
            dialog.FileName = dir.filePath(chosen);
            dialog.FilterIndex = filterIndex;
            return true;
        });
        // An existing file is replaced.
        if (!written.isEmpty()) {
            QFile old(dir.filePath(written));
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the export is expected to be, so if the old file were overwritten
            // without being cut short, the leftover bytes would make the final comparison fail.
            // The file closes at the end of this block, before the command writes.
            old.write(QByteArray(100000, 'x'));
        }
        form->ppmSaveSelectionClick(form->ppmSaveSelection);
        QCOMPARE(nameAtOpen, QString("file1"));
        // The extension is added only to the name of the file written; the dialog keeps the name
        // as chosen.
        QCOMPARE(form->SaveDialog1->FileName, dir.filePath(chosen));
        if (written.isEmpty()) {
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
            return;
        }
        // Exactly one file may exist, so a second one written under the name without the extension
        // would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({written}));
        QByteArray expected;
        // The expected bytes come from running the matching exporter on the same grid, which works
        // only while the selection made above is still in place.
        switch (filterIndex) {
            case 1:
                expected = Exported<TDBGridXExportAsText>(grid);
                break;
            case 2:
                expected = Exported<TDBGridXExportAsCSV>(grid);
                break;
            case 3:
                expected = Exported<TDBGridXExportAsHTML>(grid);
                break;
            case 4:
                expected = Exported<TDBGridXExportAsRTF>(grid);
                break;
            case 5:
                expected = Exported<TDBGridXExportAsXLS>(grid);
                break;
        }
        // Without this check, an exporter that gave nothing would match an empty file and the test
        // would pass.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(FileBytes(dir.filePath(written)), expected);
    }

    void saveDialogKeepsItsFilterIndexNotItsName() {
        QTemporaryDir dir;
        QList<int> indexAtOpen;
        QStringList nameAtOpen;
        bool accept = true;
        // Whether accepted or cancelled, the hook leaves a path and filter 2 in the dialog. The
        // values noted at the next opening then show which of the two survives.
        TSaveDialog::SetExecuteHook([&](TSaveDialog& dialog) {
            indexAtOpen << dialog.FilterIndex;
            nameAtOpen << dialog.FileName;
            dialog.FileName = dir.filePath("out");
            dialog.FilterIndex = 2;
            return accept;
        });
        Focus(form->DBGridX1);
        form->DBGridX1->Selection().Clear();
        form->ppmSaveSelectionClick(form->ppmSaveSelection);
        // An empty selection writes an empty file: the command asks no ability.
        QCOMPARE(FileBytes(dir.filePath("out.csv")), QByteArray());
        accept = false;
        form->ppmSaveSelectionClick(form->ppmSaveSelection);
        form->ppmSaveSelectionClick(form->ppmSaveSelection);
        // The first opening shows filter 1; the two cancelled ones both show the 2 set before
        // them. The name is back to "file1" each time, although the hook had left a full path
        // there.
        QCOMPARE(indexAtOpen, QList<int>({1, 2, 2}));
        QCOMPARE(nameAtOpen, QStringList({"file1", "file1", "file1"}));

        // Not on a grid: no dialog, but the name is reset all the same.
        form->SaveDialog1->FileName = "other";
        form->bbCopy->setFocus();
        QCoreApplication::processEvents();
        form->ppmSaveSelectionClick(form->ppmSaveSelection);
        QCOMPARE(indexAtOpen.size(), 3);
        QCOMPARE(form->SaveDialog1->FileName, QString("file1"));
    }

    void saveErrorCarriesThePlatformMessage() {
        TSaveDialog::SetExecuteHook([](TSaveDialog& dialog) {
            dialog.FileName = "/nonexistent-folder/out";
            dialog.FilterIndex = 1;
            return true;
        });
        Focus(form->DBGridX1);
        SelectRows(form->DBGridX1, {1});
        // The message must name the file with its extension, "out.txt", although the dialog gave
        // only "out". Reaching QFAIL means that no exception came.
        try {
            form->ppmSaveSelectionClick(form->ppmSaveSelection);
            QFAIL("a file in a missing folder was reported as written");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains("/nonexistent-folder/out.txt"), qPrintable(e.Message()));
        }
    }

    void ctrlInsertCopiesTheSelectionAsText() {
        TDBGridX* grid = form->DBGridX1;
        Focus(grid);
        SelectRows(grid, {1, 2});
        const QString tabText = SelectionAsTabText(grid);
        QVERIFY(tabText.endsWith("\r\n"));
        // Two selected rows give two line ends, so the last row is terminated as well.
        QCOMPARE(tabText.count("\r\n"), 2);

        // The handler alone sets the text; Ctrl+Shift+Insert does not.
        int key = Qt::Key_Insert;
        form->DBGridX1KeyDown(grid, key, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Platform()->text(), QString("before"));
        form->DBGridX1KeyDown(grid, key, Qt::ControlModifier);
        QCOMPARE(Platform()->text(), tabText);
        QCOMPARE(Platform()->formats(), QStringList({"text/plain"}));
        // The handler leaves the key unchanged, and a real key press further down shows the grid
        // still doing its own copy after it.
        QCOMPARE(key, int(Qt::Key_Insert));
        key = Qt::Key_C;
        QGuiApplication::clipboard()->setText("before");
        form->DBGridX1KeyDown(grid, key, Qt::ControlModifier);
        QCOMPARE(Platform()->text(), QString("before"));

        // Through the grid: its own copy follows and replaces the text.
        QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(Platform()->formats().size(), 4);
        QCOMPARE(Platform()->data("text/plain"), Exported<TDBGridXExportAsText>(grid));
        QGuiApplication::clipboard()->setText("before");
        QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Platform()->text(), QString("before"));

        // An empty selection leaves an empty text.
        grid->Selection().Clear();
        QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
        // A single format shows that the grid's own copy did not follow this time; with rows
        // selected there were four.
        QCOMPARE(Platform()->formats(), QStringList({"text/plain"}));
        QCOMPARE(Platform()->text(), QString());
    }

    void pasteIntoTheOrdersGrid() {
        TDBGridX* grid = form->DBGridX1;
        TDataSet* dataSet = grid->DataSet();
        const TColumnsXList columns = grid->VisibleColumns();
        // Reads a record as the grid displays it, one text per visible column, and leaves the
        // dataset on that record.
        auto texts = [&](int recNo) {
            dataSet->SetRecNo(recNo);
            QStringList out;
            for (TColumnX* column : columns)
                out << grid->ColumnDisplayText(column);
            return out;
        };
        Focus(grid);
        SelectRows(grid, {1});
        form->ppmCopyClick(form->ppmCopy);
        // Both records are read before the paste, since the second one's old texts cannot be had
        // afterwards.
        const QStringList first = texts(1), second = texts(2);
        SelectRows(grid, {2});
        form->ppmPasteClick(form->ppmPaste);
        // The paste must leave the dataset browsing, with no record still being edited.
        QCOMPARE(dataSet->State(), dsBrowse);
        const QStringList pasted = texts(2);
        // The columns that take values now show the first record's; the
        // others kept theirs.
        int changed = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QString& expected =
                grid->ColumnAcceptsEdits(columns[i]) ? first[int(i)] : second[int(i)];
            QCOMPARE(pasted[int(i)], expected);
            changed += pasted[int(i)] != second[int(i)] ? 1 : 0;
        }
        // If both records had shown the same texts, a paste that did nothing would pass the loop
        // above; at least one column must really differ.
        QVERIFY(changed > 0);
        QCOMPARE(texts(1), first);
    }
};

QTEST_MAIN(TestEditCommands)
#include "test_edit_commands.moc"
