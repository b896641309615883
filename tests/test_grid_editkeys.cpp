// What the edit commands may do on a grid (copy, cut, paste, delete, select
// all), and the edit keys that run the clipboard actions through the hook.
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"
#include "platform/ui/Confirm.h"
#include "tests/GridTestApp.h"
#include "tests/TestDb.h"

namespace {

// Checks which edit commands a grid offers in a given state, and which command each edit key
// starts. TGridFixture shows a multi-select grid over the customer table, and its Select brings
// the selection to one kind. The two data-driven tests build a new fixture for each data row,
// apply the row's settings and selection, and compare the outcome with a short string. The
// confirm, clipboard and edit key hooks are global, so the fixture's destructor and cleanup clear
// them between runs.
struct TGridFixture {
    QWidget window;
    TQuery query;
    // Takes the address of query, which therefore has to be declared above it: members are built
    // in the order of declaration.
    TDataSource source{nullptr, &query};
    // Belongs to window once the layout has taken it in, so the fixture does not delete it.
    TDBGridX* grid;

    TGridFixture() {
        query.SQL = QStringList{"select CustNo, Company, City from customer order by CustNo"};
        query.CachedUpdates = true;
        query.Open();
        auto* layout = new QVBoxLayout(&window);
        grid = new TDBGridX(&window);
        layout->addWidget(grid);
        grid->SetOptions(DefaultGridOptions | dgMultiSelect);
        grid->SetDataSource(&source);
        // Answers every question with no, so a grid command that asks first changes nothing and
        // the test does not wait for a user.
        SetConfirmQuestionHook([](QWidget*, const QString&) { return false; });
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid->setFocus();
    }
    // Also drops the lambda that editKeysWithoutTheHook installs over this one, which refers to a
    // local counter of that test.
    ~TGridFixture() { SetConfirmQuestionHook({}); }

    void Select(TDBGridXSelectionType kind) {
        TDBGridXSelection& s = grid->Selection();
        s.Clear();
        switch (kind) {
            case gstNon:
                break;
            case gstRecordBookmarks:
                // Adding to the row list is enough to make the kind gstRecordBookmarks, while the
                // column list below is followed by SelectColumns.
                s.Rows().Add(query.BookmarkAt(1));
                s.Rows().Add(query.BookmarkAt(3));
                break;
            case gstRectangle:
                // Opposite corners: records 0 to 2 by columns 0 to 1, so six cells.
                s.SelectRect(query.BookmarkAt(0), 0, query.BookmarkAt(2), 1);
                break;
            case gstColumns:
                s.Columns().Add(grid->Columns()[1]);
                s.SelectColumns();
                break;
            case gstAll:
                s.SelectAll();
                break;
        }
        // Stops a grid that did not take the kind from showing up later as a puzzling ability or
        // key result.
        QCOMPARE(s.SelectionType(), kind);
    }
};

}  // namespace

class TestGridEditKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;

  private slots:
    // QtTest runs init and cleanup around every data row, not just every test function, so each
    // row gets its own TTestDb.
    void init() { db_ = std::make_unique<TTestDb>(); }
    void cleanup() {
        // The hooks may hold references to locals of the test that just ended.
        // pasteAbilityAsksTheClipboardLayer also relies on finding no clipboard hook installed.
        SetGridEditKeyHook(nullptr);
        SetGridClipboardHasPasteFormat(nullptr);
        // The fixture is a local of the test, so its query is already gone when the database goes.
        db_.reset();
    }

    void abilities_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("operations");
        QTest::addColumn<QString>("setting");   // one change from the defaults
        QTest::addColumn<QString>("expected");  // copy cut paste delete selectAll

        const uint all = AllOperations;
        // Each mask lacks one operation, so a letter that drops out of the expected string shows
        // which command depends on it.
        const uint noDelete = alopInsertX | alopUpdateX | alopAppendX;
        const uint noUpdate = alopInsertX | alopDeleteX | alopAppendX;
        QTest::newRow("nothing selected") << int(gstNon) << all << ""
                                          << "--P-A";
        QTest::newRow("rows") << int(gstRecordBookmarks) << all << ""
                              << "CXPDA";
        // Cutting rows removes records, so it goes together with delete; paste does not need
        // alopDeleteX.
        QTest::newRow("rows, no delete operation") << int(gstRecordBookmarks) << noDelete << ""
                                                   << "C-P-A";
        // For whole records alopDeleteX alone carries both cut and delete. Paste drops out, as the
        // mask lets nothing be inserted or updated.
        QTest::newRow("all, delete operation only") << int(gstAll) << uint(alopDeleteX) << ""
                                                    << "CX-DA";
        // On a rectangle cut, paste and delete hang on alopUpdateX: they are off here although
        // alopDeleteX is set, and on in the next row with alopUpdateX alone.
        QTest::newRow("rectangle, no update operation") << int(gstRectangle) << noUpdate << ""
                                                        << "C---A";
        QTest::newRow("rectangle, update only") << int(gstRectangle) << uint(alopUpdateX) << ""
                                                << "CXPDA";
        QTest::newRow("columns, no update operation") << int(gstColumns) << noUpdate << ""
                                                      << "C---A";
        QTest::newRow("columns") << int(gstColumns) << all << ""
                                 << "CXPDA";
        QTest::newRow("grid read-only") << int(gstRecordBookmarks) << all << "grid read-only"
                                        << "C---A";
        QTest::newRow("dataset read-only") << int(gstAll) << all << "dataset read-only"
                                           << "C---A";
        // With no record there is nothing to cut, delete or select, but paste stays possible.
        QTest::newRow("dataset empty") << int(gstAll) << all << "empty"
                                       << "C-P--";
        QTest::newRow("clipboard without grid data or text")
            << int(gstRecordBookmarks) << all << "clipboard empty"
            << "CX-DA";
        // The mask still has alopInsertX, and paste stays on while a new record is being entered.
        QTest::newRow("inserting without the update operation")
            << int(gstNon) << noUpdate << "inserting"
            << "--P-A";
        QTest::newRow("select-all kind not allowed")
            << int(gstRecordBookmarks) << all << "no gstAll"
            << "CXPD-";
        QTest::newRow("dataset closed") << int(gstAll) << all << "closed"
                                        << "-----";
    }
    void abilities() {
        QFETCH(int, kind);
        QFETCH(uint, operations);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        TGridFixture f;
        bool clipboardHasData = setting != "clipboard empty";
        // Captures a local by reference, which holds because cleanup removes the hook before
        // another test can call it.
        SetGridClipboardHasPasteFormat([&] { return clipboardHasData; });
        f.grid->AllowedOperations = operations;
        if (setting == "grid read-only")
            f.grid->ReadOnly = true;
        if (setting == "dataset read-only") {
            // ReadOnly is changed while the query is closed. This has to come before Select, since
            // closing clears the selection.
            f.query.Close();
            f.query.ReadOnly = true;
            f.query.Open();
        }
        if (setting == "empty") {
            // No customer matches, so the dataset is open but empty, unlike in the "closed"
            // setting.
            f.query.SetFilter("CustNo < 0");
            f.query.SetFiltered(true);
        }
        if (setting == "inserting")
            f.query.Insert();
        // One bit per selection kind; with only the row bit set, select all is refused.
        if (setting == "no gstAll")
            f.grid->AllowedSelections = 1u << gstRecordBookmarks;
        f.Select(static_cast<TDBGridXSelectionType>(kind));
        if (setting == "closed") {
            f.query.Close();
            // Closing has cleared the selection made above, so it is set again; otherwise the
            // missing abilities could come from gstNon alone.
            f.grid->Selection().SelectAll();
        }
        // Builds the letters in the order of the expected column, so a mismatch shows which
        // ability differs: rows without alopDeleteX give "C-P-A".
        QString got;
        got += f.grid->CanCopy() ? 'C' : '-';
        got += f.grid->CanCut() ? 'X' : '-';
        got += f.grid->CanPaste() ? 'P' : '-';
        got += f.grid->CanDelete() ? 'D' : '-';
        got += f.grid->CanSelectAll() ? 'A' : '-';
        QCOMPARE(got, expected);
    }

    void pasteAbilityAsksTheClipboardLayer() {
        TGridFixture f;
        QVERIFY(!f.grid->CanPaste());  // nothing installed: no paste
        int asked = 0;
        SetGridClipboardHasPasteFormat([&] { return ++asked > 0; });
        QVERIFY(f.grid->CanPaste());
        // One CanPaste call asks the hook exactly once.
        QCOMPARE(asked, 1);
    }

    void editKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("actions");
        QTest::addColumn<QString>("expected");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        const uint all = geaCutX | geaCopyX | geaPasteX | geaDeleteX | geaSelectAllX;
        const int rows = gstRecordBookmarks;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << rows << all << "copy";
        QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << ctrl << rows << all << "copy";
        // An empty expected string means that the hook must not be called at all.
        QTest::newRow("Ctrl+C, no copy action")
            << int(Qt::Key_C) << ctrl << rows << uint(geaPasteX) << "";
        QTest::newRow("Ctrl+C, nothing selected")
            << int(Qt::Key_C) << ctrl << int(gstNon) << all << "";
        // Unlike copy, paste needs no selection.
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << int(gstNon) << all << "paste";
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << rows << all << "paste";
        QTest::newRow("Ctrl+V, no paste action")
            << int(Qt::Key_V) << ctrl << rows << uint(geaCopyX) << "";
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << int(gstRectangle) << all << "cut";
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << shift << rows << all << "cut";
        QTest::newRow("Ctrl+X, no cut action")
            << int(Qt::Key_X) << ctrl << rows << uint(geaCopyX | geaDeleteX) << "";
        QTest::newRow("Ctrl+Delete")
            << int(Qt::Key_Delete) << ctrl << int(gstAll) << all << "delete";
        QTest::newRow("Ctrl+Delete, no delete action")
            << int(Qt::Key_Delete) << ctrl << rows << uint(geaCopyX) << "";
        // Modifiers have to match exactly: Ctrl+Insert copies and Shift+Insert pastes, but both
        // together do nothing. The same goes for Alt added to Ctrl+C.
        QTest::newRow("Ctrl+Shift+Insert")
            << int(Qt::Key_Insert) << (ctrl | shift) << rows << all << "";
        QTest::newRow("Ctrl+Alt+C")
            << int(Qt::Key_C) << (ctrl | int(Qt::AltModifier)) << rows << all << "";
    }
    void editKeys() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, kind);
        QFETCH(uint, actions);
        QFETCH(QString, expected);
        TGridFixture f;
        // The clipboard always has data here, so whether paste runs depends on the key and the
        // allowed actions.
        SetGridClipboardHasPasteFormat([] { return true; });
        QStringList calls;
        SetGridEditKeyHook([&](TCustomDBGridX* grid, TGridEditKeyAction action) {
            QCOMPARE(grid, f.grid);
            // The action serves as an index, so this list must follow the order of the
            // TGridEditKeyAction values.
            calls << QStringList{"copy", "cut", "paste", "delete"}[action];
        });
        f.grid->EditActions = actions;
        f.Select(static_cast<TDBGridXSelectionType>(kind));
        const int records = f.query.RecordCount();
        QTest::keyClick(f.grid, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(calls, expected.isEmpty() ? QStringList() : QStringList{expected});
        // With a hook installed the key only reports its action: even cut and delete leave the
        // records and the selection as they were.
        QCOMPARE(f.query.RecordCount(), records);
        QCOMPARE(int(f.grid->Selection().SelectionType()), kind);
    }

    void editKeysWithoutTheHook() {
        TGridFixture f;
        SetGridClipboardHasPasteFormat([] { return true; });
        f.grid->EditActions = geaCutX | geaCopyX | geaPasteX | geaDeleteX | geaSelectAllX;
        f.Select(gstRecordBookmarks);
        int asked = 0;
        // Counts the questions and still answers no, since the counter is never below zero. It has
        // to be installed after the fixture, whose constructor sets its own hook.
        SetConfirmQuestionHook([&](QWidget*, const QString&) { return ++asked < 0; });
        const int records = f.query.RecordCount();
        // No edit key hook is installed at this point, so with rows selected these keys must have
        // no effect.
        for (auto [key, mods] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
                 {Qt::Key_C, Qt::ControlModifier},
                 {Qt::Key_X, Qt::ControlModifier},
                 {Qt::Key_V, Qt::ControlModifier},
                 {Qt::Key_Delete, Qt::ControlModifier},
                 {Qt::Key_Delete, Qt::ShiftModifier}})
            QTest::keyClick(f.grid, key, mods);
        QCOMPARE(f.query.RecordCount(), records);
        QCOMPARE(asked, 0);  // the core's record delete did not run either

        // Ctrl+Delete without a selection stays the grid's record delete.
        f.grid->Selection().Clear();
        // With no selection the key must bypass the hook, so a call to it fails the test.
        SetGridEditKeyHook([](TCustomDBGridX*, TGridEditKeyAction) { QFAIL("hook called"); });
        QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
        // The record delete asked its question once, and the answer no kept the record.
        QCOMPARE(asked, 1);
        QCOMPARE(f.query.RecordCount(), records);
    }

    void selectAllKey() {
        TGridFixture f;
        // Select all is done by the grid itself, so this test installs no hook.
        f.grid->EditActions = geaSelectAllX;
        QTest::keyClick(f.grid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.grid->Selection().SelectionType(), gstAll);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it has to be
// included below.
VELMAR_GRID_TEST_MAIN(TestGridEditKeys)
#include "test_grid_editkeys.moc"
