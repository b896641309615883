// The vendor picker: where it opens, accepting, cancelling, closing when a
// click goes elsewhere, its width following its columns, and the Grid2
// page's edit button writing the picked vendor into the orders query.
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "data/DM1.h"
#include "platform/grid/TDBGridX.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

// Each test gets its own database, picker and host window from init. PickVendor does not return
// until the picker closes, so a test first arms WhenShown and then makes the blocking call; the
// armed action runs inside that call. Locals captured by reference therefore outlive the action.
class TestVendorPicker : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestDb> db;
    std::unique_ptr<TForm2> picker;
    std::unique_ptr<QWidget> host;  // a window with the control the picker opens under
    // Owned by host as its child, so it goes when cleanup resets host.
    QWidget* control = nullptr;

    // Runs `action` once the picker is up and active, from inside its
    // wait. An action that leaves the picker up fails the test and hides it,
    // so that the wait ends.
    bool leftOpen = false;
    // Has to be called before the blocking call, since nothing after that call runs while the
    // picker is up. A failed QCOMPARE in the action returns from the action only; the picker is
    // then still visible, which sets leftOpen for the test body to check.
    void WhenShown(std::function<void()> action) {
        leftOpen = false;
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [this, timer, action] {
            // Active as well as visible: an action that takes the activation away needs a picker
            // that already has it.
            if (!picker->isVisible() || !picker->isActiveWindow())
                return;
            // Stopped before the action, which may process events and would otherwise let the next
            // tick run it a second time. The timer is deleted later because this code runs inside
            // its own timeout signal.
            timer->stop();
            timer->deleteLater();
            action();
            if (picker->isVisible()) {
                leftOpen = true;
                picker->hide();
            }
        });
        timer->start();
    }

  private slots:
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        db = std::make_unique<TTestDb>();
        picker = std::make_unique<TForm2>();
        Form2 = picker.get();
        host = std::make_unique<QWidget>();
        host->setGeometry(50, 50, 300, 200);
        control = new QWidget(host.get());
        control->setGeometry(20, 30, 100, 18);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void cleanup() {
        // The windows go before the database that the picker's table reads.
        host.reset();
        picker.reset();
        db.reset();
    }

    void Bounds_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("bounds");
        const QRect screen(0, 0, 1024, 768);
        const QSize picker(323, 227);
        // The picker opens one pixel under the control: 100 + 20 + 1 = 121.
        QTest::newRow("below") << screen << QPoint(100, 100) << 20 << picker
                               << QRect(100, 121, 323, 227);
        // Moved left until it fits: 1024 - 323 = 701.
        QTest::newRow("right edge")
            << screen << QPoint(900, 100) << 20 << picker << QRect(701, 121, 323, 227);
        // Below, 721 + 227 would pass 768, so the picker ends where the control starts: 700 - 227
        // = 473.
        QTest::newRow("more room above")
            << screen << QPoint(100, 700) << 20 << picker << QRect(100, 473, 323, 227);
        // Neither side holds 227. Below there are 300 - 121 = 179 pixels and above only 100, so it
        // stays below with its height cut to 179.
        QTest::newRow("more room below, cut")
            << QRect(0, 0, 1024, 300) << QPoint(0, 100) << 20 << picker << QRect(0, 121, 323, 179);
        // Below leaves 400 - 221 = 179 and above 200, so it goes above, cut from 300 to 200.
        QTest::newRow("above, cut at top") << QRect(0, 0, 1024, 400) << QPoint(0, 200) << 20
                                           << QSize(323, 300) << QRect(0, 0, 323, 200);
        // An area narrower than the picker cuts the width to 200 and puts the left edge on the
        // area's own, 10.
        QTest::newRow("narrow work area") << QRect(10, 0, 200, 768) << QPoint(50, 100) << 20
                                          << picker << QRect(10, 121, 200, 227);
        QTest::newRow("left of the area") << QRect(100, 0, 900, 768) << QPoint(40, 100) << 20
                                          << picker << QRect(100, 121, 323, 227);
    }

    void Bounds() {
        QFETCH(QRect, area);
        QFETCH(QPoint, corner);
        QFETCH(int, height);
        QFETCH(QSize, size);
        QFETCH(QRect, bounds);
        QCOMPARE(PickerBounds(area, corner, height, size), bounds);
    }

    // The given number comes from record 3, the action steps to record 4, and record 4 is what
    // must come back through number and name.
    void AcceptReturnsTheCurrentVendor() {
        TTable* t = picker->Table1;
        t->First();
        t->Next();
        t->Next();
        QString number = t->FieldByName("VendorNo")->AsString();
        // Back to the first record, so that the picker has to find the given vendor itself for the
        // check in the action to hold.
        t->First();
        QString name = "unchanged";
        WhenShown([&] {
            // The pick opened on the given vendor, under the control.
            QCOMPARE(t->FieldByName("VendorNo")->AsString(), number);
            QCOMPARE(picker->pos(), control->mapToGlobal(QPoint(0, control->height() + 1)));
            t->Next();
            QTest::mouseClick(picker->SpeedButton1, Qt::LeftButton);
        });
        QVERIFY(picker->PickVendor(control, number, name));
        QVERIFY(!leftOpen);
        QCOMPARE(number, t->FieldByName("VendorNo")->AsString());
        QCOMPARE(name, t->FieldByName("VendorName")->AsString());
        QCOMPARE(t->RecNo(), 4);
    }

    void CancelAndClickOutsideWriteNothing() {
        // Neither text is meant to match a vendor, so anything written into them on a cancelled
        // pick shows up in the comparisons.
        QString number = "no such vendor", name = "unchanged";
        WhenShown([&] { QTest::mouseClick(picker->SpeedButton2, Qt::LeftButton); });
        QVERIFY(!picker->PickVendor(control, number, name));
        QCOMPARE(number, QString("no such vendor"));
        QCOMPARE(name, QString("unchanged"));

        // Esc in the vendor list closes it as the cross does.
        WhenShown([&] { QTest::keyClick(picker->DBGridX1, Qt::Key_Escape); });
        QVERIFY(!picker->PickVendor(control, number, name));
        QVERIFY(!leftOpen);
        QCOMPARE(name, QString("unchanged"));

        // The picker loses activation to the main window: it closes.
        WhenShown([&] { QApplication::setActiveWindow(host.get()); });
        QVERIFY(!picker->PickVendor(control, number, name));
        QVERIFY(!leftOpen);
        QCOMPARE(name, QString("unchanged"));
    }

    void WidthFollowsTheColumns() {
        picker->show();
        // Lets pending layout and resize events run before the widths are read.
        QCoreApplication::processEvents();
        TDBGridX* g = picker->DBGridX1;
        // Reads the live widths at each call, so the second comparison already counts the widened
        // column. The grid's width less its viewport's is what the grid takes for itself beside
        // the cells.
        auto expected = [&] {
            return g->Columns()[0]->DisplayWidth() + g->Columns()[1]->DisplayWidth() +
                   (g->width() - g->viewport()->width()) + picker->Panel1->width() + 3;
        };
        QCOMPARE(picker->width(), expected());
        g->Columns()[1]->SetWidth(300);
        QCoreApplication::processEvents();
        QCOMPARE(picker->width(), expected());
        // A fixed bound that does not depend on the formula above: with a 300 pixel column the
        // picker must be wider than 363.
        QVERIFY(picker->width() > 300 + 63);
        picker->hide();
    }

    void EditButtonWritesThePickedVendor() {
        // Declared outside the inner block so that the data module outlives the form, whose
        // controls work on its datasets.
        TDataModule1 dm;
        DataModule1 = &dm;
        {
            TForm1 form;
            Form1 = &form;
            TQuery* q = dm.Query1;
            q->First();
            const QString before = q->FieldByName("VNo")->AsString();
            QString chosenNo, chosenName;
            WhenShown([&] {
                TTable* t = picker->Table1;
                // Makes sure the pick differs from the order's present vendor; otherwise the
                // comparisons below would pass even if nothing was written.
                if (t->FieldByName("VendorNo")->AsString() == before)
                    t->Next();
                chosenNo = t->FieldByName("VendorNo")->AsString();
                chosenName = t->FieldByName("VendorName")->AsString();
                QTest::mouseClick(picker->SpeedButton1, Qt::LeftButton);
            });
            // Returns only after the picker has closed, so chosenNo and chosenName are filled by
            // the next line.
            form.DBGridX2EditButtonClick(form.DBGridX2);
            // The edit must be finished by now, not left pending in the dataset.
            QCOMPARE(q->State(), dsBrowse);
            QCOMPARE(q->FieldByName("VNo")->AsString(), chosenNo);
            QCOMPARE(q->FieldByName("VName")->AsString(), chosenName);
            QCOMPARE(q->FieldByName("VName1")->AsString(), chosenName);  // the lookup follows
            Form1 = nullptr;
        }
        DataModule1 = nullptr;
    }
};

QTEST_MAIN(TestVendorPicker)
#include "test_vendorpicker.moc"
