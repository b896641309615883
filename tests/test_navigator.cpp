// The data-aware navigator over a fresh copy of the sample database: which
// buttons are enabled in each state of the dataset, clicks moving the
// dataset with a grid on the same source following, the delete question,
// errors reaching the application's error box, and the navigators of the
// main window.
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "data/DM1.h"
#include "platform/controls/TDBNavigator.h"
#include "platform/grid/TDBGridX.h"
#include "platform/ui/Confirm.h"
#include "platform/ui/TApplicationX.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"

namespace {

// The enabled buttons in order, one letter each, "-" for a disabled one:
// First Prior Next Last Insert Delete Edit Post Cancel Refresh.
QString States(const TDBNavigator& nav) {
    // Indexed by the value of TNavigateBtn, so the letters must keep the enum's order and number
    // ButtonCount. P occurs twice and is told apart by position: index 1 is Prior, index 7 is
    // Post.
    const char letters[] = "FPNLIDEPCR";
    QString out;
    for (int i = 0; i < TDBNavigator::ButtonCount; ++i)
        out += nav.Button(static_cast<TNavigateBtn>(i))->isEnabled() ? letters[i] : '-';
    return out;
}

void Click(TDBNavigator& nav, TNavigateBtn button) {
    QToolButton* b = nav.Button(button);
    // A disabled button would swallow the click unnoticed. On failure the macro returns from Click
    // only; the failure is recorded, but the calling test runs on to its next check.
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

// Each test gets its own database copy, data module and small window. The tests press navigator
// buttons or change the dataset directly, then compare the dataset, the grid and the button
// states, all joined through the module's data sources. Error messages are gathered in boxes.
class TestNavigator : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestDb> db;
    // Sits on top of db and is therefore destroyed before it in cleanup.
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<QWidget> window;
    // nav and grid are owned by window as their Qt parent; both pointers dangle once window is
    // reset.
    TDBNavigator* nav = nullptr;
    TDBGridX* grid = nullptr;
    QStringList boxes;

    // The table behind DataSource2, which init gives to both the navigator and the grid.
    TTable* Orders() const { return dm->Table1; }

  private slots:
    // Qt Test treats this as a global data table: every test function runs once for each row added
    // here.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    void init() {
        VELMAR_INIT_ENGINE();
        db = std::make_unique<TTestDb>();
        dm = std::make_unique<TDataModule1>();
        // The global pointer does not own the module; cleanup sets it back to null once the module
        // is gone.
        DataModule1 = dm.get();
        // A navigator over a short grid, both on the orders.
        window = std::make_unique<QWidget>();
        window->resize(400, 240);
        nav = new TDBNavigator(window.get());
        nav->setGeometry(0, 0, 230, 25);
        nav->SetFlat(true);
        nav->SetDataSource(dm->DataSource2);
        grid = new TDBGridX(window.get());
        // Kept low so that the orders do not all fit, which ClicksMoveTheDataSetAndTheGrid needs
        // in order to see scrolling.
        grid->setGeometry(0, 30, 400, 200);
        grid->Columns().Add("OrderNo");
        grid->SetDataSource(dm->DataSource2);
        grid->LayoutChanged();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        boxes.clear();
        TApplicationX::ErrorBoxHook = [this](const QString& m) { boxes << m; };
    }

    void cleanup() {
        TApplicationX::ErrorBoxHook = nullptr;
        // Widgets go before the data module whose sources they use, and the module before its
        // database.
        window.reset();
        dm.reset();
        DataModule1 = nullptr;
        db.reset();
    }

