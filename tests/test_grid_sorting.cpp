// Sorting by title click: the marker rules, and the SQL feature that
// rewrites the orders query's ORDER BY line and reopens it.
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "data/DM1.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TSQLDatasetFeaturesX.h"
#include "platform/grid/TSortMarkingX.h"
#include "tests/GridTestApp.h"
#include "tests/TestDb.h"

namespace {

// The orders grid's columns as far as sorting goes.
struct TOrdersGrid {
    // The window is a plain member and the parent of both widgets, so grid and line edit go with
    // it at the end of a test body, before cleanup() resets the data module the grid is bound to.
    QWidget window;
    TDBGridX* grid;
    QLineEdit* other;  // somewhere else to put the focus
    // Counts only the opens of Query1 that follow the connect in the constructor, so an open
    // before that point never shows up.
    int reopens = 0;

    explicit TOrdersGrid(TDataModule1* dm) {
        auto* layout = new QVBoxLayout(&window);
        grid = new TDBGridX(&window);
        other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->UseMultiTitle = true;
        grid->SetOptions(DefaultGridOptions | dgMultiSelect);
        // Both flags are needed: the first lets a title click move the markers at all, the second
        // lets Ctrl build a sort on several columns.
        grid->SetOptionsX(dgxAutoSortMarking | dgxMultiSortMarking);
        grid->SetDataSource(dm->DataSource1);
        for (const char* name :
             {"VNo", "VName1", "PNo", "PDescription", "PCost", "IQty", "VPreferred"}) {
            TColumnX* c = grid->Columns().Add(name);
            // VName1 is the one column without a title button; clicksThatDoNotSort() relies on
            // that.
            c->Title.TitleButton = QString(name) != "VName1";
        }
        Column("VName1")->Title.SetCaption("Vendor of parts|Vendor Name|2");
        Column("VPreferred")->Title.SetCaption("Preferred");
        // The start markers say PCost, then IQty, while the query's own text sorts by Items.Qty,
        // then Parts.Cost. The mismatch shows that markers set in code neither read nor rewrite
        // the SQL. smDownX is the ascending marker.
        Column("PCost")->Title.SortMarker = smDownX;
        Column("PCost")->Title.SortIndex = 1;
        Column("IQty")->Title.SortMarker = smDownX;
        Column("IQty")->Title.SortIndex = 2;
        // The lambda holds this and the connection has no context object, so Query1 must not be
        // opened again once the fixture is gone.
        QObject::connect(dm->Query1, &TDataSet::AfterOpen, [this] { ++reopens; });
        window.resize(1000, 400);
        window.show();
        // Clicks are sent to real title positions and some tests check the focus, so the window
        // has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A pending Ctrl-sort is applied when the focus leaves the grid, so each test has to start
        // with the focus inside it.
        grid->setFocus();
    }

    TColumnX* Column(const QString& name) const { return grid->Columns().FindByFieldName(name); }

    // Sends press and release to the middle of the column's lowest title cell. The modifiers
    // travel only as state of the mouse events; no Ctrl key event is sent, so a Ctrl-sort stays
    // pending until ReleaseCtrl() or another ending.
    void Click(const QString& name, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods,
                          TitleLeafCenter(grid, Column(name)));
    }
    void ReleaseCtrl() { QTest::keyRelease(grid, Qt::Key_Control); }

    // "PNo asc 1, PCost desc 2" in sort-index order.
    QString Markers() const {
        QStringList parts;
        // Unmarked columns are not in this list, so whatever is not smDownX here can be printed as
        // desc.
        for (TColumnX* c : grid->SortMarkedColumns())
            parts << QString("%1 %2 %3")
                         .arg(c->FieldName(), c->Title.SortMarker == smDownX ? "asc" : "desc")
                         .arg(c->Title.SortIndex);
        return parts.join(", ");
    }
};

