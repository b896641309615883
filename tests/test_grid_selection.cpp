// The grid's selection kinds, made by mouse and keyboard on a real grid over
// the customer table, and the selection parts other code walks.
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"
#include "tests/GridTestApp.h"
#include "tests/TestDb.h"

namespace {

// Drives a real grid over the customer table with mouse and key events, and checks the selection
// that results, both as state and as the walk over its columns and records. TCustomerGrid builds
// the window with five fixed columns, sends the events, and turns the selection's bookmarks and
// columns back into row numbers and field names. Tests therefore state what they expect as plain
// numbers and names. Row and column numbers count from zero, and a row number is a place in the
// query's present order, so it can mean another record after a delete or a filter. Some tests set
// the selection directly where the gesture is not the point.
struct TCustomerGrid {
    QWidget window;
    TQuery query;
    TDataSource source{nullptr, &query};
    TDBGridX* grid;

    // The extra options are added to the defaults and dgMultiSelect; multiTitle turns on titles
    // with several levels.
    explicit TCustomerGrid(TGridOptions extra = 0, bool multiTitle = false) {
        query.SQL = QStringList{"select CustNo, Company, City, State, Country from customer",
                                "order by CustNo"};
        query.CachedUpdates = true;
        query.Open();
        auto* layout = new QVBoxLayout(&window);
        grid = new TDBGridX(&window);
        layout->addWidget(grid);
        grid->SetOptions(DefaultGridOptions | dgMultiSelect | extra);
        // Includes geaSelectAllX because Ctrl+A selects nothing without it, as
        // everythingAndClearing shows.
        grid->EditActions = geaCopyX | geaSelectAllX;
        grid->UseMultiTitle = multiTitle;
        grid->SetDataSource(&source);
        // Fixes the column numbers the tests use: CustNo is 0, Company 1, City 2, State 3 and
        // Country 4.
        for (const char* f : {"CustNo", "Company", "City", "State", "Country"})
            grid->Columns().Add(f);
        // Large enough for the cells the tests click, which go up to column 4 and row 15; a click
        // on a cell out of sight would miss it.
        window.resize(1100, 450);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid->setFocus();
    }

    // The way from a row number to a bookmark; RowOf goes back. A bookmark stays with its record
    // when row numbers shift.
    TBookmark Row(int row) const { return query.BookmarkAt(row); }
    // Keeps the order of the bookmark list and does not sort, so a comparison also checks that the
    // list itself is in dataset order.
    QList<int> SelectedRows() const {
        QList<int> rows;
        for (TBookmark b : grid->Selection().Rows().Bookmarks())
            rows << query.RowOf(b);
        return rows;
    }
    // Mouse events go to the viewport, where the cells are drawn and whose coordinates p uses,
    // while Key sends to the grid itself.
    void Click(const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, p);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(grid, static_cast<Qt::Key>(key), mods);
    }
    // The rectangle as "rows top-bottom, columns left-right".
    QString Rect() const {
        // Only usable while the query is open, because the four corner methods throw once it is
        // closed.
        const TDBGridXSelectionRect& r = grid->Selection().Rect();
        return QString("rows %1-%2 cols %3-%4")
            .arg(query.RowOf(r.TopRow()))
            .arg(query.RowOf(r.BottomRow()))
            .arg(r.LeftCol())
            .arg(r.RightCol());
    }
    // Names come in the order of the selection's own list, which columnsByTitle relies on to check
    // column order.
    QStringList SelectedColumns() const {
        QStringList names;
        for (TColumnX* c : grid->Selection().Columns())
            names << c->FieldName();
        return names;
    }
};

}  // namespace

