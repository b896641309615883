// Dragging selected records from one grid to another inside the program:
// the drag starts on a selected row, the grid under the cursor is asked
// through OnDragOver and told through OnDragDrop.
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "platform/db/TQuery.h"
#include "platform/grid/TDBGridX.h"
#include "tests/GridTestApp.h"
#include "tests/TestDb.h"

namespace {

// One record per handler call, in call order. A drop event has no drag state of its own, so its
// entry carries dsDragMove, and Summary() prints the state for "over" entries only.
struct TCall {
    QString what;  // "over" or "drop"
    QObject* sender;
    QObject* source;
    QPoint pos;
    TDragState state;
};

// Two customer lists, one above the other, as on the customer lists page.
struct TTwoLists {
    QWidget window;
    TQuery upperQuery, lowerQuery;
    TDataSource upperSource{nullptr, &upperQuery}, lowerSource{nullptr, &lowerQuery};
    // The grids are children of window through their Qt parent, which deletes them; these pointers
    // do not own anything.
    TDBGridX* upper;
    TDBGridX* lower;
    std::vector<TCall> calls;

    TTwoLists() {
        upperQuery.SQL = QStringList{"select CustNo, Company from customer order by CustNo"};
        // The false condition gives an empty result with the same two columns in the same order as
        // the upper query, so a record can be copied field by field by index.
        lowerQuery.SQL = QStringList{"select CustNo, Company from customer where 1=2"};
        for (TQuery* q : {&upperQuery, &lowerQuery}) {
            q->CachedUpdates = true;
            q->Open();
        }
        auto* layout = new QVBoxLayout(&window);
        upper = new TDBGridX(&window);
        lower = new TDBGridX(&window);
        layout->addWidget(upper);
        layout->addWidget(lower);
        for (TDBGridX* g : {upper, lower}) {
            g->SetOptions(dgTitles | dgIndicator | dgRowSelect | dgMultiSelect);
            // The handlers capture this and write to calls, so the fixture has to stay in place
            // while its grids can still send events.
            g->OnDragOver = [this](QObject* sender, QObject* source, int x, int y, TDragState state,
                                   bool& accept) {
                calls.push_back({"over", sender, source, QPoint(x, y), state});
                // Each list takes only the other one.
                accept = source != sender && (source == upper || source == lower);
            };
            g->OnDragDrop = [this](QObject* sender, QObject* source, int x, int y) {
                calls.push_back({"drop", sender, source, QPoint(x, y), dsDragMove});
            };
        }
        upper->SetDataSource(&upperSource);
        lower->SetDataSource(&lowerSource);
        // Only the upper list is switched to automatic dragging here, so the tests drag from
        // upper.
        upper->DragMode = dmAutomatic;
        window.resize(600, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        upper->setFocus();
    }

    // A point of `to`'s viewport in `from`'s viewport coordinates.
    static QPoint Map(TDBGridX* from, TDBGridX* to, const QPoint& p) {
        return from->viewport()->mapFromGlobal(to->viewport()->mapToGlobal(p));
    }

    // Presses on `from`'s row, moves in steps to a point of `to` and releases.
    void Drag(TDBGridX* from, int row, TDBGridX* to, const QPoint& target) {
        // Every mouse event goes to the source's viewport, even when the point lies over the other
        // grid, just as a widget keeps the mouse while a button is held. That is why the end point
        // is mapped into the source's coordinates, where it may fall outside its rectangle.
        const QPoint start = CellCenter(from, 1, row);
        QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        const QPoint end = Map(from, to, target);
        // Moving in tenths makes the path cross the source before it reaches the target. With a
        // distance of (0, 200) the moves land 20, 40 and so on up to 200 pixels below the start.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(from->viewport(), start + (end - start) * step / 10);
        // One more move inside the target, so that it gets a move after its enter even if only the
        // last step reached it. The release uses the same point, so a drop is reported at target +
        // (3, 3).
        QTest::mouseMove(from->viewport(), end + QPoint(3, 3));
        QTest::mouseRelease(from->viewport(), Qt::LeftButton, Qt::NoModifier, end + QPoint(3, 3));
    }

    QString Summary() const {
        QStringList parts;
        for (const TCall& c : calls) {
            QString s = c.what;
            // The state is used as an index, so this list must follow the numeric order of
            // TDragState: 0 enter, 1 leave, 2 move.
            if (c.what == "over")
                s += QStringList{" enter", " leave", " move"}[c.state];
            s += c.sender == upper ? " upper" : c.sender == lower ? " lower" : " ?";
            parts << s;
        }
        // Drops all later repeats, not just adjacent ones, so the text shows the order of first
        // occurrences and does not depend on how many moves were sent. A second entry into the
        // same grid would not show.
        parts.removeDuplicates();
        return parts.join(", ");
    }
};

}  // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end. QtTest runs each private slot as a
// test, with init() before and cleanup() after it, so each starts with a new database.
class TestGridDragDrop : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDb> db_;

