// The lookup combo box over a real SQLite list: its value, the special row,
// Alt+Del, the drop-down list's size and picking from it.
#include <sqlite3.h>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"

// Drives a TDBLookupComboboxX over four vendors kept in a temporary SQLite file. The file is
// written once and registered under an alias; query, data source and combo are then built anew for
// each test, each pointing at the one before, and are taken down in the opposite order. The tests
// share a counter raised by the combo's change event, so they can check how often the value really
// changed. Expected row numbers rest on the special row at index 0, followed by the vendors in
// name order: Cacor, O'Brien Supply, Ocean Paradise and the long name.
class TestLookupCombo : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<TQuery> list;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TDBLookupComboboxX> combo;
    // Raised by the handler that init attaches; a test reads it as the number of value changes
    // since its start.
    int changes = 0;

    // Used both for the inserted vendor and for the width measurement, so the two texts cannot
    // drift apart.
    static const char* LongName() { return "Vendor with a remarkably long name for a list entry"; }

  private slots:
    void initTestCase() {
        const QString file = dir.filePath("list.db");
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // FLOAT gives the key column REAL affinity, so 2014 is stored as 2014.0; the tests
        // therefore compare picked keys as doubles. Order 3 has a null vendor for BoundToAField.
        const QString sql =
            QString(
                "CREATE TABLE vendors (VendorNo FLOAT PRIMARY KEY, VendorName "
                "VARCHAR(60));"
                "INSERT INTO vendors VALUES (2014, 'Cacor'), (3511, 'Ocean Paradise'),"
                " (5641, '%1'), (7382, 'O''Brien Supply');"
                "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, VendorNo FLOAT);"
                "INSERT INTO orders VALUES (1, 2014), (2, 7382), (3, NULL);")
                .arg(LongName());
        QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the alias is registered, so the datasets open a finished file.
        sqlite3_close(db);
        TAliasRegistry::SetAliasPath("DEMODATA", file);
    }

    void init() {
        list = std::make_unique<TQuery>();
        // The sort order fixes the row numbers that the picking tests click on.
        list->SQL = QStringList{"select * from vendors", "order by VendorName"};
        list->Open();
        source = std::make_unique<TDataSource>(nullptr, list.get());
        combo = std::make_unique<TDBLookupComboboxX>();
        combo->setGeometry(100, 100, 140, 19);
        combo->SetListSource(source.get());
        combo->SetKeyField("VendorNo");
        combo->SetListField("VendorName");
        combo->DropDownRows = 50;
        combo->DropDownSizable = true;
        // With -1 the width test expects the list to fit its widest entry, but never to be
        // narrower than the box.
        combo->DropDownWidth = -1;
        // Adds a row with a null key in front, so four vendors make five rows.
        combo->DropDownSpecRow.Visible = true;
        combo->DropDownSpecRow.CellsText = "<All>";
        changes = 0;
        combo->OnKeyValueChanged = [this](QObject* sender) {
            // A failed QCOMPARE returns from this lambda only, so the change would then not be
            // counted.
            QCOMPARE(sender, combo.get());
            ++changes;
        };
        combo->show();
        QVERIFY(QTest::qWaitForWindowExposed(combo.get()));
    }

    void cleanup() {
        // The combo goes first, then the source, then the query, so none of them is left pointing
        // at a destroyed object.
        combo.reset();
        source.reset();
        list.reset();
    }

    void cleanupTestCase() { TAliasRegistry::CloseAll(); }

    void EmptyValueShowsTheSpecialRow() {
        QVERIFY(combo->KeyValue().isNull());
        QCOMPARE(combo->Text(), QString("<All>"));
        QCOMPARE(combo->ListRowCount(), 5);
        QCOMPARE(combo->ListRowText(0), QString("<All>"));
        QCOMPARE(combo->ListRowText(1), QString("Cacor"));  // list in name order
        // The special row's key is null just like the empty value, which is how the two match.
        QVERIFY(combo->ListRowKey(0).isNull());
    }

    void ValueChangesRaiseTheEventOnce() {
        combo->SetKeyValue(3511.0);
        QCOMPARE(combo->Text(), QString("Ocean Paradise"));
        QCOMPARE(changes, 1);
        combo->SetKeyValue(3511);  // the same key as an integer
        QCOMPARE(changes, 1);
        combo->SetKeyValue(2014);
        QCOMPARE(combo->Text(), QString("Cacor"));
        QCOMPARE(changes, 2);
        combo->SetKeyValue(1234);  // no such vendor: the box shows nothing
        // The special row's text stands for a null value only, not for an unknown key.
        QCOMPARE(combo->Text(), QString());
        // The counted changes are 3511, 2014 and 1234; an unknown key counts as well.
        QCOMPARE(changes, 3);
        // The list dataset's cursor is not moved by looking keys up.
        QCOMPARE(list->RecNo(), 1);
    }

    void AltDelEmptiesTheValue() {
        combo->SetKeyValue(7382);
        combo->setFocus();
        QTest::keyClick(combo.get(), Qt::Key_Delete);  // Del alone does nothing
        QCOMPARE(combo->KeyValue().toDouble(), 7382.0);
        QTest::keyClick(combo.get(), Qt::Key_Delete, Qt::AltModifier);
        QVERIFY(combo->KeyValue().isNull());
        QCOMPARE(combo->Text(), QString("<All>"));
        // One change for setting 7382 and one for emptying it.
        QCOMPARE(changes, 2);
    }

    void DropDownIsAsWideAsItsWidestEntry() {
        combo->DropDown();
        QVERIFY(combo->ListVisible());
        TLookupDropDownX* dd = combo->DropDownList();
        const int widest = QFontMetrics(combo->font()).horizontalAdvance(LongName());
        QVERIFY2(dd->width() > widest, qPrintable(QString::number(dd->width())));
        QVERIFY(dd->Grip()->isVisibleTo(dd));
        // Five rows, fewer than the 50 allowed: every row fits without
        // scrolling, and the list is no taller than its rows.
        QTreeView* view = dd->View();
        QVERIFY(!view->verticalScrollBar()->isVisible());
        // Index 4 is the last of the five rows. bottom() is the row's last pixel line, so adding 1
        // gives the height of all rows; up to 3 spare pixels are accepted below.
        const int rowsHeight = view->visualRect(view->model()->index(4, 0)).bottom() + 1;
        QVERIFY2(
            view->viewport()->height() >= rowsHeight && view->viewport()->height() < rowsHeight + 4,
            qPrintable(QString("%1 %2").arg(view->viewport()->height()).arg(rowsHeight)));
        combo->CloseUp(false);

        // A list narrower than the box is widened to the box.
        combo->resize(600, 19);
        combo->DropDown();
        QCOMPARE(combo->DropDownList()->width(), 600);
        combo->CloseUp(false);
        // Opening the list and closing it with false must not touch the value.
        QCOMPARE(changes, 0);
    }

    void DropDownStaysOnTheScreen() {
        const QRect screen = combo->screen()->availableGeometry();
        // The box is 19 pixels high and starts 30 above the screen's bottom, which leaves about 12
        // pixels below it, too few for two rows.
        combo->DropDownRows = 2;
        // Near the bottom: the list opens above the box.
        combo->move(combo->x(), screen.bottom() - 30);
        combo->DropDown();
        // This local rectangle hides the query member of the same name.
        QRect list = combo->DropDownList()->geometry();
        // The line just under the list is the box's top line: no gap and no overlap.
        QCOMPARE(list.bottom() + 1, combo->mapToGlobal(QPoint(0, 0)).y());
        combo->CloseUp(false);
        // Near the top with a long list: it is cut to the room below and scrolls.
        combo->DropDownRows = 50;
        combo->move(combo->x(), screen.top() + 5);
        combo->setFixedHeight(screen.height() - 60);  // leaves about 50 pixels below
        combo->DropDown();
        list = combo->DropDownList()->geometry();
        QVERIFY(list.bottom() <= screen.bottom());
        QCOMPARE(list.top(), combo->mapToGlobal(QPoint(0, combo->height())).y());
        combo->CloseUp(false);
    }

    void PickingFromTheList() {
        combo->DropDown();
        TLookupDropDownX* dd = combo->DropDownList();
        QCOMPARE(dd->CurrentRow(), 0);  // the special row is current while empty
        QTreeView* view = dd->View();
        const QRect row = view->visualRect(view->model()->index(4, 0));  // the long name
        // visualRect gives viewport coordinates, so the click must go to the viewport and not to
        // the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(!combo->ListVisible());
        QCOMPARE(combo->KeyValue().toDouble(), 5641.0);
        QCOMPARE(changes, 1);

        // Escape leaves the value alone; Enter takes the highlighted row.
        combo->DropDown();
        // Reopening makes the row of the current value current again. The view pointer from the
        // first opening is still in use, so the drop-down must keep its view between openings.
        QCOMPARE(combo->DropDownList()->CurrentRow(), 4);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(combo->KeyValue().toDouble(), 5641.0);
        combo->DropDown();
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(combo->KeyValue().isNull());  // the special row's value is empty
        // The click and Enter count as changes, Escape does not.
        QCOMPARE(changes, 2);
    }

    void ArrowKeysStepThroughTheClosedList() {
        combo->setFocus();
        // The empty value stands on the special row, so the first step down lands on row 1.
        QTest::keyClick(combo.get(), Qt::Key_Down);
        QCOMPARE(combo->Text(), QString("Cacor"));
        // Down to O'Brien Supply and back up.
        QTest::keyClick(combo.get(), Qt::Key_Down);
        QTest::keyClick(combo.get(), Qt::Key_Up);
        QCOMPARE(combo->Text(), QString("Cacor"));
        QTest::keyClick(combo.get(), Qt::Key_Down, Qt::AltModifier);
        QVERIFY(combo->ListVisible());
        combo->CloseUp(false);
    }

    void BoundToAField() {
        TTable orders;
        orders.TableName = "orders";
        orders.Open();
        TDataSource ordersSource(nullptr, &orders);
        combo->SetDataSource(&ordersSource);
        combo->SetDataField("VendorNo");
        QCOMPARE(combo->Text(), QString("Cacor"));
        orders.Next();
        QCOMPARE(combo->Text(), QString("O'Brien Supply"));
        orders.Next();
        QCOMPARE(combo->Text(), QString("<All>"));  // a null field: the empty value

        // A choice writes the field of the current record.
        orders.First();
        combo->DropDown();
        QTreeView* view = combo->DropDownList()->View();
        // Row 3 is Ocean Paradise, key 3511.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(3, 0)).center());
        // The pick itself puts the dataset into edit state; the record is not posted until Post
        // below.
        QCOMPARE(orders.State(), dsEdit);
        QCOMPARE(orders.FieldByName("VendorNo")->AsFloat(), 3511.0);
        QCOMPARE(combo->Text(), QString("Ocean Paradise"));
        orders.Post();
        // Leaving the record and coming back makes the combo read the posted value from the field
        // again.
        orders.Next();
        orders.Prior();
        QCOMPARE(combo->Text(), QString("Ocean Paradise"));
        // The combo outlives this function's local source and table, so it must let go of them
        // first.
        combo->SetDataSource(nullptr);
    }

    void ListChangesRefreshTheText() {
        combo->SetKeyValue(2014);
        list->Close();
        // Without an open list the key cannot be turned into text, but the key is kept: reopening
        // brings Cacor back with no new SetKeyValue.
        QCOMPARE(combo->Text(), QString());
        list->Open();
        QCOMPARE(combo->Text(), QString("Cacor"));
    }
};

// Creates the application and runs the private slots. The moc output is included after it because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLookupCombo)
#include "test_lookupcombo.moc"