    void ButtonsFollowTheDataSetState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        // Read by position: First and Prior are off, Post and Cancel are off because nothing is
        // being edited.
        QTest::newRow("first record") << "first"
                                      << "--NLIDE--R";
        QTest::newRow("middle") << "middle"
                                << "FPNLIDE--R";
        QTest::newRow("last record") << "last"
                                     << "FP--IDE--R";
        // Prior onto the first record: nothing is left to move to.
        QTest::newRow("prior onto first") << "prior onto first"
                                          << "--NLIDE--R";
        QTest::newRow("next onto last") << "next onto last"
                                        << "FP--IDE--R";
        // While editing or inserting, moving stays possible; only Edit itself is off, and Post and
        // Cancel come on.
        QTest::newRow("editing") << "editing"
                                 << "FPNLID-PCR";
        QTest::newRow("inserting") << "inserting"
                                   << "FPNLID-PCR";
        // With no record there is nothing to move to, delete or edit, which leaves Insert and
        // Refresh.
        QTest::newRow("no record") << "empty"
                                   << "----I----R";
        QTest::newRow("read-only") << "read-only"
                                   << "FPNL-----R";
        QTest::newRow("closed") << "inactive"
                                << "----------";
        QTest::newRow("no data source") << "no source"
                                        << "----------";
    }
    void ButtonsFollowTheDataSetState() {
        QFETCH(QString, state);
        QFETCH(QString, expected);
        TTable* t = Orders();
        // Record 3 serves as the middle one, so at least one more must follow it.
        QVERIFY(t->RecordCount() > 3);
        // The "first" row has no branch below; this call is its whole setup.
        t->First();
        if (state == "middle")
            t->SetRecNo(3);
        else if (state == "last")
            t->Last();
        else if (state == "prior onto first") {
            t->SetRecNo(2);
            t->Prior();
            // Prior has reached record 1, yet Bof is still false, so the expected states cannot
            // come from Bof alone. The Eof check below is the same case at the other end.
            QVERIFY(!t->Bof());
        } else if (state == "next onto last") {
            t->SetRecNo(t->RecordCount() - 1);
            t->Next();
            QVERIFY(!t->Eof());
        } else if (state == "editing") {
            t->SetRecNo(3);
            t->Edit();
        } else if (state == "inserting") {
            t->SetRecNo(3);
            t->Insert();
        } else if (state == "empty") {
            // Meant to match no order, which leaves the open dataset empty.
            t->SetFilter("OrderNo < 0");
            t->SetFiltered(true);
        } else if (state == "read-only") {
            t->SetRecNo(3);
            t->ReadOnly = true;
            // Called by hand after setting ReadOnly; the other states must reach the navigator
            // without it.
            nav->EnableButtons();
        } else if (state == "inactive")
            t->Close();
        else if (state == "no source")
            nav->SetDataSource(nullptr);
        QCOMPARE(States(*nav), expected);
    }

    void ClicksMoveTheDataSetAndTheGrid() {
        TTable* t = Orders();
        const int count = t->RecordCount();
        // If all records fitted, TopRow would stay 0 and the scrolling check could not hold.
        QVERIFY(count > grid->VisibleRowCount());
        Click(*nav, nbLast);
        QCOMPARE(t->RecNo(), count);
        // The grid scrolled to show the new current record.
        QVERIFY(grid->TopRow() > 0);
        // Grid rows count from 0 and RecNo from 1, so the last record is row count - 1; an empty
        // rectangle would mean that it is not in view.
        QVERIFY(!grid->CellRect(0, count - 1).isEmpty());
        Click(*nav, nbPrior);
        QCOMPARE(t->RecNo(), count - 1);
        Click(*nav, nbFirst);
        QCOMPARE(t->RecNo(), 1);
        QCOMPARE(grid->TopRow(), 0);
        Click(*nav, nbNext);
        QCOMPARE(t->RecNo(), 2);

        // Edit and post keep the change; insert and cancel leave no record.
        TField* shipVia = t->FieldByName("ShipVIA");
        Click(*nav, nbEdit);
        QCOMPARE(t->State(), dsEdit);
        shipVia->SetAsString("Kayak");
        Click(*nav, nbPost);
        QCOMPARE(t->State(), dsBrowse);
        QCOMPARE(shipVia->AsString(), QString("Kayak"));
        Click(*nav, nbInsert);
        QCOMPARE(t->State(), dsInsert);
        // The record being inserted already counts, until Cancel takes it away and returns to
        // record 2.
        QCOMPARE(t->RecordCount(), count + 1);
        Click(*nav, nbCancel);
        QCOMPARE(t->State(), dsBrowse);
        QCOMPARE(t->RecordCount(), count);
        QCOMPARE(t->RecNo(), 2);
        QCOMPARE(shipVia->AsString(), QString("Kayak"));

        // The cached change survives a refresh; the position stays.
        Click(*nav, nbRefresh);
        QCOMPARE(t->RecNo(), 2);
        QCOMPARE(shipVia->AsString(), QString("Kayak"));
        QVERIFY(boxes.isEmpty());
    }

    void DeleteAsksFirst() {
        TTable* t = Orders();
        const int count = t->RecordCount();
        t->SetRecNo(2);
        const QVariant orderNo = t->FieldByName("OrderNo")->AsVariant();
        QStringList questions;
        bool answer = false;
        // Captures by reference, so changing answer later changes the reply of the hook already
        // installed.
        SetConfirmQuestionHook([&](QWidget*, const QString& q) {
            questions << q;
            return answer;
        });
        // Clears the hook on every way out, including the early return of a failed check. Declared
        // after questions and answer, it is destroyed before them, so the hook never refers to
        // dead locals.
        struct Unhook {
            ~Unhook() { SetConfirmQuestionHook({}); }
        } unhook;
        // The answer is still false: the question is asked, but the record stays and remains
        // current.
        Click(*nav, nbDelete);
        QCOMPARE(questions, QStringList{"Delete record?"});
        QCOMPARE(t->RecordCount(), count);
        QCOMPARE(t->FieldByName("OrderNo")->AsVariant(), orderNo);

        answer = true;
        Click(*nav, nbDelete);
        QCOMPARE(questions.size(), 2);
        QCOMPARE(t->RecordCount(), count - 1);
        QVERIFY(!t->Locate("OrderNo", orderNo));

        nav->ConfirmDelete = false;
        Click(*nav, nbDelete);
        // Still two questions: with ConfirmDelete off the third click deletes at once.
        QCOMPARE(questions.size(), 2);
        QCOMPARE(t->RecordCount(), count - 2);
    }

    void ErrorsReachTheErrorBox() {
        // The items are written through to the database, which refuses a
        // second item with the same order and item number.
        TTable* items = dm->Table2;
        // From here the navigator drives the items instead of the orders.
        nav->SetDataSource(dm->DataSource3);
        QVERIFY(items->RecordCount() > 0);
        items->First();
        const QVariant itemNo = items->FieldByName("ItemNo")->AsVariant();
        const int count = items->RecordCount();
        Click(*nav, nbInsert);
        // Together with the item number copied from the first item, this makes a pair that already
        // exists.
        items->FieldByName("OrderNo")->SetAsVariant(Orders()->FieldByName("OrderNo")->AsVariant());
        items->FieldByName("ItemNo")->SetAsVariant(itemNo);
        Click(*nav, nbPost);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains("unique", Qt::CaseInsensitive), qPrintable(boxes[0]));
        // Nothing is lost: the new record is still being inserted and can be fixed.
        QCOMPARE(items->State(), dsInsert);
        // Positions 7 and 8 are Post and Cancel, both still usable.
        QCOMPARE(States(*nav).mid(7, 2), QString("PC"));
        // A number the order does not use yet, so the same record now posts without a second
        // message.
        items->FieldByName("ItemNo")->SetAsInteger(9999);
        Click(*nav, nbPost);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(items->RecordCount(), count + 1);
    }

    void MainWindowNavigators() {
        // Destroys nav and grid too, so this test uses only the form's own navigators.
        window.reset();
        TForm1 form;
        Form1 = &form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        // Lets pending layout work for the newly shown page finish before positions are read.
        QCoreApplication::processEvents();

        // The designed rectangles are x, y, width and height. The loop compares only their size;
        // positions follow separately because DBNavigator3 moves with the height of its page.
        const struct {
            TDBNavigator* nav;
            const char* name;
            QWidget* page;
            TDataSource* source;
            QRect designed;
        } navigators[] = {
            {form.DBNavigator1,
             "DBNavigator1",
             form.TabSheet6,
             dm->DataSource2,
             {43, 194, 230, 25}},
            {form.DBNavigator2, "DBNavigator2", form.TabSheet3, dm->DataSource2, {10, 4, 230, 25}},
            {form.DBNavigator3,
             "DBNavigator3",
             form.TabSheet3,
             dm->DataSource3,
             {12, 256, 230, 25}},
        };
        for (const auto& n : navigators) {
            QCOMPARE(form.findChild<TDBNavigator*>(n.name), n.nav);
            QCOMPARE(n.nav->parentWidget(), n.page);
            QCOMPARE(n.nav->DataSource(), n.source);
            QVERIFY(n.nav->Flat());
            QCOMPARE(n.nav->size(), n.designed.size());
        }
        QCOMPARE(form.DBNavigator1->pos(), QPoint(43, 194));
        QCOMPARE(form.DBNavigator2->pos(), QPoint(10, 4));
        // DBNavigator3 keeps its distance from the page's bottom edge.
        QCOMPARE(form.DBNavigator3->x(), 12);
        // Designed at 256 on a page 487 high, so its top edge stays 231 pixels above the page's
        // bottom at any height.
        QCOMPARE(form.TabSheet3->height() - form.DBNavigator3->y(), 487 - 256);

        // Moving the orders moves the items grid to the new order's items.
        TTable* orders = dm->Table1;
        TTable* items = dm->Table2;
        TColumnX* orderNoColumn = form.DBGridX4->Columns().FindByFieldName("OrderNo");
        orders->First();
        const QVariant firstOrder = orders->FieldByName("OrderNo")->AsVariant();
        Click(*form.DBNavigator2, nbNext);
        const QVariant secondOrder = orders->FieldByName("OrderNo")->AsVariant();
        QVERIFY(secondOrder != firstOrder);
        // Without this an empty items table would pass the loop below unchecked.
        QVERIFY(items->RecordCount() > 0);
        for (int row = 0; row < items->RecordCount(); ++row) {
            // Makes FieldByName read the given row for the length of this block.
            TDataSet::TRowScope scope(items, row);
            QCOMPARE(items->FieldByName("OrderNo")->AsFloat(), secondOrder.toDouble());
        }
        // The footer under OrderNo shows the number of items.
        QCOMPARE(form.DBGridX4->GridFooterText(0, orderNoColumn),
                 QString::number(items->RecordCount()));
        // The items navigator follows its own, changed dataset.
        QCOMPARE(States(*form.DBNavigator3).left(2), QString("--"));
        // Next and Last, positions 2 and 3, are left out because they depend on how many items the
        // order has.
        QCOMPARE(States(*form.DBNavigator3).mid(4), QString("IDE--R"));
        Click(*form.DBNavigator2, nbPrior);
        QCOMPARE(orders->FieldByName("OrderNo")->AsVariant(), firstOrder);
        // The form is about to go out of scope, so the global pointer must not keep its address.
        Form1 = nullptr;
    }
};

int main(int argc, char** argv) {
    // Takes the place of the application object QTEST_MAIN would create. It is made before the
    // test object and so outlives it.
    TApplicationX app(argc, argv);
    TestNavigator test;
    // QTEST_MAIN would set this too; QFINDTESTDATA uses it to find files relative to the source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_navigator.moc"
