// The edit controls on the real Edit Controls page of the main window, over
// a fresh copy of the sample database: the page as designed, the bound
// controls following the orders with the navigator and the grids, edits
// written, posted, cancelled and refused as in the grid, the calculator,
// the calendar, the most-recently-used list, the key-item combo box, both
// check boxes, and what a screen reader hears.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "data/DM1.h"
#include "platform/controls/TDBCheckBoxX.h"
#include "platform/controls/TDBComboBoxX.h"
#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/controls/TDBEditX.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/controls/TDBNavigator.h"
#include "platform/controls/TDBNumberEditX.h"
#include "platform/db/DisplayFormat.h"
#include "platform/ui/TApplicationX.h"
#include "tests/MainWindowFixture.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"

namespace {

// The first four orders get these tax rates (null for the last).
const char* const TaxRates[] = {"1", "0", "4.5", "NULL"};

// The data source and field a control of the page is bound to.
std::pair<TDataSource*, QString> Binding(QWidget* w) {
    // The casts are tried in turn, and the first class that fits supplies the pair. The edits
    // share one base class, so a single cast covers the date, number and text edits.
    if (auto* e = qobject_cast<TCustomDBEditX*>(w))
        return {e->DataSource(), e->DataField()};
    if (auto* b = qobject_cast<TDBComboBoxX*>(w))
        return {b->DataSource(), b->DataField()};
    if (auto* c = qobject_cast<TDBCheckBoxX*>(w))
        return {c->DataSource(), c->DataField()};
    // A widget of another kind yields a null source and an empty field name, which is also the
    // answer PageAsDesigned expects of a free-standing control.
    return {};
}

QString AccessibleText(QWidget* w, QAccessible::Text kind) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(kind) : QStringLiteral("<none>");
}

}  // namespace

// Qt Test calls init before and cleanup after each test function, and for a data-driven one around
// each of its rows, so edits left unposted or fields reconfigured in one test do not reach the
// next. A slot ending in _data fills the table for the slot of the same name.
class TestEditControls : public QObject {
    Q_OBJECT
    TMainWindowFixture mainWindow;
    // Borrowed from mainWindow, which holds both objects. The two pointers are set in init and are
    // null outside a running test.
    TDataModule1* dm = nullptr;
    TForm1* form = nullptr;
    // The hook set in init appends here, so the number of entries is the number of refusals
    // reported since the test began.
    QStringList boxes;  // messages of the application's error box

    TTable* Orders() const { return dm->Table1; }
    TField* OrderField(const char* name) const { return Orders()->FieldByName(name); }

    // Focus into a control and replace its text by typing.
    static void TypeInto(QWidget* w, const QString& text) {
        // Real focus matters because many tests go on to move it elsewhere and expect that to
        // write the text. A failed QVERIFY here returns from this helper only: the test is marked
        // as failed, but its caller carries on.
        w->setFocus(Qt::OtherFocusReason);
        QVERIFY(w->hasFocus());
        // Select all and Backspace empty the control through its key handling, so it counts as a
        // user's edit, which setting the text from code might not. An empty text therefore means
        // "clear the control".
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(w, text);
    }

    // The enabled check comes first because a click on a disabled button does nothing, and the
    // test would then fail later at a less telling place. The message names the button.
    void ClickNavigator(TNavigateBtn button) {
        QToolButton* b = form->DBNavigator1->Button(button);
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QTest::mouseClick(b, Qt::LeftButton);
    }