  private slots:
    void init() { db_ = std::make_unique<TTestDb>(); }
    void cleanup() { db_.reset(); }

    void acceptedDragDropsOnTheTarget() {
        TTwoLists l;
        // The rows are added out of order, and row 2, where the drag starts, is among them.
        for (int r : {4, 1, 2})
            l.upper->Selection().Rows().Add(l.upperQuery.BookmarkAt(r));
        const QPoint target(40, 30);
        l.Drag(l.upper, 2, l.lower, target);
        QVERIFY(!l.upper->Dragging());
        QCOMPARE(l.Summary(),
                 QString("over enter upper, over move upper, over leave upper, over enter lower, "
                         "over move lower, drop lower"));
        for (const TCall& c : l.calls)
            QCOMPARE(c.source, static_cast<QObject*>(l.upper));
        const TCall& drop = l.calls.back();
        QCOMPARE(drop.sender, static_cast<QObject*>(l.lower));
        QCOMPARE(drop.pos, target + QPoint(3, 3));  // in the target's own coordinates
        // The press on a selected row kept the selection.
        QCOMPARE(l.upper->Selection().Rows().Count(), 3);
    }

    void refusedDragDropsNothing() {
        TTwoLists l;
        l.upper->Selection().Rows().Add(l.upperQuery.BookmarkAt(3));
        // Onto itself: asked, refused, no drop.
        l.Drag(l.upper, 3, l.upper, CellCenter(l.upper, 0, 10));
        // Without this check the loop below would also pass if no drag had started.
        QVERIFY(!l.calls.empty());
        for (const TCall& c : l.calls)
            QVERIFY(c.what == "over" && c.sender == l.upper);
        // Onto a grid without OnDragOver: refused without asking.
        l.calls.clear();
        l.lower->OnDragOver = nullptr;
        // The path still begins over upper, so its "over" calls are allowed; a call from lower
        // would fail the loop.
        l.Drag(l.upper, 3, l.lower, QPoint(40, 30));
        for (const TCall& c : l.calls)
            QVERIFY(c.what == "over" && c.sender == l.upper);
        QCOMPARE(l.upper->Selection().Rows().Count(), 1);
    }

    void noDragWithoutASelectedRowOrInManualMode() {
        TTwoLists l;
        l.upper->Selection().Rows().Add(l.upperQuery.BookmarkAt(3));
        l.Drag(l.upper, 6, l.lower, QPoint(40, 30));  // row 6 is not selected
        // The path crosses upper first, and its handler records even refused calls, so an empty
        // list means that no drag began at all.
        QVERIFY(l.calls.empty());
        l.upper->DragMode = dmManual;
        l.Drag(l.upper, 3, l.lower, QPoint(40, 30));
        QVERIFY(l.calls.empty());
        // Everything selected: any row starts the drag.
        l.upper->DragMode = dmAutomatic;
        l.upper->Selection().SelectAll();
        l.Drag(l.upper, 8, l.lower, QPoint(40, 30));
        QVERIFY(!l.calls.empty());
        QCOMPARE(l.calls.back().what, QString("drop"));
    }