class TestGridSelection : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;

  private slots:
    void init() { db_ = std::make_unique<TTestDb>(); }
    void cleanup() { db_.reset(); }

    // The one walk of each kind that export, import, copy and delete share:
    // its columns and its records, in order.
    void walkOfEachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<int>>("rows");
        // The test adds record 5 before record 2 and expects them sorted. City is hidden, so it is
        // not among the columns.
        QTest::newRow("rows, in dataset order")
            << int(gstRecordBookmarks) << QStringList{"CustNo", "Company", "State", "Country"}
            << QList<int>{2, 5};
        // The corners are row 5, column 3 and row 3, column 1, which gives rows 3 to 5 and columns
        // 1 to 3, less the hidden column 2.
        QTest::newRow("rectangle without its hidden column")
            << int(gstRectangle) << QStringList{"Company", "State"} << QList<int>{3, 4, 5};
        // City is hidden and still comes out, because here it was picked by itself. The empty row
        // list stands for all records, which the test fills in.
        QTest::newRow("columns") << int(gstColumns) << QStringList{"CustNo", "City"}
                                 << QList<int>{};
        QTest::newRow("everything")
            << int(gstAll) << QStringList{"CustNo", "Company", "State", "Country"} << QList<int>{};
        QTest::newRow("nothing") << int(gstNon) << QStringList{} << QList<int>{};
    }
    void walkOfEachKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, columns);
        QFETCH(QList<int>, rows);
        TCustomerGrid g;
        g.grid->Columns()[2]->SetVisible(false);  // City
        TDBGridXSelection& s = g.grid->Selection();
        const int count = g.query.RecordCount();
        // Starts from the rows in the table; for columns and for everything it is extended below
        // to every record, as their number is known only at run time.
        QList<int> expected = rows;
        switch (kind) {
            case gstRecordBookmarks:
                s.Rows().Add(g.Row(5));
                s.Rows().Add(g.Row(2));
                s.SelectRows();
                break;
            case gstRectangle:
                // The corners are given bottom right first, so the walk has to put them in order
                // itself.
                s.SelectRect(g.Row(5), 3, g.Row(3), 1);
                break;
            case gstColumns:
                // Added as City, then CustNo, but expected as CustNo, then City: the walk follows
                // the order of the grid's columns.
                s.Columns().Add(g.grid->Columns()[2]);
                s.Columns().Add(g.grid->Columns()[0]);
                s.SelectColumns();
                break;
            case gstAll:
                s.SelectAll();
                break;
        }
        if (kind == gstColumns || kind == gstAll)
            for (int r = 0; r < count; ++r)
                expected << r;
        QStringList names;
        for (TColumnX* c : s.SelectedColumns(static_cast<TDBGridXSelectionType>(kind)))
            names << c->FieldName();
        QCOMPARE(names, columns);
        QList<int> visited;
        // The query is moved to each selected record before the visit, so CurrentRow inside the
        // callback tells which one it is.
        s.ForEachSelectedRecord(static_cast<TDBGridXSelectionType>(kind),
                                [&] { visited << g.query.CurrentRow(); });
        QCOMPARE(visited, expected);
    }

    // A visit may delete its record: the walk goes on over the list it took.
    void rowWalkSurvivesDeletingEachRecord() {
        TCustomerGrid g;
        const int count = g.query.RecordCount();
        g.query.GotoBookmark(g.Row(3));
        // Row numbers shift as records go: with rows 0 and 1 deleted, the record of row 3 stands
        // at row 1. Its CustNo, read beforehand, proves at the end that this very record was
        // deleted.
        const QVariant third = g.query.FieldByName("CustNo")->AsVariant();
        for (int r : {0, 1, 3})
            g.grid->Selection().Rows().Add(g.Row(r));
        g.grid->Selection().SelectRows();
        int visits = 0;
        g.grid->Selection().ForEachSelectedRecord(gstRecordBookmarks, [&] {
            ++visits;
            // Deletes the record the walk stands on. A walk that counted row numbers instead of
            // following its list of bookmarks would skip records here.
            g.query.Delete();
        });
        QCOMPARE(visits, 3);
        QCOMPARE(g.query.RecordCount(), count - 3);
        QVERIFY(!g.query.Locate("CustNo", third));
    }

    void rowListKeepsDatasetOrder() {
        TCustomerGrid g;
        TBookmarkListX& rows = g.grid->Selection().Rows();
        // Record 2 is added twice and must appear once.
        for (int r : {7, 2, 30, 0, 2, 15})
            rows.Add(g.Row(r));
        QCOMPARE(g.SelectedRows(), (QList<int>{0, 2, 7, 15, 30}));
        QCOMPARE(g.grid->Selection().SelectionType(), gstRecordBookmarks);
        rows.Remove(g.Row(7));
        QCOMPARE(g.SelectedRows(), (QList<int>{0, 2, 15, 30}));
        // The query has stood on row 0 since it was opened, so this makes the selected row 15 the
        // current one.
        g.query.MoveBy(15);
        QVERIFY(rows.CurrentRowSelected());
        rows.SetCurrentRowSelected(false);
        QVERIFY(!rows.CurrentRowSelected());
        for (int r : {0, 2, 30})
            rows.Remove(g.Row(r));
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);  // an empty list is no selection

        // By mouse in the indicator, in any order.
        for (int r : {9, 1, 5, 3})
            g.Click(IndicatorCenter(g.grid, r), Qt::ControlModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{1, 3, 5, 9}));
        g.Click(IndicatorCenter(g.grid, 5), Qt::ControlModifier);  // toggles off
        QCOMPARE(g.SelectedRows(), (QList<int>{1, 3, 9}));
        // A selected row covers all its columns, so the column number makes no difference here;
        // only the row does.
        QVERIFY(g.grid->Selection().DataCellSelected(2, g.Row(3)));
        QVERIFY(!g.grid->Selection().DataCellSelected(2, g.Row(4)));
    }

    void rowGestures() {
        TCustomerGrid g;
        // A plain indicator click selects that row alone; Shift extends from it.
        g.Click(IndicatorCenter(g.grid, 2));
        QCOMPARE(g.SelectedRows(), (QList<int>{2}));
        g.Click(IndicatorCenter(g.grid, 6), Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{2, 3, 4, 5, 6}));
        // The anchor is still row 2, so the range becomes 0 to 2, and rows 3 to 6 from the
        // previous click are dropped.
        g.Click(IndicatorCenter(g.grid, 0), Qt::ShiftModifier);  // same anchor, other way
        QCOMPARE(g.SelectedRows(), (QList<int>{0, 1, 2}));
        // Ctrl keeps the rows selected so far and moves the anchor to row 10.
        g.Click(IndicatorCenter(g.grid, 10), Qt::ControlModifier);
        // Ctrl with Shift adds the range 10 to 12 to what is there, where Shift alone would
        // replace it.
        g.Click(IndicatorCenter(g.grid, 12), Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{0, 1, 2, 10, 11, 12}));
        // Without dgRowSelect a Ctrl+click on a data cell moves, it does not select.
        g.Click(CellCenter(g.grid, 1, 15), Qt::ControlModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{0, 1, 2, 10, 11, 12}));
        // The click did arrive: it moved the current record to row 15 and left the selection
        // alone.
        QCOMPARE(g.query.CurrentRow(), 15);

        // With dgRowSelect anywhere in the row; Ctrl+Space toggles the current
        // row, Shift+Down extends.
        TCustomerGrid r(dgRowSelect);
        r.Click(CellCenter(r.grid, 3, 4), Qt::ControlModifier);
        r.Click(CellCenter(r.grid, 1, 1), Qt::ControlModifier);
        QCOMPARE(r.SelectedRows(), (QList<int>{1, 4}));
        // Row 1 was clicked last and is the anchor, so the range is 1 to 7, with the selected row
        // 4 inside it.
        r.Click(CellCenter(r.grid, 2, 7), Qt::ShiftModifier);
        QCOMPARE(r.SelectedRows(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        r.Click(CellCenter(r.grid, 2, 10));
        // The plain click before only moved to row 10, since dgxClearSelection is off. Ctrl+Space
        // then adds that row to the seven selected ones.
        r.Key(Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(r.SelectedRows(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 10}));
        // Shift without Ctrl starts a new range at the current row: two steps down from 10 give 10
        // to 12, and rows 1 to 7 are dropped.
        r.Key(Qt::Key_Down, Qt::ShiftModifier);
        r.Key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(r.SelectedRows(), (QList<int>{10, 11, 12}));
    }

    void rectangleByMouseAndKeyboard() {
        TCustomerGrid g;
        // Dragging across cells, up and to the left: the corners come out in order.
        QTest::mousePress(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCenter(g.grid, 3, 6));
        // Passes through a cell on the way, so the rectangle has to follow the pointer and not
        // just its first move.
        QTest::mouseMove(g.grid->viewport(), CellCenter(g.grid, 2, 4));
        QTest::mouseMove(g.grid->viewport(), CellCenter(g.grid, 1, 2));
        QTest::mouseRelease(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                            CellCenter(g.grid, 1, 2));
        QCOMPARE(g.grid->Selection().SelectionType(), gstRectangle);
        QCOMPARE(g.Rect(), QString("rows 2-6 cols 1-3"));
        // The anchor is the cell where the drag began, here the bottom row, and later extensions
        // turn around it.
        QCOMPARE(g.grid->Selection().Rect().AnchorRow(), g.Row(6));
        QVERIFY(g.grid->Selection().DataCellSelected(2, g.Row(4)));
        QVERIFY(!g.grid->Selection().DataCellSelected(4, g.Row(4)));
        QVERIFY(!g.grid->Selection().DataCellSelected(2, g.Row(7)));

        // Shift+click extends from the same anchor.
        g.Click(CellCenter(g.grid, 4, 9), Qt::ShiftModifier);
        // Anchor at row 6, column 3 and click at row 9, column 4: the part above and to the left
        // of the anchor is given up.
        QCOMPARE(g.Rect(), QString("rows 6-9 cols 3-4"));

        // A plain click on one cell is no rectangle (and dgxClearSelection is off).
        g.Click(CellCenter(g.grid, 0, 12));
        // The rectangle is still there, but the current cell is now row 12, column 0, which the
        // keys below start from.
        QCOMPARE(g.grid->Selection().SelectionType(), gstRectangle);

        // Shift with arrows from the current cell (row 12, column 0).
        g.Key(Qt::Key_Down, Qt::ShiftModifier);
        g.Key(Qt::Key_Down, Qt::ShiftModifier);
        g.Key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(g.Rect(), QString("rows 12-14 cols 0-1"));
        // Three steps up from row 14 lead to row 11, past the anchor row 12, so the anchor is now
        // the bottom row. End then takes the columns through to 4.
        g.Key(Qt::Key_Up, Qt::ShiftModifier);
        g.Key(Qt::Key_Up, Qt::ShiftModifier);
        g.Key(Qt::Key_Up, Qt::ShiftModifier);
        g.Key(Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(g.Rect(), QString("rows 11-12 cols 0-4"));

        // Dragging past the bottom edge scrolls and takes the rows coming in.
        const int lastShown = g.grid->TopRow() + g.grid->VisibleRowCount() - 1;
        QTest::mousePress(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCenter(g.grid, 1, 3));
        // Five pixels below the viewport, so the pointer is outside the grid's cells while the
        // button is held.
        const QPoint below(CellCenter(g.grid, 2, 3).x(), g.grid->viewport()->height() + 5);
        // Each move scrolls the grid by one row, so five of them bring TopRow to 5.
        for (int i = 0; i < 5; ++i)
            QTest::mouseMove(g.grid->viewport(), below + QPoint(0, i));
        QTest::mouseRelease(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                            below + QPoint(0, 4));
        QCOMPARE(g.grid->TopRow(), 5);
        // The rectangle's bottom follows the last row on screen: if row 17 was the last one shown
        // before the drag, the result is rows 3-22.
        QCOMPARE(g.Rect(), QString("rows 3-%1 cols 1-2").arg(lastShown + 5));
    }

    void rectangleNeedsAnActiveDataset() {
        TCustomerGrid g;
        g.grid->Selection().SelectRect(g.Row(3), 1, g.Row(1), 0);
        QCOMPARE(g.Rect(), QString("rows 1-3 cols 0-1"));
        g.query.Close();
        // Taken after closing, to show that getting the rectangle is allowed and only asking for
        // its corners fails.
        const TDBGridXSelectionRect& r = g.grid->Selection().Rect();
        const std::vector<std::function<void()>> queries = {
            [&] { r.TopRow(); }, [&] { r.BottomRow(); }, [&] { r.LeftCol(); },
            [&] { r.RightCol(); }};
        for (const auto& ask : queries) {
            // Each query needs its own try block, because the first exception would otherwise end
            // the loop and leave the other three unchecked.
            try {
                ask();
                QFAIL("no error");
            } catch (const Exception& e) {
                // All four corners report the same text, whichever of them was asked for.
                QCOMPARE(e.Message(), QString("Error in TDBGridXSelectionRect.GetBottomRow"));
            }
        }
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);  // closing clears it
    }

    void columnsByTitle() {
        // Single-level titles: a column without a title button selects.
        TCustomerGrid g;
        // Only CustNo gets a title button here, so the other titles select on a click and this one
        // does not.
        g.grid->Columns()[0]->Title.TitleButton = true;
        g.Click(TitleLeafCenter(g.grid, g.grid->Columns()[3]));
        QCOMPARE(g.grid->Selection().SelectionType(), gstColumns);
        QCOMPARE(g.SelectedColumns(), (QStringList{"State"}));
        // Extends from State, the column clicked before, back to Company and takes City in
        // between.
        g.Click(TitleLeafCenter(g.grid, g.grid->Columns()[1]), Qt::ShiftModifier);
        QCOMPARE(g.SelectedColumns(), (QStringList{"Company", "City", "State"}));
        // Ctrl toggles a single column: City goes out here, and Country comes in with the next
        // click.
        g.Click(TitleLeafCenter(g.grid, g.grid->Columns()[2]), Qt::ControlModifier);
        QCOMPARE(g.SelectedColumns(), (QStringList{"Company", "State"}));
        g.Click(TitleLeafCenter(g.grid, g.grid->Columns()[4]), Qt::ControlModifier);
        QCOMPARE(g.SelectedColumns(), (QStringList{"Company", "State", "Country"}));
        // Selected columns reach over every record, so a row far below the visible part counts as
        // well.
        QVERIFY(g.grid->Selection().DataCellSelected(4, g.Row(30)));
        QVERIFY(!g.grid->Selection().DataCellSelected(2, g.Row(30)));
        // A title button stays a button.
        g.Click(TitleLeafCenter(g.grid, g.grid->Columns()[0]));
        QCOMPARE(g.SelectedColumns(), (QStringList{"Company", "State", "Country"}));
        // Moving a column keeps the list in column order; rebuilding drops it.
        g.grid->Columns().Move(4, 0);
        // Country moved from place 4 to place 0, so it now leads the list although it was selected
        // last.
        QCOMPARE(g.SelectedColumns(), (QStringList{"Country", "Company", "State"}));
        g.grid->Columns().RebuildFromFields();
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);

        // Multi-level titles: an upper cell selects every column beneath it,
        // even above title buttons.
        TCustomerGrid m(0, true);
        // The bar splits a caption into levels, so three neighbouring columns with the same first
        // part share one upper cell, "Where".
        m.grid->Columns()[1]->Title.SetCaption("Where|Company");
        m.grid->Columns()[2]->Title.SetCaption("Where|City");
        m.grid->Columns()[3]->Title.SetCaption("Where|State");
        for (int i = 0; i < 5; ++i)
            m.grid->Columns()[i]->Title.TitleButton = true;
        // Lays the titles out again with the new captions before the title tree is read below.
        m.grid->LayoutChanged();
        // From the title leaf of City one step up to the cell that hosts it, which is the shared
        // upper one.
        const TTitleNodeX* where = m.grid->TitleTree().Leaf(2)->Host;
        QCOMPARE(where->Text, QString("Where"));
        m.Click(m.grid->TitleNodeRect(where).center());
        QCOMPARE(m.SelectedColumns(), (QStringList{"Company", "City", "State"}));
        m.Click(TitleLeafCenter(m.grid, m.grid->Columns()[2]));  // a button: no change
        QCOMPARE(m.SelectedColumns(), (QStringList{"Company", "City", "State"}));
    }

    void everythingAndClearing() {
        TCustomerGrid g(0);
        // Turns on what the other tests leave off: a move or click without modifiers now clears
        // the selection.
        g.grid->SetOptionsX(dgxClearSelection);
        g.Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(g.grid->Selection().SelectionType(), gstAll);
        QVERIFY(g.grid->Selection().DataCellSelected(0, g.Row(54)));
        g.Key(Qt::Key_Down, Qt::ControlModifier);  // Ctrl keeps it
        QCOMPARE(g.grid->Selection().SelectionType(), gstAll);
        g.Key(Qt::Key_Down);  // a plain move clears it
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);

        g.Click(IndicatorCenter(g.grid, 3), Qt::ControlModifier);
        g.Click(IndicatorCenter(g.grid, 5), Qt::ControlModifier);
        // Ctrl keeps the selected rows even with dgxClearSelection on; the plain click on the next
        // row clears them.
        g.Click(CellCenter(g.grid, 1, 8), Qt::ControlModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{3, 5}));
        g.Click(CellCenter(g.grid, 1, 9));
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);

        // Without the select-all edit action, or without dgMultiSelect for the
        // other kinds, the gestures do nothing.
        g.grid->EditActions = geaCopyX;
        g.Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);
        // Puts a row into the selection in code, so that switching dgMultiSelect off has something
        // to clear.
        g.grid->Selection().Rows().Add(g.Row(1));
        g.grid->SetOptions(g.grid->Options() & ~dgMultiSelect);
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);  // switching it off clears
        // Both a row gesture and a rectangle gesture are tried, since each depends on
        // dgMultiSelect.
        g.Click(IndicatorCenter(g.grid, 3), Qt::ControlModifier);
        g.Key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);
        // AllowedSelections limits the kinds.
        g.grid->SetOptions(g.grid->Options() | dgMultiSelect);
        // A mask with one bit per kind. Only rectangles are left, so the Ctrl+click in the
        // indicator has no effect and Shift+Down still selects.
        g.grid->AllowedSelections = 1u << gstRectangle;
        g.Click(IndicatorCenter(g.grid, 3), Qt::ControlModifier);
        QCOMPARE(g.grid->Selection().SelectionType(), gstNon);
        g.Key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(g.grid->Selection().SelectionType(), gstRectangle);
    }

    void rowSelectionSurvivesScrollingAndFiltering() {
        TCustomerGrid g;
        for (int r : {1, 4, 50})
            g.grid->Selection().Rows().Add(g.Row(r));
        // Taken now, because once the filter is on, row number 4 belongs to the record that
        // follows.
        const TBookmark hidden = g.Row(4);
        g.grid->verticalScrollBar()->setValue(g.grid->verticalScrollBar()->maximum());
        // Moves the current record to the end as well, since scrolling alone would leave it where
        // it was.
        g.Key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows(), (QList<int>{1, 4, 50}));

        g.query.GotoBookmark(hidden);
        const QString custNo = g.query.FieldByName("CustNo")->AsString();
        // Leaves out just the one selected record, by the CustNo read from it while it was still
        // visible.
        g.query.SetFilter("CustNo <> " + custNo);
        g.query.SetFiltered(true);
        // The list keeps the bookmark of a filtered-out record, although the query calls it
        // invalid. That is how the row is selected again once the filter is off.
        QCOMPARE(g.grid->Selection().Rows().Count(), 3);
        QVERIFY(!g.query.BookmarkValid(hidden));
        g.query.SetFiltered(false);
        QCOMPARE(g.SelectedRows(), (QList<int>{1, 4, 50}));
        QVERIFY(g.grid->Selection().DataCellSelected(0, hidden));

        // Validate drops what is no longer there to walk.
        g.query.GotoBookmark(g.Row(50));
        g.query.Delete();
        // The filter text from above is still set, so this hides the record of row 4 again, with
        // the record of row 50 already deleted.
        g.query.SetFiltered(true);
        // Of the three bookmarks one is deleted and one filtered out, so only row 1 stays. After
        // Validate a hidden record does not come back by itself.
        g.grid->Selection().Rows().Validate();
        QCOMPARE(g.SelectedRows(), (QList<int>{1}));
        QVERIFY(!g.grid->Selection().Rows().Contains(hidden));
    }

    void selectedCellsArePaintedSelected() {
        TCustomerGrid g(dgAlwaysShowSelection);
        g.grid->Selection().Rows().Add(g.Row(2));
        g.grid->Selection().Rows().Add(g.Row(5));
        QMap<int, bool> selectedByRecNo;
        // Called while cells are painted, with the query standing on the record being drawn.
        // Noting City alone gives one entry for each painted row.
        g.grid->OnGetCellParams = [&](TCustomDBGridX*, TColumnX* column, TFont&, TColor&,
                                      TGridDrawState state) {
            if (column->FieldName() == "City")
                selectedByRecNo[g.query.RecNo()] = state & gdSelected;
        };
        // Renders the grid before it returns, so the map is filled when the checks run.
        g.grid->grab();
        // More than six painted rows are needed so that both selected records are among them,
        // along with unselected ones.
        QVERIFY(selectedByRecNo.size() > 6);
        // RecNo counts from one, so the selected rows 2 and 5 are records 3 and 6. Every other
        // painted record must be unselected.
        for (int recNo : selectedByRecNo.keys())
            QCOMPARE(selectedByRecNo[recNo], recNo == 3 || recNo == 6);
    }
};

VELMAR_GRID_TEST_MAIN(TestGridSelection)
#include "test_grid_selection.moc"