  private slots:
    // Rows added in this slot form Qt Test's global data table, and Qt repeats every test function
    // of the class once for each global row.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        // The callback gives the first four orders by number their tax rates. With i = 2 the
        // statement sets TaxRate = 4.5 where OFFSET 2 finds the third order. The rate goes in
        // without quotes, so "NULL" becomes a real null and not a text. Exec answers with an error
        // text, and an empty one means success.
        mainWindow.Start([](TTestDb& db) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(db.Exec(QString("UPDATE orders SET TaxRate = %1 WHERE OrderNo = "
                                         "(SELECT OrderNo FROM orders ORDER BY OrderNo "
                                         "LIMIT 1 OFFSET %2)")
                                     .arg(TaxRates[i])
                                     .arg(i)),
                         QString());
        });
        dm = mainWindow.dm.get();
        form = mainWindow.form.get();
        // A control on a page that is not current is hidden and cannot take the focus, so the page
        // is brought to the front and the pending events are handled before a test types anything.
        form->PageControl1->setCurrentWidget(form->TabSheet6);
        QCoreApplication::processEvents();
        // The tests count on starting at record 1: several move with Next and then compare RecNo
        // with 2 or 3, or rely on the tax rates by position.
        Orders()->First();
        // Cleared before the hook is set, so a test starts with an empty list and can compare
        // exact counts.
        boxes.clear();
        TApplicationX::ErrorBoxHook = [this](const QString& m) { boxes << m; };
    }

    void cleanup() {
        // The hook captures this object, so it is taken away before the window is stopped, and a
        // message raised while stopping is not recorded as the test's own.
        TApplicationX::ErrorBoxHook = nullptr;
        mainWindow.Stop();
        form = nullptr;
        dm = nullptr;
    }

    void PageAsDesigned() {
        // One row for each control with its expected name, position and field. A null field marks
        // a free-standing control, for which the loop expects no data source and an empty field
        // name.
        const struct {
            QWidget* control;
            const char* name;
            QPoint place;
            const char* field;  // null: free-standing
        } controls[] = {
            {form->DBDateTimeEditX1, "DBDateTimeEditX1", {138, 55}, "SaleDate"},
            {form->DBDateTimeEditX2, "DBDateTimeEditX2", {432, 55}, nullptr},
            {form->DBNumberEditX1, "DBNumberEditX1", {138, 82}, "ItemsTotal"},
            {form->DBNumberEditX2, "DBNumberEditX2", {432, 82}, nullptr},
            {form->DBEditX1, "DBEditX1", {138, 109}, "ShipVIA"},
            {form->DBEditX2, "DBEditX2", {432, 109}, nullptr},
            {form->DBComboBoxX1, "DBComboBoxX1", {138, 136}, "PaymentMethod"},
            {form->DBComboBoxX2, "DBComboBoxX2", {432, 136}, nullptr},
            {form->DBCheckBoxX2, "DBCheckBoxX2", {138, 163}, "TaxRate"},
            {form->DBCheckBoxX1, "DBCheckBoxX1", {432, 163}, nullptr},
        };
        for (const auto& c : controls) {
            // Looking the control up by name must give the very same pointer as the form's member.
            // RefusedValuesKeepTheTypedText relies on this, as it finds its controls by name.
            QCOMPARE(form->findChild<QWidget*>(c.name), c.control);
            QCOMPARE(c.control->parentWidget(), form->TabSheet6);
            QCOMPARE(c.control->pos(), c.place);
            // The cast serves as a yes or no: check boxes have a size of their own, while the
            // other controls in the table share one.
            const bool check = qobject_cast<TDBCheckBoxX*>(c.control);
            QCOMPARE(c.control->size(), check ? QSize(113, 17) : QSize(121, 19));
            const auto [source, field] = Binding(c.control);
            QCOMPARE(source, c.field ? dm->DataSource2 : nullptr);
            QCOMPARE(field, QString(c.field ? c.field : ""));
        }
        QCOMPARE(form->DBDateTimeEditX1->Kind(), dtkDateX);
        QCOMPARE(form->DBDateTimeEditX2->Kind(), dtkDateX);
        QCOMPARE(form->DBNumberEditX1->EditButton().Style, ebsUpDownX);
        QCOMPARE(form->DBNumberEditX2->EditButton().Style, ebsDropDownX);
        QVERIFY(form->DBNumberEditX1->EditButton().Visible &&
                form->DBNumberEditX2->EditButton().Visible);
        QVERIFY(form->DBEditX1->MRUList.Active && form->DBEditX2->MRUList.Active);
        QCOMPARE(form->DBComboBoxX1->Items(),
                 QStringList({"Credit", "Check", "Visa", "COD", "MC", "AmEx", "Cash"}));
        QCOMPARE(form->DBCheckBoxX2->ValueChecked(), QString("1"));
        QCOMPARE(form->DBCheckBoxX2->ValueUnchecked(), QString("0"));
        // The free check box has a third, grey state to click through and the bound one does not.
        // FreeCheckBoxCycles and BoundCheckBox build on this difference.
        QVERIFY(form->DBCheckBoxX1->AllowGrayed && !form->DBCheckBoxX2->AllowGrayed);
        for (TDBCheckBoxX* c : {form->DBCheckBoxX1, form->DBCheckBoxX2})
            QCOMPARE(c->text(), QString("Check box"));

        // The free-standing start values.
        const QDateTime today = form->DBDateTimeEditX2->Value().toDateTime();
        // The start value is the current moment, so this comparison assumes that midnight does not
        // pass between opening the window and this line.
        QCOMPARE(today.date(), QDate::currentDate());
        // The value must carry a time of day and not just a date. Exactly 00:00 is accepted only
        // while the clock is still within the first minute of the day, when it can be the true
        // time.
        QVERIFY(today.time() != QTime(0, 0) || QTime::currentTime() < QTime(0, 1));
        QCOMPARE(form->DBDateTimeEditX2->text(), FormatDateTime("mm/dd/yyyy", today));
        QCOMPARE(form->DBNumberEditX2->Value(), QVariant(101.0));
        QCOMPARE(form->DBNumberEditX2->text(), QString("101"));
        QCOMPARE(form->DBEditX2->text(), QString("Simple the text"));
        QCOMPARE(form->DBComboBoxX2->currentText(), QString("Yes"));
        QCOMPARE(form->DBComboBoxX2->Value(), QVariant("Yes"));
        // The pictures are compared as images, pixel by pixel, since two pixmaps of the same
        // content need not be the same object.
        QCOMPARE(form->DBComboBoxX2->itemIcon(0).pixmap(16, 16).toImage(),
                 dm->ilYesNo->Image(0).toImage());
        // An invalid variant stands for "nothing chosen", as opposed to a key that happens to be
        // zero or empty.
        QVERIFY(!form->DBLookupComboboxX4->KeyValue().isValid());

        // The row captions between the columns.
        QStringList kinds;
        // The captions are recognised by their leading arrow together with their left edge and
        // width, so other labels on the page are not counted.
        for (QLabel* l : form->TabSheet6->findChildren<QLabel*>())
            if (l->text().startsWith("<- ") && l->x() == 270 && l->width() == 150)
                kinds << l->text();
        QCOMPARE(kinds.size(), 6);

        // Tab order: the left controls, the right ones, the free check box,
        // the navigator, the grid, the bound check box.
        QWidget* order[] = {
            form->DBLookupComboboxX3, form->DBDateTimeEditX1, form->DBNumberEditX1,
            form->DBEditX1,           form->DBComboBoxX1,     form->DBLookupComboboxX4,
            form->DBDateTimeEditX2,   form->DBNumberEditX2,   form->DBEditX2,
            form->DBComboBoxX2,       form->DBCheckBoxX1,     form->DBNavigator1,
            form->DBGridX6,           form->DBCheckBoxX2};
        QList<QWidget*> chain;
        QWidget* w = order[0];
        // The focus chain is a ring that also runs through widgets not listed here, such as inner
        // parts of controls, and those are passed over. The walk ends when all the listed controls
        // have been met or after 500 steps, so a control missing from the ring gives a short list
        // and a failed comparison instead of an endless loop.
        for (int guard = 0; guard < 500 && chain.size() < int(std::size(order)); ++guard) {
            if (std::find(std::begin(order), std::end(order), w) != std::end(order) &&
                !chain.contains(w))
                chain << w;
            w = w->nextInFocusChain();
        }
        QCOMPARE(chain, QList<QWidget*>(std::begin(order), std::end(order)));
    }

    // The bound controls show the current order wherever it is moved from;
    // the free-standing ones keep their values.
    void BoundControlsFollowTheOrders() {
        form->DBEditX2->setFocus();  // no bound control has the focus: display texts
        // Both sides are read anew at each call, so the same check serves for whichever order is
        // current. A failed comparison leaves the lambda only, and the test then goes on with its
        // next move.
        auto check = [this] {
            QCOMPARE(form->DBDateTimeEditX1->text(),
                     FormatDateTime("mm/dd/yyyy", OrderField("SaleDate")->AsDateTime()));
            // Without the focus a number edit shows the field's formatted text. With the focus it
            // shows the plain one, as the end of EditsArePostedOrCancelled expects.
            QCOMPARE(form->DBNumberEditX1->text(), OrderField("ItemsTotal")->DisplayText());
            QCOMPARE(form->DBEditX1->text(), OrderField("ShipVIA")->AsString());
            QCOMPARE(form->DBComboBoxX1->currentText(), OrderField("PaymentMethod")->AsString());
            QCOMPARE(form->DBLookupComboboxX3->KeyValue().toDouble(),
                     OrderField("CustNo")->AsFloat());
            QCOMPARE(form->DBGridX6->ColumnDisplayText(form->DBGridX6->Columns()[1]),
                     OrderField("SaleDate")->DisplayText());
            QCOMPARE(form->DBNumberEditX2->text(), QString("101"));
            QCOMPARE(form->DBEditX2->text(), QString("Simple the text"));
            QCOMPARE(form->DBComboBoxX2->Value(), QVariant("Yes"));
        };
        check();
        // If the total had no thousands separator, the formatted and the plain text could be
        // alike, and the comparison above would prove nothing about formatting.
        QVERIFY(OrderField("ItemsTotal")->DisplayText().contains(','));  // a formatted total
        ClickNavigator(nbNext);
        QCOMPARE(Orders()->RecNo(), 2);
        check();
        // The orders grid of "Master/Detale" moves the same record.
        form->DBGridX3->setFocus();
        // The key goes straight to the given grid, whichever page is in front. The step from
        // record 2 to 3 has to reach the bound controls through the shared table.
        QTest::keyClick(form->DBGridX3, Qt::Key_Down);
        QCOMPARE(Orders()->RecNo(), 3);
        check();
        form->DBGridX6->setFocus();
        QTest::keyClick(form->DBGridX6, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End has to land on the last record, so its number equals the record count.
        QCOMPARE(Orders()->RecNo(), Orders()->RecordCount());
        check();
    }

    // The bound lookup box shows the customer's company and writes the
    // number of the company picked.
    void LookupWritesTheCustomerNumber() {
        TDBLookupComboboxX* box = form->DBLookupComboboxX3;
        TTable* customers = dm->tCustomer;
        // The customer table is placed on the order's customer first, so that its Company field is
        // the text the box should show.
        QVERIFY(customers->Locate("CustNo", OrderField("CustNo")->AsVariant()));
        QCOMPARE(box->Text(), customers->FieldByName("Company")->AsString());
        const int current = box->RowOfKey(box->KeyValue());
        // Picks a row that differs from the current one: row 1 if the box stands on row 0,
        // otherwise row 0. The list must hold at least two customers, or there is nothing to
        // change.
        const int other = current == 0 ? 1 : 0;
        const QVariant otherNo = box->ListRowKey(other);
        box->DropDown();
        box->DropDownList()->SetCurrentRow(other);
        // The argument true accepts the row. The choice goes into the field at once and puts the
        // order in edit state, but it is not posted.
        box->CloseUp(true);
        QCOMPARE(Orders()->State(), dsEdit);
        QCOMPARE(OrderField("CustNo")->AsFloat(), otherNo.toDouble());
        QCOMPARE(box->Text(), box->ListRowText(other));
        QCOMPARE(form->DBGridX6->ColumnDisplayText(form->DBGridX6->Columns()[0]),
                 OrderField("CustNo")->DisplayText());
    }

    // Typed text is written on Enter or on leaving the control and posted
    // with the record, as the grid's editor does; Esc cancels the record's
    // edit.
    void EditsArePostedOrCancelled() {
        // Kept because the moves below post by leaving the record, and Locate needs the number to
        // come back to it.
        const QVariant orderNo = OrderField("OrderNo")->AsVariant();
        const QString oldVia = OrderField("ShipVIA")->AsString();
        TypeInto(form->DBEditX1, "Courier");
        // The first keystroke already puts the record in edit state, although the field keeps its
        // old value until Enter or the loss of focus.
        QCOMPARE(Orders()->State(), dsEdit);
        QCOMPARE(OrderField("ShipVIA")->AsString(), oldVia);  // not written yet
        QTest::keyClick(form->DBEditX1, Qt::Key_Return);
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("Courier"));
        QCOMPARE(form->DBGridX6->ColumnDisplayText(form->DBGridX6->Columns()[3]),
                 QString("Courier"));

        // Leaving the control writes; moving to the next record posts.
        TypeInto(form->DBNumberEditX1, "1234.5");
        // Moving the focus writes 1234.5 to the field, and the control then changes to the
        // formatted text.
        form->DBEditX2->setFocus();
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), 1234.5);
        QCOMPARE(form->DBNumberEditX1->text(), OrderField("ItemsTotal")->DisplayText());
        TypeInto(form->DBDateTimeEditX1, "3/5/2024");
        // The date is still only typed when Next is clicked, so the click has to write it, post
        // the record and then move. The browse state and the empty message list show that all
        // three succeeded, and the checks after Locate show that the earlier edits were stored
        // along with it.
        ClickNavigator(nbNext);
        QCOMPARE(Orders()->State(), dsBrowse);
        QVERIFY(boxes.isEmpty());
        QVERIFY(Orders()->Locate("OrderNo", orderNo));
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("Courier"));
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), 1234.5);
        QCOMPARE(OrderField("SaleDate")->AsDateTime().date(), QDate(2024, 3, 5));

        // A click on another row of the grid leaves the control and posts.
        TypeInto(form->DBEditX1, "Boat");
        // An empty rectangle would mean that the cell is not in view, and the click would then
        // miss it.
        const QRect third = form->DBGridX6->CellRect(3, 2);
        QVERIFY(!third.isEmpty());
        // Scrolling widgets receive mouse events on their viewport, so the click is sent there and
        // not to the grid itself.
        QTest::mouseClick(form->DBGridX6->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(Orders()->RecNo(), 3);
        QCOMPARE(Orders()->State(), dsBrowse);
        QVERIFY(Orders()->Locate("OrderNo", orderNo));
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("Boat"));
        // The navigator's Cancel drops typed text as well.
        TypeInto(form->DBEditX1, "Courier");
        ClickNavigator(nbCancel);
        QCOMPARE(form->DBEditX1->text(), QString("Boat"));
        // The edit must also forget that it was changed. If it did not, the Enter that follows
        // would write the dropped text into the record after all.
        QVERIFY(!form->DBEditX1->Modified());
        QTest::keyClick(form->DBEditX1, Qt::Key_Return);
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("Boat"));

        // Esc throws the record's changes away, as in the grid.
        TypeInto(form->DBEditX1, "Truck");
        QTest::keyClick(form->DBEditX1, Qt::Key_Return);
        TypeInto(form->DBNumberEditX1, "99");
        // At this point "Truck" is already in the record while "99" is only typed. One Esc undoes
        // both, so the ship field returns to the posted "Boat" and the number edit to the stored
        // total.
        QTest::keyClick(form->DBNumberEditX1, Qt::Key_Escape);
        QCOMPARE(Orders()->State(), dsBrowse);
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("Boat"));
        QCOMPARE(form->DBEditX1->text(), QString("Boat"));
        // The control still has the focus here, so it is compared with the plain Text and not with
        // DisplayText.
        QCOMPARE(form->DBNumberEditX1->text(), OrderField("ItemsTotal")->Text());
        QVERIFY(!form->DBNumberEditX1->Modified());
    }

    // A value refused shows the refusal's message; the control keeps the
    // typed text and nothing reaches the record, not even with a post.
    void RefusedValuesKeepTheTypedText_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("no number") << "DBNumberEditX1"
                                   << "12x"
                                   << "'12x' is not a valid floating point value";
        // The text is a proper number but lies below the minimum of 0 that the test sets on the
        // field, so the refusal comes from the field's range and not from reading the number.
        QTest::newRow("out of the field's range")
            << "DBNumberEditX1"
            << "-5"
            << "-5 is not a valid value for field 'ItemsTotal'. The allowed range is 0 to "
               "100000000";
        QTest::newRow("no date") << "DBDateTimeEditX1"
                                 << "13/45/2024"
                                 << "'13/45/2024' is not a valid date";
        // "Overnight air" has 13 characters and the field takes 7. It is refused whole and not cut
        // to fit.
        QTest::newRow("text too long")
            << "DBEditX1"
            << "Overnight air"
            << "Value 'Overnight air' is too long for field 'ShipVIA' (at most 7 characters)";
        // A free-standing control has no field to object, so this refusal comes from the control's
        // own reading of the text.
        QTest::newRow("free number") << "DBNumberEditX2"
                                     << "1..2"
                                     << "'1..2' is not a valid floating point value";
        QTest::newRow("free date") << "DBDateTimeEditX2"
                                   << "2/30/2024"
                                   << "'2/30/2024' is not a valid date";
    }
    void RefusedValuesKeepTheTypedText() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // The limits are set on the field object for this test, because the "-5" row depends on
        // them. The other rows run with the same limits.
        TField* total = OrderField("ItemsTotal");
        total->MinValue = 0;
        total->MaxValue = 1e8;
        auto* edit = form->findChild<TCustomDBEditX*>(control);
        QVERIFY(edit);
        // The stored value, to be compared after the refusal and again after Esc.
        const QVariant before = edit->Value();
        TypeInto(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(boxes, QStringList{message});
        QCOMPARE(edit->text(), typed);
        QCOMPARE(edit->Value(), before);
        // The edit stays marked as changed, and that is why leaving it below tries to write once
        // more and is refused a second time.
        QVERIFY(edit->Modified());
        // Leaving refuses again and gives the focus back.
        form->DBEditX2->setFocus();
        QCOMPARE(boxes.size(), 2);
        // The focus may come back only after the event loop has run, so the check is repeated
        // until it holds or times out.
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->text(), typed);
        // Free-standing controls have no record behind them, so posting and cancelling are tried
        // for the bound ones only.
        if (edit->Bound()) {
            // The post fails with the same message and the record stays in edit.
            const QVariant orderNo = OrderField("OrderNo")->AsVariant();
            ClickNavigator(nbPost);
            QCOMPARE(boxes.size(), 3);
            QCOMPARE(Orders()->State(), dsEdit);
            // The order number is the same as before, so the failed post did not move to another
            // record.
            QCOMPARE(OrderField("OrderNo")->AsVariant(), orderNo);
            // Esc is the way out of the refused edit: it ends the edit state and brings the old
            // value back.
            QTest::keyClick(edit, Qt::Key_Escape);
            QCOMPARE(Orders()->State(), dsBrowse);
            QCOMPARE(edit->Value(), before);
        }
    }

    void UpDownButtonStepsTheTotal() {
        TDBNumberEditX* e = form->DBNumberEditX1;
        const double start = OrderField("ItemsTotal")->AsFloat();
        const QRect button = e->ButtonRect();
        // A point just below the button's top edge hits the upper half, which steps up, and a
        // point just above its bottom edge hits the lower half, which steps down. Each step is
        // written to the field at once, without Enter.
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(button.center().x(), button.top() + 2));
        QCOMPARE(Orders()->State(), dsEdit);
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), start + 1);
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(button.center().x(), button.bottom() - 2));
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(button.center().x(), button.bottom() - 2));
        // From start + 1 two steps down give start - 1, and the Up key then returns to start.
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), start - 1);
        QTest::keyClick(e, Qt::Key_Up);
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), start);
        // The value is back where it began, but the record is still in edit state, so Cancel must
        // be enabled here and ClickNavigator checks that it is.
        ClickNavigator(nbCancel);
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), start);
    }

    void CalculatorArithmetic_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("display");
        QTest::newRow("typing replaces the start") << 101.0 << "25"
                                                   << "25";
        // There is no operator precedence: 101 + 2 is worked out when * arrives, and 103 * 3 gives
        // 309. With precedence the result would be 107.
        QTest::newRow("left to right") << 101.0 << "+2*3="
                                       << "309";
        // The display shows the number being typed and not 10 - 4, since nothing has worked out
        // the pending operation yet. CalculatorWritesOnConfirm covers confirming with one pending.
        QTest::newRow("pending operator on confirm") << 10.0 << "-4"
                                                     << "4";
        // A second operator typed before any number replaces the first, so this is 10 * 2.
        QTest::newRow("operator changed") << 10.0 << "+*2="
                                          << "20";
        QTest::newRow("decimals") << 0.0 << "1.5+.25="
                                  << "1.75";
        QTest::newRow("one point only") << 0.0 << "1..5"
                                        << "1.5";
        // Two backs shorten 123 to 1, and the 4 then gives 14.
        QTest::newRow("back") << 0.0 << "123\b\b4"
                              << "14";
        // The second back finds no digit left to remove and the display stays at 0.
        QTest::newRow("back to nothing") << 0.0 << "7\b\b"
                                         << "0";
        QTest::newRow("clear") << 101.0 << "+5C3"
                               << "3";
        QTest::newRow("division by zero") << 8.0 << "/0="
                                          << "Error";
        QTest::newRow("only C after an error") << 8.0 << "/0=5+C2"
                                               << "2";
        // Seventeen digits are typed and the last two are ignored. Fifteen significant decimal
        // digits are what a double can hold without changing them.
        QTest::newRow("fifteen digits") << 0.0 << "12345678901234567"
                                        << "123456789012345";
    }
    void CalculatorArithmetic() {
        QFETCH(double, start);
        QFETCH(QString, keys);
        QFETCH(QString, display);
        // The arithmetic lives in an engine separate from the widget, so it is tested here by
        // passing it characters, with '\b' as the back key.
        TCalculatorEngineX calc;
        calc.Start(start);
        for (QChar k : keys)
            calc.Press(k);
        QCOMPARE(calc.Display(), display);
    }

    // The drop-down calculator starts on the value and writes its result on
    // confirm only.
    void CalculatorWritesOnConfirm() {
        TDBNumberEditX* e = form->DBNumberEditX2;
        QTest::mouseClick(e, Qt::LeftButton, {}, e->ButtonRect().center());
        TCalculatorX* calc = e->Calculator();
        QVERIFY(calc && calc->isVisible());
        QCOMPARE(calc->Display(), QString("101"));
        QTest::keyClicks(calc, "+2*3");
        QTest::keyClick(calc, Qt::Key_Escape);
        QVERIFY(!calc->isVisible());
        // Esc closes the calculator and drops its sum, so the edit keeps 101.
        QCOMPARE(e->Value(), QVariant(101.0));

        // Alt+Down opens the same calculator object again. It must start over from 101, so that
        // the keys give (101 + 2) * 3 = 309 without anything left from the cancelled sum.
        QTest::keyClick(e, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(calc->isVisible());
        for (QChar k : QString("+2*3="))
            QTest::mouseClick(calc->Key(k), Qt::LeftButton);
        QCOMPARE(calc->Display(), QString("309"));
        // The key with the character '\r' confirms: it closes the calculator and hands the result
        // to the edit.
        QTest::mouseClick(calc->Key('\r'), Qt::LeftButton);
        QVERIFY(!calc->isVisible());
        QCOMPARE(e->Value(), QVariant(309.0));
        QCOMPARE(e->text(), QString("309"));
        // Typed text starts it as the number it would store; text that is
        // no number starts it on the value.
        const struct {
            const char* typed;
            // In "1,019.5" the comma groups thousands, so it reads as 1019.5. In "1,2" it does
            // not, and "nan" is not taken as a number either, so both fall back to 309, the value
            // confirmed above.
            const char* shown;
        } seeds[] = {{"12.5", "12.5"}, {"1,019.5", "1019.5"}, {"nan", "309"}, {"1,2", "309"}};
        for (const auto& seed : seeds) {
            TypeInto(e, seed.typed);
            QTest::keyClick(e, Qt::Key_F4);
            QVERIFY(calc->isVisible());
            QCOMPARE(calc->Display(), QString(seed.shown));
            QTest::keyClick(calc, Qt::Key_Escape);
        }
        // The last seed left a text that is no number. Typing the value again makes text and value
        // agree before the test turns to another control.
        TypeInto(e, "309");

        // Bound to a field with the calculator: the result goes into the field.
        form->DBNumberEditX1->SetEditButton({true, ebsDropDownX});
        // The bound edit is designed with up and down arrows, so the test first gives it the
        // drop-down button. Return then confirms with "*2" still pending, and the field must
        // receive the finished product.
        const double total = OrderField("ItemsTotal")->AsFloat();
        QTest::keyClick(form->DBNumberEditX1, Qt::Key_F4);
        TCalculatorX* bound = form->DBNumberEditX1->Calculator();
        QVERIFY(bound && bound->isVisible());
        QTest::keyClicks(bound, "*2");
        QTest::keyClick(bound, Qt::Key_Return);
        QCOMPARE(OrderField("ItemsTotal")->AsFloat(), total * 2);
        QCOMPARE(Orders()->State(), dsEdit);
    }

    // The calendar picks a day; the time of day stays. Null is empty both
    // ways.
    void DateEditCalendarAndNull() {
        TDBDateTimeEditX* e = form->DBDateTimeEditX1;
        QDateTime sale;
        // Looks for an order with a time of day other than midnight, since with 00:00 nobody could
        // tell a kept time from a lost one. The break leaves the table on that order, and the
        // check for Eof fails the test if there is none.
        for (Orders()->First(); !Orders()->Eof(); Orders()->Next())
            if (OrderField("SaleDate")->AsDateTime().time() != QTime(0, 0))
                break;
        QVERIFY(!Orders()->Eof());
        sale = OrderField("SaleDate")->AsDateTime();
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Down, Qt::AltModifier);
        QCalendarWidget* cal = e->Calendar();
        QVERIFY(cal && cal->isVisible());
        QCOMPARE(cal->selectedDate(), sale.date());
        const QDate picked = sale.date().addDays(3);
        // This only moves the selection. The pick is made by Return in the calendar's inner view,
        // which is why that view is looked up and given the key.
        cal->setSelectedDate(picked);
        auto* view = cal->findChild<QAbstractItemView*>();
        QVERIFY(view);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!cal->isVisible());
        // The new day is joined with the old time and is in the field as soon as the calendar
        // closes, without Enter in the edit.
        QCOMPARE(OrderField("SaleDate")->AsDateTime(), QDateTime(picked, sale.time()));
        QCOMPARE(e->text(), FormatDateTime("mm/dd/yyyy", QDateTime(picked, sale.time())));

        // Emptied, the field becomes null; a null shows empty.
        TypeInto(e, "");
        QTest::keyClick(e, Qt::Key_Return);
        // The field has to be truly null and not hold some zero date, and the control's value is
        // invalid to match.
        QVERIFY(OrderField("SaleDate")->IsNull());
        QCOMPARE(e->text(), QString());
        QVERIFY(!e->Value().isValid());
        // Posting shows that the null is accepted by the table and still shows as an empty text
        // afterwards.
        ClickNavigator(nbPost);
        QVERIFY(boxes.isEmpty());
        QVERIFY(OrderField("SaleDate")->IsNull());
        QCOMPARE(e->text(), QString());
    }

    // Typed dates and times, the parts a kind does not show taken from the value.
    void DateTimeTexts_data() {
        // The kind travels through the table as an int and is cast back in the test, so the enum
        // needs no registration as a column type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("expected");  // invalid: refused
        // The same time of day as the start value in DateTimeTexts, so a row that expects it says
        // that the time was kept.
        const QTime t(14, 30, 15);
        QTest::newRow("date keeps the time")
            << int(dtkDateX) << "3/5/2024" << QDateTime(QDate(2024, 3, 5), t);
        QTest::newRow("two-digit day and month")
            << int(dtkDateX) << "03/05/2024" << QDateTime(QDate(2024, 3, 5), t);
        QTest::newRow("ISO date") << int(dtkDateX) << "2024-03-05"
                                  << QDateTime(QDate(2024, 3, 5), t);
        // This row and the next lie on either side of the century rule: 24 is read as 2024 and 75
        // as 1975.
        QTest::newRow("two-digit year, 20xx")
            << int(dtkDateX) << "1/2/24" << QDateTime(QDate(2024, 1, 2), t);
        QTest::newRow("two-digit year, 19xx")
            << int(dtkDateX) << "1/2/75" << QDateTime(QDate(1975, 1, 2), t);
        QTest::newRow("no such month") << int(dtkDateX) << "13/1/2024" << QDateTime();
        QTest::newRow("leap day") << int(dtkDateX) << "2/29/2024"
                                  << QDateTime(QDate(2024, 2, 29), t);
        QTest::newRow("no leap day") << int(dtkDateX) << "2/29/2023" << QDateTime();
        // Only the date is kept. The seconds not typed become 0 and are not taken from the
        // 14:30:15 of the start value.
        QTest::newRow("time keeps the date")
            << int(dtkTimeX) << "9:05" << QDateTime(QDate(2021, 6, 7), QTime(9, 5));
        QTest::newRow("no such time") << int(dtkTimeX) << "25:00" << QDateTime();
        QTest::newRow("date and time") << int(dtkDateTimeX) << "3/5/2024 10:20:30"
                                       << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
        // Unlike the date kind, this kind shows the time, so leaving it out means 00:00 and not
        // the old time.
        QTest::newRow("date alone is midnight")
            << int(dtkDateTimeX) << "3/5/2024" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
        QTest::newRow("words") << int(dtkDateTimeX) << "tomorrow" << QDateTime();
        // The forms a date field reads, one parser for both.
        QTest::newRow("ISO with T") << int(dtkDateTimeX) << "2024-03-05T10:20"
                                    << QDateTime(QDate(2024, 3, 5), QTime(10, 20));
        QTest::newRow("PM") << int(dtkDateTimeX) << "3/5/2024 2:05 PM"
                            << QDateTime(QDate(2024, 3, 5), QTime(14, 5));
        QTest::newRow("time kind, PM")
            << int(dtkTimeX) << "9:05:30 PM" << QDateTime(QDate(2021, 6, 7), QTime(21, 5, 30));
        // A time typed into a date edit makes the whole text invalid. It is not quietly dropped.
        QTest::newRow("date kind takes no time")
            << int(dtkDateX) << "3/5/2024 10:00" << QDateTime();
    }
    void DateTimeTexts() {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        // A control made for this row alone, free of any field. It is a local with a parent, and
        // its destructor takes it off the page before the window goes away.
        TDBDateTimeEditX e(form->TabSheet6);
        e.SetKind(TDateTimeKindX(kind));
        const QDateTime start(QDate(2021, 6, 7), QTime(14, 30, 15));
        e.SetValue(start);
        // A child added to a page that is already visible stays hidden until shown, and TypeInto
        // needs it visible to give it the focus.
        e.show();
        TypeInto(&e, typed);
        QTest::keyClick(&e, Qt::Key_Return);
        if (!expected.isValid()) {
            QCOMPARE(boxes.size(), 1);
            // The ending of the message depends on the kind of edit, so only the part common to
            // the refusals is compared.
            QVERIFY2(boxes[0].startsWith("'" + typed + "' is not a valid"), qPrintable(boxes[0]));
            QCOMPARE(e.Value().toDateTime(), start);
            QCOMPARE(e.text(), typed);
            return;
        }
        QVERIFY(boxes.isEmpty());
        QCOMPARE(e.Value().toDateTime(), expected);
        // The text is put into the edit's own format after Enter, so "2024-03-05" does not stay as
        // it was typed.
        QCOMPARE(e.text(), e.FormatValue(expected));
    }

    // Entered texts come back newest first, once each, per control.
    void MostRecentlyUsedList() {
        TDBEditX* e = form->DBEditX2;
        for (const char* t : {"alpha", "beta", "alpha", "gamma"}) {
            TypeInto(e, t);
            QTest::keyClick(e, Qt::Key_Return);
        }
        // The list grows as alpha; beta, alpha; alpha, beta; gamma, alpha, beta. A repeated text
        // moves to the front and does not appear twice.
        QCOMPARE(e->MRUList.Items, QStringList({"gamma", "alpha", "beta"}));
        // The other edit's list is still empty, so the entries are not shared between controls.
        QVERIFY(form->DBEditX1->MRUList.Items.isEmpty());
        QTest::keyClick(e, Qt::Key_Down, Qt::AltModifier);
        QCompleter* list = e->MRUDropDown();
        QVERIFY(list->popup()->isVisible());
        QCOMPARE(list->completionCount(), 3);
        QCOMPARE(list->popup()->model()->index(0, 0).data().toString(), QString("gamma"));
        // Picking an entry of the bound edit's list writes the field.
        QTest::keyClick(list->popup(), Qt::Key_Escape);
        // Both texts must fit the 7 characters of the field, since a refused text would not have
        // been entered.
        TypeInto(form->DBEditX1, "UPS");
        QTest::keyClick(form->DBEditX1, Qt::Key_Return);
        TypeInto(form->DBEditX1, "FedEx");
        QTest::keyClick(form->DBEditX1, Qt::Key_Return);
        QCOMPARE(form->DBEditX1->MRUList.Items, QStringList({"FedEx", "UPS"}));
        // Typing filters the list: "u" matches "UPS" whatever the case and does not match "FedEx",
        // so one completion is left.
        TypeInto(form->DBEditX1, "u");
        QCompleter* bound = form->DBEditX1->MRUDropDown();
        // Showing the list while typing may take a pass of the event loop, so the test waits for
        // it.
        QTRY_VERIFY(bound->popup()->isVisible());
        QCOMPARE(bound->completionCount(), 1);
        // Down highlights the single entry and Return takes it. The field holds "UPS" right after,
        // without a further Enter in the edit.
        QTest::keyClick(bound->popup(), Qt::Key_Down);
        QTest::keyClick(bound->popup(), Qt::Key_Return);
        QCOMPARE(OrderField("ShipVIA")->AsString(), QString("UPS"));
    }

    void ComboBoxes() {
        // Key items: the item shown with its picture, the key item as the value.
        TDBComboBoxX* yesNo = form->DBComboBoxX2;
        QVERIFY(!yesNo->isEditable());
        yesNo->setFocus();
        QTest::keyClick(yesNo, Qt::Key_Down);
        QCOMPARE(yesNo->currentText(), QString("No"));
        QCOMPARE(yesNo->Value(), QVariant("No"));
        // Item 1 carries picture 1 of the image list, as item 0 carries picture 0 in
        // PageAsDesigned.
        QCOMPARE(yesNo->itemIcon(yesNo->currentIndex()).pixmap(16, 16).toImage(),
                 dm->ilYesNo->Image(1).toImage());
        yesNo->SetValue("Yes");
        QCOMPARE(yesNo->currentText(), QString("Yes"));
        // Keys and items are matched by position, so "N" at place 1 selects the item "No". From
        // here on Value answers with the key and no longer with the text shown.
        yesNo->SetKeyItems({"Y", "N"});
        yesNo->SetValue("N");
        QCOMPARE(yesNo->currentText(), QString("No"));
        QCOMPARE(yesNo->Value(), QVariant("N"));

        // Bound: a choice is written at once and the grid shows it.
        TDBComboBoxX* pay = form->DBComboBoxX1;
        QVERIFY(pay->isEditable());
        pay->setFocus();
        // The selection is placed one item before "Visa", so that a single Down arrives there as a
        // user's choice. The value is expected in the field after that key.
        pay->setCurrentIndex(pay->findText("Visa") - 1);
        QTest::keyClick(pay, Qt::Key_Down);
        QCOMPARE(OrderField("PaymentMethod")->AsString(), QString("Visa"));
        QCOMPARE(Orders()->State(), dsEdit);
        QCOMPARE(form->DBGridX6->ColumnDisplayText(form->DBGridX6->Columns()[4]), QString("Visa"));
        // Typed text is written like an edit's.
        TypeInto(pay, "Wire");
        // "Wire" is not one of the items. While it is only typed, the field still holds the
        // earlier choice.
        QCOMPARE(OrderField("PaymentMethod")->AsString(), QString("Visa"));
        form->DBEditX2->setFocus();
        QCOMPARE(OrderField("PaymentMethod")->AsString(), QString("Wire"));
        ClickNavigator(nbPost);
        QCOMPARE(Orders()->State(), dsBrowse);
        QCOMPARE(OrderField("PaymentMethod")->AsString(), QString("Wire"));
        QCOMPARE(pay->currentText(), QString("Wire"));
    }

    // The bound check box over tax rates 1, 0, 4.5 and null; a click writes
    // "1" or "0".
    void BoundCheckBox() {
        TDBCheckBoxX* c = form->DBCheckBoxX2;
        // 1 and 0 match the checked and the unchecked value. 4.5 matches neither and null is no
        // value at all, so both show grey.
        const Qt::CheckState shown[] = {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked,
                                        Qt::PartiallyChecked};
        for (int i = 0; i < 4; ++i) {
            // Record numbers start at 1, hence i + 1.
            Orders()->SetRecNo(i + 1);
            QCOMPARE(c->checkState(), shown[i]);
        }
        // From grey and from each state the click toggles and writes.
        const char* written[] = {"1", "0", "1"};
        // The loop above ended on the fourth order, whose rate is null. The clicks therefore go
        // from grey to checked, then unchecked, then checked, without coming back to grey, because
        // this box does not allow it as a click state.
        for (const char* w : written) {
            QTest::mouseClick(c, Qt::LeftButton);
            QCOMPARE(OrderField("TaxRate")->AsString(), QString(w));
            QCOMPARE(c->checkState(), QString(w) == "1" ? Qt::Checked : Qt::Unchecked);
        }
        QCOMPARE(form->DBGridX6->ColumnDisplayText(form->DBGridX6->Columns()[5]), QString("1"));
        // None of the clicks was posted, so one Cancel brings back the null and with it the grey
        // state.
        ClickNavigator(nbCancel);
        QVERIFY(OrderField("TaxRate")->IsNull());
        QCOMPARE(c->checkState(), Qt::PartiallyChecked);
        // An order that cannot be changed keeps its state and says why.
        Orders()->ReadOnly = true;
        // The first order has the rate 1, so the box starts checked, and a click that took effect
        // would show at once as unchecked.
        Orders()->SetRecNo(1);
        QTest::mouseClick(c, Qt::LeftButton);
        QCOMPARE(c->checkState(), Qt::Checked);
        QCOMPARE(OrderField("TaxRate")->AsString(), QString("1"));
        QCOMPARE(Orders()->State(), dsBrowse);
    }

    void FreeCheckBoxCycles() {
        TDBCheckBoxX* c = form->DBCheckBoxX1;
        // Sets a known start, so that the three clicks run once around the cycle and end where
        // they began.
        c->setCheckState(Qt::Checked);
        const struct {
            Qt::CheckState state;
            QVariant value;
            const char* text;
        } cycle[] = {{Qt::Unchecked, false, "False"},
                     {Qt::PartiallyChecked, QVariant(), ""},
                     {Qt::Checked, true, "True"}};
        for (const auto& step : cycle) {
            QTest::mouseClick(c, Qt::LeftButton);
            QCOMPARE(c->checkState(), step.state);
            // Grey stands for "no value": an invalid variant with an empty text, distinct from
            // false.
            QCOMPARE(c->Value(), step.value);
            QCOMPARE(c->ValueText(), QString(step.text));
        }
        // Without the grey state two clicks go to unchecked and back to checked. With it they
        // would have ended on grey.
        c->AllowGrayed = false;
        QTest::mouseClick(c, Qt::LeftButton);
        QTest::mouseClick(c, Qt::LeftButton);
        QCOMPARE(c->checkState(), Qt::Checked);
    }

    // What a screen reader hears: each control by its spoken name or caption, its
    // current text and state, also after the order changes.
    void ScreenReaderHearsNamesAndValues() {
        // Puts the focus on a free-standing edit, so that the bound ones hold their formatted
        // display texts, with which the spoken values are compared.
        form->DBEditX2->setFocus();
        auto check = [this] {
            // The table is built anew at each call, because the expected values come from the
            // order that is current then.
            const struct {
                QWidget* w;
                QString name, value;
            } heard[] = {
                {form->DBDateTimeEditX1, "Sale date",
                 FormatDateTime("mm/dd/yyyy", OrderField("SaleDate")->AsDateTime())},
                {form->DBDateTimeEditX2, "Today",
                 FormatDateTime("mm/dd/yyyy", QDateTime::currentDateTime())},
                {form->DBNumberEditX1, "Items total", OrderField("ItemsTotal")->DisplayText()},
                {form->DBNumberEditX2, "Number", "101"},
                {form->DBEditX1, "Ship via", OrderField("ShipVIA")->AsString()},
                {form->DBEditX2, "Edit text", "Simple the text"},
                {form->DBComboBoxX1, "Payment method", OrderField("PaymentMethod")->AsString()},
                {form->DBComboBoxX2, "Combo box", "Yes"},
            };
            for (const auto& h : heard) {
                QCOMPARE(AccessibleText(h.w, QAccessible::Name), h.name);
                QCOMPARE(AccessibleText(h.w, QAccessible::Value), h.value);
            }
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form->DBCheckBoxX2);
            QCOMPARE(box->role(), QAccessible::CheckBox);
            QCOMPARE(box->text(QAccessible::Name), QString("Check box"));
            const Qt::CheckState state = form->DBCheckBoxX2->checkState();
            // Qt reports the grey state as mixed (and checked).
            QCOMPARE(bool(box->state().checkStateMixed), state == Qt::PartiallyChecked);
            // In the grey state the checked flag says nothing about the value, so it is compared
            // for the two plain states only.
            if (state != Qt::PartiallyChecked)
                QCOMPARE(bool(box->state().checked), state == Qt::Checked);
        };
        check();
        // Three moves lead to the fourth order. With the first check, the tax rates set in init
        // have taken the box through checked, unchecked and grey.
        for (int i = 0; i < 3; ++i) {
            ClickNavigator(nbNext);
            check();
        }
    }
};

// Written out because the tests need TApplicationX as the application object. It is made before
// the test object and so outlives it and its window, as Qt requires of widgets. The result of
// qExec becomes the exit code, which is 0 when no test failed.
int main(int argc, char** argv) {
    TApplicationX app(argc, argv);
    TestEditControls test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_editcontrols.moc"