    void escapeCancelsADrag() {
        TTwoLists l;
        l.upper->Selection().Rows().Add(l.upperQuery.BookmarkAt(2));
        const QPoint start = CellCenter(l.upper, 1, 2);
        // Drag() always releases the button, so the steps are sent by hand to press Escape in the
        // middle of the drag.
        QTest::mousePress(l.upper->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        const QPoint over = TTwoLists::Map(l.upper, l.lower, QPoint(40, 30));
        QTest::mouseMove(l.upper->viewport(), start + QPoint(0, 10));
        QTest::mouseMove(l.upper->viewport(), over);
        QVERIFY(l.upper->Dragging());
        QTest::keyClick(l.upper, Qt::Key_Escape);
        QVERIFY(!l.upper->Dragging());
        // Cancelling tells the grid under the cursor that the drag has left it, and that is the
        // last call.
        QCOMPARE(l.calls.back().state, dsDragLeave);
        QCOMPARE(l.calls.back().sender, static_cast<QObject*>(l.lower));
        // The release lands where lower would accept a drop, which shows that the cancelled drag
        // stays cancelled.
        QTest::mouseRelease(l.upper->viewport(), Qt::LeftButton, Qt::NoModifier, over);
        for (const TCall& c : l.calls)
            QVERIFY(c.what == "over");
    }

    void dropMovesTheSelectedRecords() {
        // What the customer lists page does with a drop, on the platform's
        // selection: copy the listed records, then delete them from the source.
        TTwoLists l;
        // Replaces the recording handler, so this test checks the data instead of calls.
        // OnDragOver stays as it was and still accepts the drag.
        l.lower->OnDragDrop = [&](QObject*, QObject* source, int, int) {
            auto* s = static_cast<TDBGridX*>(source);
            TDataSet* from = s->DataSet();
            for (TBookmark b : s->Selection().Rows().Bookmarks()) {
                from->GotoBookmark(b);
                l.lowerQuery.Append();
                for (int i = 0; i < l.lowerQuery.FieldCount(); ++i)
                    l.lowerQuery.Fields(i)->SetAsVariant(from->Fields(i)->AsVariant());
                l.lowerQuery.Post();
            }
            // Deleting waits until the loop has copied every record, as the bookmarks must still
            // lead to existing rows while it runs.
            s->Selection().Rows().DeleteFromDataSet();
        };
        QStringList picked;
        for (int r : {9, 0, 5}) {
            QTest::mouseClick(l.upper->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              IndicatorCenter(l.upper, r));
        }
        // The names are read before the drag, because these rows are gone from upper afterwards.
        // Clicks went 9, 0, 5; the expected order is 0, 5, 9.
        for (int r : {0, 5, 9}) {
            TDataSet::TRowScope scope(&l.upperQuery, r);
            picked << l.upperQuery.FieldByName("Company")->AsString();
        }
        const int before = l.upperQuery.RecordCount();
        l.Drag(l.upper, 5, l.lower, QPoint(40, 30));
        QCOMPARE(l.lowerQuery.RecordCount(), 3);
        QCOMPARE(l.upperQuery.RecordCount(), before - 3);
        QStringList moved;
        for (l.lowerQuery.First(); !l.lowerQuery.Eof(); l.lowerQuery.Next())
            moved << l.lowerQuery.FieldByName("Company")->AsString();
        QCOMPARE(moved, picked);  // in dataset order, not click order
        // Deleting the selected records also leaves the grid with no selection.
        QCOMPARE(l.upper->Selection().SelectionType(), gstNon);
    }
};

VELMAR_GRID_TEST_MAIN(TestGridDragDrop)
#include "test_grid_dragdrop.moc"
