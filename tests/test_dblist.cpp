// The customer lists page of the real main window over a fresh copy of the
// sample database: customers dragged with the mouse from one list into the
// other and back, refused drags, and a drop the target refuses half-way.
#include <sqlite3.h>
#include <QCheckBox>
#include <QTabWidget>
#include <QTest>

#include "data/DM1.h"
#include "platform/db/TQuery.h"
#include "platform/ui/TApplicationX.h"
#include "tests/GridTestApp.h"
#include "tests/MainWindowFixture.h"

namespace {

QStringList Companies(TDataSet* ds) {
    QStringList out;
    for (int row = 0; row < ds->RecordCount(); ++row) {
        TDataSet::TRowScope scope(ds, row);
        out << ds->FieldByName("Company")->AsString();
    }
    return out;
}

int CustomersOnDisk(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from customer", -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// A point of `to`'s viewport in `from`'s viewport coordinates.
QPoint Map(TDBGridX* from, TDBGridX* to, const QPoint& p) {
    return from->viewport()->mapFromGlobal(to->viewport()->mapToGlobal(p));
}

// Presses on `from`'s row, moves in steps over `to` and releases there.
void Drag(TDBGridX* from, int row, TDBGridX* to) {
    const QPoint start = CellCenter(from, 0, row);
    QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    const QPoint end = Map(from, to, QPoint(60, to->viewport()->height() / 2));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(from->viewport(), start + (end - start) * step / 10);
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, Qt::NoModifier, end);
}

void CtrlClickRows(TDBGridX* grid, std::initializer_list<int> rows) {
    for (int r : rows)
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          IndicatorCenter(grid, r));
}

}  // namespace

class TestDBList : public QObject, TMainWindowFixture {
    Q_OBJECT
    QStringList boxes;
    TDBGridX *upper = nullptr, *lower = nullptr;
    TDataSet *upperData = nullptr, *lowerData = nullptr;

  private slots:
    void init() {
        Start();
        ShowPage(form->TabSheet5);
        QTest::mouseClick(form->cbDragNDrop, Qt::LeftButton, {}, QPoint(4, 8));
        QCoreApplication::processEvents();
        upper = form->dbgList;
        lower = form->dbgList1;
        upperData = upper->DataSet();
        lowerData = lower->DataSet();
        QVERIFY(lower->isVisible());
        boxes.clear();
        TApplicationX::ErrorBoxHook = [this](const QString& m) { boxes << m; };
    }

    void cleanup() {
        TApplicationX::ErrorBoxHook = nullptr;
        Stop();
    }

    void CustomersMoveDownAndBack() {
        const QStringList all = Companies(upperData);
        const int onDisk = CustomersOnDisk(db->Path());
        QVERIFY(all.size() > 10);
        CtrlClickRows(upper, {6, 1, 3});
        const QStringList picked{all[1], all[3], all[6]};
        Drag(upper, 3, lower);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(Companies(lowerData), picked);  // in the upper list's order
        QStringList rest = all;
        for (const QString& c : picked)
            rest.removeOne(c);
        QCOMPARE(Companies(upperData), rest);
        QCOMPARE(upper->Selection().SelectionType(), gstNon);

        // A second drop keeps the lower list's current record current.
        lowerData->First();
        lowerData->Next();
        const QString current = lowerData->FieldByName("Company")->AsString();
        CtrlClickRows(upper, {0});
        Drag(upper, 0, lower);
        QCOMPARE(lowerData->RecordCount(), 4);
        QCOMPARE(lowerData->FieldByName("Company")->AsString(), current);

        // Everything in the lower list (Ctrl+A) goes back up; none is left below.
        lower->setFocus();
        QTest::keyClick(lower, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(lower->Selection().SelectionType(), gstAll);
        Drag(lower, 1, upper);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(lowerData->RecordCount(), 0);
        QCOMPARE(lower->Selection().SelectionType(), gstNon);
        QStringList back = Companies(upperData);
        back.sort();
        QStringList expected = all;
        expected.sort();
        QCOMPARE(back, expected);
        QVERIFY(!upperData->ControlsDisabled() && !lowerData->ControlsDisabled());
        // The lists live in their caches: the database keeps every customer.
        QCOMPARE(CustomersOnDisk(db->Path()), onDisk);
    }

    void RefusedDragsMoveNothing() {
        const int count = upperData->RecordCount();
        CtrlClickRows(upper, {2, 4});
        Drag(upper, 2, upper);  // onto itself
        QCOMPARE(upperData->RecordCount(), count);
        QCOMPARE(lowerData->RecordCount(), 0);
        QCOMPARE(upper->Selection().Rows().Count(), 2);
        // Without multiselect there is no row selection to drag.
        QTest::mouseClick(form->cbMultiselect, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(!(upper->Options() & dgMultiSelect));
        QTest::mouseClick(upper->viewport(), Qt::LeftButton, {}, CellCenter(upper, 0, 5));
        Drag(upper, 5, lower);
        QCOMPARE(lowerData->RecordCount(), 0);
        QCOMPARE(upperData->RecordCount(), count);
        // Unticking Drag&Drop hides the lower list and stops dragging.
        QTest::mouseClick(form->cbDragNDrop, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(!lower->isVisible());
        QCOMPARE(upper->DragMode, dmManual);
    }

    // The lower list refuses the second of three records: the first is
    // moved, the refused one and the third stay above and stay selected;
    // no record is in both lists, none is lost, and the user sees why.
    void ADropRefusedHalfWay() {
        const QStringList all = Companies(upperData);
        CtrlClickRows(upper, {0, 1, 2});
        QVector<qint64> numbers;
        for (int row = 0; row < 3; ++row) {
            TDataSet::TRowScope scope(upperData, row);
            numbers << upperData->FieldByName("CustNo")->AsLargeInt();
        }
        QVERIFY(numbers[0] < numbers[1] && numbers[1] < numbers[2]);
        TField* custNo = lowerData->FieldByName("CustNo");
        custNo->MinValue = 1;
        custNo->MaxValue = double(numbers[0]);  // the lower list takes only the first
        Drag(upper, 1, lower);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QString::number(numbers[1])), qPrintable(boxes[0]));
        QCOMPARE(Companies(lowerData), QStringList{all[0]});
        QCOMPARE(Companies(upperData), all.mid(1));
        QCOMPARE(upper->Selection().SelectionType(), gstRecordBookmarks);
        QCOMPARE(upper->Selection().Rows().Count(), 2);
        QVERIFY(!lowerData->Modified());  // no half-made record left behind
        QVERIFY(!upperData->ControlsDisabled() && !lowerData->ControlsDisabled());

        // Moving everything back, the upper list refuses the record: it stays below.
        upperData->FieldByName("CustNo")->MinValue = double(numbers[0]) + 1;
        upperData->FieldByName("CustNo")->MaxValue = 1e9;
        lower->setFocus();
        QTest::keyClick(lower, Qt::Key_A, Qt::ControlModifier);
        Drag(lower, 0, upper);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(Companies(lowerData), QStringList{all[0]});
        QCOMPARE(Companies(upperData), all.mid(1));
    }
};

VELMAR_MAIN_WINDOW_TEST_MAIN(TApplicationX, TestDBList)
#include "test_dblist.moc"