// Whether the dataset's records run in the order of the keys (field, descending).
bool InOrder(TDataSet* ds, const std::vector<std::pair<QString, bool>>& keys) {
    // Empty until the first record has been read, which therefore has nothing to be compared with.
    // A dataset with no records, or just one, counts as sorted.
    QVariantList previous;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        QVariantList now;
        for (const auto& key : keys)
            now << ds->FieldByName(key.first)->AsVariant();
        if (!previous.isEmpty()) {
            for (size_t k = 0; k < keys.size(); ++k) {
                // The keys are compared from first to last: a tie goes on to the next key, and the
                // first difference settles the pair. Records that tie on every key may stand in
                // either order.
                const QPartialOrdering o = QVariant::compare(previous[k], now[k]);
                // A pair of values that QVariant cannot order comes out as 0 and so counts as a
                // tie.
                const int c = o == QPartialOrdering::Less      ? -1
                              : o == QPartialOrdering::Greater ? 1
                                                               : 0;
                // Example: on a descending key with 9 before 4 the comparison gives 1, which is
                // the wanted 1, so the pair is in order. With 4 before 9 it gives -1 and the
                // function returns false.
                const int want = keys[k].second ? 1 : -1;
                if (c == want)
                    break;  // strictly in order on this key
                if (c != 0)
                    return false;
            }
        }
        previous = now;
    }
    // A successful check leaves the dataset on its first record; a failed one leaves it on the
    // record that broke the order.
    ds->First();
    return true;
}

// Must equal the module's Query1 text line for line. The tests address the ORDER BY line as index
// 12, with one blank line after it, and the numbers in their expected clauses are places in this
// select list: VNo is 1, IQty is 7.
const QStringList kQuery1Sql = {
    "SELECT",
    "       Vendors.VendorNo VNo,",
    "       Vendors.VendorName VName,",
    "       Vendors.Preferred VPreferred,",
    "       Parts.PartNo PNo,",
    "       Parts.Description PDescription,",
    "       Parts.Cost PCost,",
    "       Items.Qty IQty",
    "",
    "FROM Vendors, Parts, Items",
    "WHERE Vendors.VendorNo = Parts.VendorNo AND",
    "       Parts.PartNo = Items.PartNo",
    "ORDER BY Items.Qty, Parts.Cost",
    " ",
};

}  // namespace

class TestGridSorting : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;
    // The module is built after the database and released before it, in init() and cleanup()
    // alike.
    std::unique_ptr<TDataModule1> dm_;

  private slots:
    // Rows added here are global data: QtTest repeats every test function for each of them,
    // combined with the function's own data rows.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        db_ = std::make_unique<TTestDb>();
        dm_ = std::make_unique<TDataModule1>();
        // The error list belongs to the application object and outlives a single test. Without
        // clearing it, the checks for no error or exactly one error would see entries from earlier
        // tests.
        TGridTestApp::Instance()->Errors.clear();
    }
    void cleanup() {
        dm_.reset();
        db_.reset();
    }

    void sqlTextRules_data() {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QStringList>("expected");
        // Only the first match changes. A later ORDER BY line stays as it was, even if that leaves
        // two in the text.
        QTest::newRow("first qualifying line replaced")
            << QStringList{"select *", "ORDER BY a", "order by b"} << "ORDER BY 2"
            << QStringList{"select *", "ORDER BY 2", "order by b"};
        QTest::newRow("lower case qualifies")
            << QStringList{"select *", "order by a, b"} << "ORDER BY 1 DESC"
            << QStringList{"select *", "ORDER BY 1 DESC"};
        // The match is made at the very start of the line, so the indented line is kept and the
        // new clause is added at the end.
        QTest::newRow("leading blank does not qualify")
            << QStringList{"select *", " ORDER BY a"} << "ORDER BY 1"
            << QStringList{"select *", " ORDER BY a", "ORDER BY 1"};
        // Just the one line is replaced. A sort list that continues on the next line is left
        // behind, here as " x".
        QTest::newRow("bare ORDER BY line qualifies")
            << QStringList{"select *", "ORDER BY", " x"} << "ORDER BY 3"
            << QStringList{"select *", "ORDER BY 3", " x"};
        // Seven characters, one fewer than "ORDER BY", so a prefix comparison must also cope with
        // lines that are too short.
        QTest::newRow("short line does not qualify")
            << QStringList{"ORDER B"} << "ORDER BY 1" << QStringList{"ORDER B", "ORDER BY 1"};
        // The line is emptied, not removed, so the line count and the indexes of the lines after
        // it stay the same.
        QTest::newRow("empty clause empties the line")
            << QStringList{"select *", "ORDER BY a", ""} << "" << QStringList{"select *", "", ""};
        QTest::newRow("no line: appended")
            << QStringList{"select *"} << "ORDER BY 7" << QStringList{"select *", "ORDER BY 7"};
    }
    void sqlTextRules() {
        QFETCH(QStringList, sql);
        QFETCH(QString, clause);
        QFETCH(QStringList, expected);
        // The list is changed in place; sql is the copy that QFETCH made for this run.
        TQuery::ReplaceOrderByLine(sql, clause);
        QCOMPARE(sql, expected);
    }

    void orderByClause() {
        using K = TQuery::TSortKey;
        // No keys give an empty text and not a bare "ORDER BY"; this is what empties the line once
        // the last marker is gone.
        QCOMPARE(TQuery::OrderByClause({}), QString());
        QCOMPARE(TQuery::OrderByClause({K{4, false}}), QString("ORDER BY 4"));
        QCOMPARE(TQuery::OrderByClause({K{4, true}}), QString("ORDER BY 4 DESC"));
        // Keys are written in the order given, not by position. The flag is true for descending,
        // and ascending adds no word.
        QCOMPARE(TQuery::OrderByClause({K{4, true}, K{6, false}, K{1, true}}),
                 QString("ORDER BY 4 DESC, 6, 1 DESC"));
    }

    void selectListNames_data() {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("orders query")
            << kQuery1Sql
            << QStringList{"VNo", "VName", "VPreferred", "PNo", "PDescription", "PCost", "IQty"};
        // Of a qualified name only the last part counts, without its quotes, and DISTINCT is not
        // taken for a column.
        QTest::newRow("distinct, quoted column")
            << QStringList{"SELECT  DISTINCT parts.\"Description\"", "FROM \"parts.db\" parts",
                           "ORDER BY", " parts.\"Description\""}
            << QStringList{"Description"};
        // An expression without a name still takes its place as an empty string; otherwise each
        // later name would be numbered one too low. Commas and the FROM inside parentheses do not
        // end an item or the list, so these two lines give eight entries.
        QTest::newRow("AS, expressions, functions, subquery")
            << QStringList{"select a AS x, b + 1, count(*) n, (select max(q) from t) m,",
                           "  [odd name], `tick`, 'lit' AS \"Lit\", t.c from t"}
            << QStringList{"x", "", "n", "m", "odd name", "tick", "Lit", "c"};
        QTest::newRow("star") << QStringList{"select * from customer "} << QStringList{"*"};
        // The commas in both comments must not split the list, and the text before the SELECT is
        // skipped.
        QTest::newRow("comments and a nested select before")
            << QStringList{"-- list, of, things", "select /* a, b */ k, v from kv"}
            << QStringList{"k", "v"};
        QTest::newRow("no select") << QStringList{"update t set a = 1"} << QStringList{};
    }
    void selectListNames() {
        QFETCH(QStringList, sql);
        QFETCH(QStringList, names);
        QCOMPARE(TQuery::SelectListNames(sql), names);
    }

    void selectListPositions() {
        // Positions count from 1 and ignore case, as the lower-case vpreferred shows. A name that
        // is not in the list gives 0: the grid's VName1 is unknown here because the query calls
        // its column VName.
        for (const auto& [name, pos] : std::vector<std::pair<QString, int>>{{"VNo", 1},
                                                                            {"vpreferred", 3},
                                                                            {"PNo", 4},
                                                                            {"PDescription", 5},
                                                                            {"PCost", 6},
                                                                            {"IQty", 7},
                                                                            {"VName1", 0}})
            QCOMPARE(TQuery::SelectListPosition(kQuery1Sql, name), pos);
    }

    void markerRulesOnBareColumns() {
        // A column list without a grid is enough, because these rules work on the markers alone
        // and only report through the result whether a sort is due.
        TColumnsX columns(nullptr);
        TColumnX* a = columns.Add("A");
        TColumnX* b = columns.Add("B");
        TColumnX* c = columns.Add("C");
        const auto state = [&] {
            QString s;
            // The marker's numeric value picks the sign: 0 is unmarked, 1 ascending, 2 descending.
            // "v1" is thus a descending first key, and "-0" a column outside the sort.
            for (TColumnX* x : {a, b, c})
                s += QString("%1%2 ").arg("-+v"[x->Title.SortMarker]).arg(x->Title.SortIndex);
            return s.trimmed();
        };
        // Ctrl builds up a multi-column sort; nothing is applied meanwhile.
        QVERIFY(!ChangeSortMarkersX(columns, a, true, true));
        QVERIFY(!ChangeSortMarkersX(columns, b, true, true));
        QVERIFY(!ChangeSortMarkersX(columns, c, true, true));
        QCOMPARE(state(), QString("+1 +2 +3"));
        // A second Ctrl-click turns the direction round and keeps the column's place among the
        // keys.
        QVERIFY(!ChangeSortMarkersX(columns, a, true, true));
        QCOMPARE(state(), QString("v1 +2 +3"));
        QVERIFY(!ChangeSortMarkersX(columns, a, true, true));  // leaves: the rest move up
        QCOMPARE(state(), QString("-0 +1 +2"));
        QVERIFY(!ChangeSortMarkersX(columns, a, true, true));  // back as the last key
        QCOMPARE(state(), QString("+3 +1 +2"));
        // Without multi-sort marking Ctrl changes nothing in the rules.
        QVERIFY(ChangeSortMarkersX(columns, c, true, false));
        // The plain rule applies despite Ctrl: a and b lose their markers, and c, which was
        // ascending as key 2, becomes descending as the only key.
        QCOMPARE(state(), QString("-0 -0 v1"));
        // A plain click on the only key just switches its direction and never removes it; true
        // means the sort is to be applied at once.
        QVERIFY(ChangeSortMarkersX(columns, c, false, true));
        QCOMPARE(state(), QString("-0 -0 +1"));
        QCOMPARE(SortMarkedColumnsX(columns), TColumnsXList{c});
    }

    // The results table of the orders grid, row by row, with real clicks on
    // the real query.
    void resultsTableOfTheOrdersGrid() {
        TOrdersGrid g(dm_.get());
        TQuery* q = dm_->Query1;
        // Ties the constant to the module's real text, on which every index and position below
        // depends.
        QCOMPARE(q->SQL, kQuery1Sql);
        QCOMPARE(g.Markers(), QString("PCost asc 1, IQty asc 2"));
        QCOMPARE(g.reopens, 0);  // the start markers apply nothing

        // Holds the expected text. Each step changes only the ORDER BY line, so comparing whole
        // lists also proves that the other lines are untouched.
        QStringList sql = kQuery1Sql;
        g.Click("PNo");
        // PNo is the fourth item of the select list. The plain click also dropped the start
        // markers on PCost and IQty.
        sql[12] = "ORDER BY 4";
        QCOMPARE(g.Markers(), QString("PNo asc 1"));
        QCOMPARE(q->SQL, sql);
        QCOMPARE(g.reopens, 1);
        QVERIFY(InOrder(q, {{"PNo", false}}));

        g.Click("PNo");
        sql[12] = "ORDER BY 4 DESC";
        QCOMPARE(g.Markers(), QString("PNo desc 1"));
        QCOMPARE(q->SQL, sql);
        QVERIFY(InOrder(q, {{"PNo", true}}));

        // PCost comes in as ascending because the first plain click had cleared its start marker.
        g.Click("PCost", Qt::ControlModifier);
        QCOMPARE(g.Markers(), QString("PNo desc 1, PCost asc 2"));
        QVERIFY(g.grid->SortPending());
        QCOMPARE(q->SQL, sql);  // not yet: Ctrl is still down
        QCOMPARE(g.reopens, 2);
        g.ReleaseCtrl();
        sql[12] = "ORDER BY 4 DESC, 6";
        QCOMPARE(q->SQL, sql);
        QCOMPARE(g.reopens, 3);
        QVERIFY(!g.grid->SortPending());
        QVERIFY(InOrder(q, {{"PNo", true}, {"PCost", false}}));

        // PNo is descending, so this Ctrl-click takes it out of the sort and PCost moves up from
        // key 2 to key 1.
        g.Click("PNo", Qt::ControlModifier);
        g.ReleaseCtrl();
        sql[12] = "ORDER BY 6";
        QCOMPARE(g.Markers(), QString("PCost asc 1"));
        QCOMPARE(q->SQL, sql);
        QVERIFY(InOrder(q, {{"PCost", false}}));

        // The first click makes PCost descending, the second removes it. Both fall under one
        // Ctrl-sort, so the query reopens once.
        g.Click("PCost", Qt::ControlModifier);
        g.Click("PCost", Qt::ControlModifier);
        g.ReleaseCtrl();
        sql[12] = "";
        QCOMPARE(g.Markers(), QString());
        QCOMPARE(q->SQL, sql);
        // Two plain clicks and three releases of Ctrl make five.
        QCOMPARE(g.reopens, 5);

        g.Click("IQty");
        sql.append("ORDER BY 7");
        QCOMPARE(g.Markers(), QString("IQty asc 1"));
        QCOMPARE(q->SQL, sql);
        QCOMPARE(q->SQL.size(), 15);
        QVERIFY(InOrder(q, {{"IQty", false}}));
        QVERIFY(TGridTestApp::Instance()->Errors.isEmpty());
    }

    void threeClicks_data() {
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QStringList>("after");
        // Plain clicks alternate between two states; Ctrl-clicks go through three, the last being
        // no marker, and leave the other keys in place.
        QTest::newRow("plain") << false << QStringList{"PNo asc 1", "PNo desc 1", "PNo asc 1"};
        QTest::newRow("ctrl") << true
                              << QStringList{"PCost asc 1, IQty asc 2, PNo asc 3",
                                             "PCost asc 1, IQty asc 2, PNo desc 3",
                                             "PCost asc 1, IQty asc 2"};
    }
    void threeClicks() {
        QFETCH(bool, ctrl);
        QFETCH(QStringList, after);
        TOrdersGrid g(dm_.get());
        for (const QString& markers : after) {
            g.Click("PNo", ctrl ? Qt::ControlModifier : Qt::NoModifier);
            QCOMPARE(g.Markers(), markers);
        }
        // Each plain click reopens the query at once, whereas three Ctrl-clicks reopen nothing
        // until the key is released.
        QCOMPARE(g.reopens, ctrl ? 0 : 3);
        g.ReleaseCtrl();
        QCOMPARE(g.reopens, ctrl ? 1 : 3);
        // With Ctrl, PNo has left again, but the release still applies the remaining start
        // markers: PCost is 6 and IQty is 7.
        QCOMPARE(dm_->Query1->SQL[12], QString(ctrl ? "ORDER BY 6, 7" : "ORDER BY 4"));
    }

    void clicksThatDoNotSort() {
        TOrdersGrid g(dm_.get());
        // The lookup column has no title button.
        g.Click("VName1");
        // The upper title cells of VNo ("Vendor Number", "Vendor of parts").
        const TTitleNodeX* leaf = g.grid->TitleTree().Leaf(0);
        // Both levels above the leaf must exist before the loop below follows them.
        QVERIFY(leaf->Host && leaf->Host->Host);
        for (const TTitleNodeX* upper : {leaf->Host, leaf->Host->Host})
            QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              g.grid->TitleNodeRect(upper).center());
        // Pressed on one title, released on another.
        QTest::mousePress(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          TitleLeafCenter(g.grid, g.Column("PNo")));
        // The button goes up over a data cell, so the press on the title does not become a title
        // click.
        QTest::mouseRelease(g.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                            CellCenter(g.grid, 2, 3));
        QCOMPARE(g.Markers(), QString("PCost asc 1, IQty asc 2"));
        QCOMPARE(g.reopens, 0);
        QCOMPARE(dm_->Query1->SQL, kQuery1Sql);

        // The counter-check: the lowest title cell of the same VNo column does sort, so the clicks
        // above reached the grid and were turned down.
        g.Click("VNo");
        QCOMPARE(g.Markers(), QString("VNo asc 1"));
        QCOMPARE(dm_->Query1->SQL[12], QString("ORDER BY 1"));
    }

    void pendingCtrlSortEnds() {
        TOrdersGrid g(dm_.get());
        // Focus to the grid's own editor keeps it pending; elsewhere applies it.
        g.Click("PNo", Qt::ControlModifier);
        g.grid->SetEditorMode(true);
        QVERIFY(g.grid->InplaceEditor() && g.grid->InplaceEditor()->hasFocus());
        QVERIFY(g.grid->SortPending());
        QCOMPARE(g.reopens, 0);
        // The start markers come first and PNo joins as the third key, which gives 6, 7, 4.
        g.other->setFocus();
        QVERIFY(!g.grid->SortPending());
        QCOMPARE(g.reopens, 1);
        QCOMPARE(dm_->Query1->SQL[12], QString("ORDER BY 6, 7, 4"));

        // A plain title click ends a Ctrl-sort in progress: one sort only.
        g.grid->setFocus();
        g.Click("IQty", Qt::ControlModifier);
        QVERIFY(g.grid->SortPending());
        // The plain click drops all other keys, so the unfinished IQty change is never applied by
        // itself and the count goes up by one, not two.
        g.Click("PDescription");
        QVERIFY(!g.grid->SortPending());
        QCOMPARE(g.reopens, 2);
        // Nothing is pending any more, so neither the key release nor the loss of focus may reopen
        // the query again.
        g.ReleaseCtrl();
        g.other->setFocus();
        QCOMPARE(g.reopens, 2);
        QCOMPARE(dm_->Query1->SQL[12], QString("ORDER BY 5"));
        QCOMPARE(g.Markers(), QString("PDescription asc 1"));
    }

    void sortKeepsFilterAndGoesToFirstRecord() {
        TOrdersGrid g(dm_.get());
        TQuery* q = dm_->Query1;
        q->SetFilter("IQty > 40");
        const int filtered = q->RecordCount();
        // With no records left, the order check and the loops below would pass without testing
        // anything.
        QVERIFY(filtered > 0 && filtered < 1200);
        // Leaves the first record, so that the later check on RecNo shows the sort moved the
        // cursor.
        q->MoveBy(5);
        q->Edit();
        // The value is exact in binary floating point, so the comparison at the end can use plain
        // inequality.
        q->FieldByName("PCost")->SetAsFloat(123456.5);
        q->Post();
        // The start marker is ascending, so one plain click turns it to descending, and IQty drops
        // out.
        g.Click("PCost");  // it starts ascending
        QCOMPARE(q->SQL[12], QString("ORDER BY 6 DESC"));
        QCOMPARE(q->RecordCount(), filtered);
        QCOMPARE(q->RecNo(), 1);
        QVERIFY(InOrder(q, {{"PCost", true}}));
        for (q->First(); !q->Eof(); q->Next())
            QVERIFY(q->FieldByName("IQty")->AsInteger() > 40);
        // The cached edit is gone.
        for (q->First(); !q->Eof(); q->Next())
            QVERIFY(q->FieldByName("PCost")->AsFloat() != 123456.5);
        // Closing and opening again keeps the rewritten order.
        q->Close();
        q->Open();
        QVERIFY(InOrder(q, {{"PCost", true}}));
    }

    void failingReopenLeavesTheQueryClosed() {
        TOrdersGrid g(dm_.get());
        // The query selects from items, so with the table renamed its next open must fail. Exec()
        // returns the error text, empty on success.
        QCOMPARE(db_->Exec("ALTER TABLE items RENAME TO items_gone"), QString());
        g.Click("PNo");
        // The text is rewritten before the query is opened again, and a failing open does not undo
        // it; the markers keep the new sort as well.
        QCOMPARE(dm_->Query1->SQL[12], QString("ORDER BY 4"));
        QVERIFY(!dm_->Query1->Active());
        const QStringList errors = TGridTestApp::Instance()->Errors;
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("items", Qt::CaseInsensitive), qPrintable(errors[0]));
        QCOMPARE(g.Markers(), QString("PNo asc 1"));
        QCOMPARE(db_->Exec("ALTER TABLE items_gone RENAME TO items"), QString());
    }

    void markersOnlyForTablesAndWithTheFeatureOff() {
        // A table has no SQL feature: the markers change, the data does not move.
        QWidget window;
        // Declared after its parent window, the grid is destroyed first and detaches itself. In
        // the reverse order the window would delete a grid that lives on the stack.
        TDBGridX grid(&window);
        grid.SetOptionsX(dgxAutoSortMarking);
        grid.SetDataSource(dm_->dstCustomer);
        grid.Columns().Add("Company")->Title.TitleButton = true;
        int reopens = 0;
        connect(dm_->tCustomer, &TDataSet::AfterOpen, [&] { ++reopens; });
        int changed = 0;
        grid.OnSortMarkingChanged = [&](QObject*) { ++changed; };
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                          TitleLeafCenter(&grid, grid.Columns()[0]));
        QCOMPARE(grid.Columns()[0]->Title.SortMarker, smDownX);
        QCOMPARE(reopens, 0);
        // The marking event is raised once for the click even though no sort follows.
        QCOMPARE(changed, 1);
        QVERIFY(dm_->tCustomer->Active());

        TOrdersGrid g(dm_.get());
        // Switches off only the step from markers to SQL: the title click still marks PNo, but
        // text and data stay.
        g.grid->SortFeature = false;
        g.Click("PNo");
        QCOMPARE(g.Markers(), QString("PNo asc 1"));
        QCOMPARE(dm_->Query1->SQL, kQuery1Sql);
        QCOMPARE(g.reopens, 0);

        // Without automatic sort marking a title click raises the event only.
        g.grid->SortFeature = true;
        // Clears every extended option; the title buttons stay, so the click still reaches the
        // handler while the marker on PNo remains.
        g.grid->SetOptionsX(0);
        int titleClicks = 0;
        g.grid->OnTitleBtnClick = [&](TCustomDBGridX*, int, TColumnX*) { ++titleClicks; };
        g.Click("IQty");
        QCOMPARE(titleClicks, 1);
        QCOMPARE(g.Markers(), QString("PNo asc 1"));
    }

    void titleEventComesFirst() {
        TOrdersGrid g(dm_.get());
        QString seen;
        // Reads the markers from inside the handler, which shows whether it runs before or after
        // they change.
        g.grid->OnTitleBtnClick = [&](TCustomDBGridX*, int col, TColumnX* column) {
            seen = QString("%1 %2 %3").arg(col).arg(column->FieldName()).arg(g.Markers());
        };
        g.Click("PNo");
        // Column indexes count from 0, so PNo is 2 after VNo and VName1. The markers are still the
        // start ones, so a handler sees the sort as it was before the click.
        QCOMPARE(seen, QString("2 PNo PCost asc 1, IQty asc 2"));
    }
};

VELMAR_GRID_TEST_MAIN(TestGridSorting)
#include "test_grid_sorting.moc"
