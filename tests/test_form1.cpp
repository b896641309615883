// The real main window over a fresh copy of the sample database: its frame,
// sorting by title click, the filter row, hiding and showing columns, and
// the settings file written on close and read on the next start.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "data/DM1.h"
#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/db/TDatabase.h"
#include "platform/print/TPreviewBox.h"
#include "platform/storage/TIniPropStorageManX.h"
#include "platform/storage/TPropStorageManX.h"
#include "platform/ui/TSaveDialog.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"

namespace {

// The description given to one part in the test's copy of the database.
const char* QuotedDescription = "Diver's \"best\" knife";

// Gives the sort state as one text per marked column, such as "PCost asc 1": field, direction,
// place in the sort. Comparing the list checks the direction, the numbering and the order of the
// markers at once. A marker other than smDownX reads as "desc".
QStringList Markers(TDBGridX* grid) {
    QStringList out;
    for (TColumnX* c : grid->SortMarkedColumns())
        out << QString("%1 %2 %3")
                   .arg(c->FieldName(), c->Title.SortMarker == smDownX ? "asc" : "desc")
                   .arg(c->Title.SortIndex);
    return out;
}

}  // namespace

class TestForm1 : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestDb> testDb;
    // These four depend on one another from top to bottom: the window uses the data module, and
    // the window's settings go through the manager. init() builds them in this order and cleanup()
    // takes them down in reverse.
    std::unique_ptr<TIniPropStorageManX> manager;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TForm1> form;
    QString iniFile;

    // Builds and shows a main window from the present data module and settings manager. init()
    // calls it for each test, and the settings test calls it again, after form.reset(), to stand
    // for another start of the program.
    void CreateForm() {
        form = std::make_unique<TForm1>();
        // The window is owned by form. Form1 is set anew each time, so that it refers to the
        // window now under test.
        Form1 = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Keyboard focus needs an active window, and tests below ask for hasFocus() and
        // focusWidget(). The pending events are then handled so that sizes and positions are
        // settled before a test reads them.
        QApplication::setActiveWindow(form.get());
        QCoreApplication::processEvents();
    }

    TColumnX* Column(const QString& field) const {
        return form->DBGridX1->Columns().FindByFieldName(field);
    }

    // The fields in the grid's present column order, a hidden one with "-" after its name. {"VNo",
    // "PCost-"} means VNo shown and PCost hidden behind it, so one comparison covers both order
    // and visibility.
    QStringList ColumnOrder() const {
        QStringList out;
        const TColumnsX& cols = form->DBGridX1->Columns();
        for (int i = 0; i < cols.Count(); ++i)
            out << cols[i]->FieldName() + (cols[i]->Visible() ? "" : "-");
        return out;
    }

    // A press and release on the column's own (lowest) title cell.
    void ClickTitle(const QString& field, Qt::KeyboardModifiers modifiers = {}) {
        TDBGridX* g = form->DBGridX1;
        const int pos = g->VisiblePosition(Column(field));
        // The title tree's leaves are looked up by visible position, so the column must be showing
        // for its title to be clicked.
        QVERIFY(pos >= 0);
        const QRect r = g->TitleNodeRect(g->TitleTree().Leaf(pos));
        // The middle of the cell is clicked because a press on a title's right border starts a
        // width drag instead, as FilterRowFollowsTheColumns does on purpose.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, modifiers, r.center());
    }

    // Clicks made with Ctrl only change the markers. This key release is what makes the grid apply
    // them to the query; the other way is to take the focus from the grid.
    void ReleaseCtrl() { QTest::keyRelease(form->DBGridX1, Qt::Key_Control, Qt::ControlModifier); }

  private slots:
    // Qt Test treats rows added here as global data: every test of the class runs once for each of
    // them, and a test with a _data function of its own runs for each combination.
    void initTestCase_data() { TTestDb::AddEngineRows(); }
    // Qt Test calls this before each test, so every test gets its own database copy, settings
    // file, data module and window, and edits or saved settings do not reach the next one.
    void init() {
        VELMAR_INIT_ENGINE();
        testDb = std::make_unique<TTestDb>();
        // One part gets a description with both kinds of quote.
        QCOMPARE(testDb->Exec(QString("UPDATE parts SET Description = '%1' WHERE PartNo = "
                                      "(SELECT PartNo FROM items ORDER BY PartNo LIMIT 1)")
                                  .arg(QString(QuotedDescription).replace("'", "''"))),
                 QString());
        // The settings file lies in the test database's directory and does not exist yet, so the
        // window starts with its designed layout.
        iniFile = testDb->Dir() + "/Velmar.Ini";
        manager = std::make_unique<TIniPropStorageManX>(iniFile);
        // The default manager has to be in place before CreateForm(), because a new window takes
        // its saved settings from it.
        SetDefaultPropStorageManager(manager.get());
        dm = std::make_unique<TDataModule1>();
        // The window and the tests reach the queries through this global, so it is set before the
        // window is made.
        DataModule1 = dm.get();
        CreateForm();
    }

    // Runs after each test, a failed one too. The window goes before the data module it shows, the
    // default manager is unset before the object behind it is destroyed, and the database goes
    // last. A test may have reset form already; resetting an empty pointer does nothing.
    void cleanup() {
        form.reset();
        dm.reset();
        DataModule1 = nullptr;
        SetDefaultPropStorageManager(nullptr);
        manager.reset();
        testDb.reset();
    }

    void TheFrameAsDesigned() {
        QCOMPARE(form->windowTitle(), QString("Form1"));
        QCOMPARE(form->size(), QSize(688, 515));
        QTabWidget* pc = form->PageControl1;
        const QStringList captions{"Grid1",  "Grid2",  "Master/Detale",
                                   "Grid3D", "DBList", "Edit Controls"};
        // The count comes first because the loop below indexes captions by tab number.
        QCOMPARE(pc->count(), captions.size());
        for (int i = 0; i < pc->count(); ++i) {
            QCOMPARE(pc->tabText(i), captions[i]);
            QCOMPARE(pc->widget(i)->objectName(), QString("TabSheet%1").arg(i + 1));
        }
        // With no saved settings the first page is the current one.
        // SettingsWrittenOnCloseAndRestored shows the other case.
        QCOMPARE(pc->currentWidget(), form->TabSheet1);
        // Every component is found by its name.
        for (const char* name : {"Panel1",
                                 "bInpPreview",
                                 "bPreview",
                                 "bOpenClose",
                                 "cCustomPreview",
                                 "bbCopy",
                                 "ToolBar1",
                                 "ToolButton1",
                                 "ToolButton2",
                                 "Label1",
                                 "DBLookupComboboxX1",
                                 "DBLookupComboboxX2",
                                 "PreviewSetupPanel",
                                 "DBGridX1",
                                 "PreviewBox1",
                                 "DBGridX2",
                                 "DBGridX3",
                                 "DBGridX4",
                                 "DBGridX5",
                                 "dbgList",
                                 "dbgList1",
                                 "cbDragNDrop",
                                 "DBGridX6",
                                 "DBDateTimeEditX2",
                                 "PopupMenu1",
                                 "pmNoVisibleCols"})
            QVERIFY2(form->findChild<QObject*>(name), name);
        // The preview panels are hidden: the tool panel and the grid fill the page.
        QVERIFY(!form->PreviewBox1->isVisible());
        QVERIFY(!form->PreviewSetupPanel->isVisible());
        QCOMPARE(form->Panel1->height(), 55);
        // QRect::bottom() is the last row inside the rectangle, so a grid reaching the end of a
        // page 460 pixels high has its bottom at 459.
        QCOMPARE(form->DBGridX1->geometry().bottom(), form->TabSheet1->height() - 1);

        // Each item is written as name=text, which pins the object name, the caption with its
        // shortcut letter and the order together. A separator has neither, so it stands as "-".
        QStringList items;
        for (QAction* a : form->PopupMenu1->actions())
            items << (a->isSeparator() ? "-" : a->objectName() + "=" + a->text());
        QCOMPARE(items,
                 QStringList({"ppmCut=Cu&t", "ppmCopy=&Copy", "ppmPaste=&Paste",
                              "ppmDelete=&Delete", "ppmSelectAll=Se&lect All", "-",
                              "ppmPreview=Pre&view", "ppmSaveSelection=Save selection as ..."}));
        // The grids that share the pop-up menu, and one that has none.
        for (TDBGridX* g : {form->DBGridX1, form->DBGridX2, form->DBGridX4, form->DBGridX5,
                            form->dbgList, form->dbgList1})
            QCOMPARE(g->PopupMenu.data(), form->PopupMenu1);
        QVERIFY(!form->DBGridX3->PopupMenu);
        QCOMPARE(form->SaveDialog1->FileName, QString("file1"));
        QCOMPARE(form->SaveDialog1->NameFilters(),
                 QStringList({"Text files (*.txt)", "Comma separated values (*.csv)",
                              "HTML file (*.htm)", "Rich Text Format (*.rtf)",
                              "Microsoft Excel Workbook (*.xls)"}));
        // The filter is a row of description|mask pairs. A semicolon between masks becomes a
        // space, and the mask is added in brackets even when the description already ends in
        // brackets, hence "Old (*.dat) (*.bin)".
        TSaveDialog other;
        other.Filter = "Plain text|*.txt;*.text|Old (*.dat)|*.bin";
        QCOMPARE(other.NameFilters(),
                 QStringList({"Plain text (*.txt *.text)", "Old (*.dat) (*.bin)"}));

        // Panel1's texts, places and keyboard order.
        QCOMPARE(form->bOpenClose->text(), QString("Close"));
        QCOMPARE(form->bOpenClose->geometry(), QRect(5, 6, 84, 25));
        QCOMPARE(form->cCustomPreview->text(), QString("Custom preview as bitmap"));
        QCOMPARE(form->bbCopy->toolTip(), QString("Copy selected area to clipboard"));
        QCOMPARE(form->Label1->text(), QString("<Filter>"));
        QWidget* chain[] = {form->bInpPreview, form->bPreview, form->bOpenClose,
                            form->cCustomPreview, form->bbCopy};
        // Each control must be followed directly by the next, with no other widget in between.
        // Five controls give four pairs, so the loop stops one short of the end.
        for (size_t i = 0; i + 1 < std::size(chain); ++i)
            QCOMPARE(chain[i]->nextInFocusChain(), chain[i + 1]);
        // ToolButton1 shows hidden columns and ToolButton2 hides them. Nothing is hidden at the
        // start, so only hiding is possible.
        QVERIFY(!form->ToolButton1->isEnabled());
        QVERIFY(form->ToolButton2->isEnabled());

        // Shown, the in-place preview takes the grid's place on the page.
        form->DBGridX1->hide();
        form->PreviewBox1->show();
        // Showing and hiding change the layout through events, which must be handled before the
        // geometry is read.
        QCoreApplication::processEvents();
        QCOMPARE(form->PreviewBox1->geometry().top(), form->Panel1->geometry().bottom() + 1);
        QCOMPARE(form->PreviewBox1->geometry().bottom(), form->TabSheet1->height() - 1);
        form->PreviewBox1->hide();
        form->DBGridX1->show();

        QVERIFY(form->FilterControls);
        // The filter controls are found by the field name of the column they stand under. The
        // lower-case and upper-case spellings show that the lookup ignores case.
        QCOMPARE(form->FilterControls->Find("vno"), form->Label1);
        QCOMPARE(form->FilterControls->Find("PDESCRIPTION"), form->DBLookupComboboxX2);
        // Only the date is compared, as the time of day moves on between creating the window and
        // this line.
        QCOMPARE(form->DBDateTimeEditX2->Value().toDateTime().date(), QDate::currentDate());
    }

    void OrdersGridAsDesigned() {
        TDBGridX* g = form->DBGridX1;
        QCOMPARE(g->DataSource(), DataModule1->DataSource1);
        QCOMPARE(ColumnOrder(), QStringList({"VNo", "VName1", "PNo", "PDescription", "PCost",
                                             "IQty", "VPreferred"}));
        QCOMPARE(g->FooterRowCount(), 2);
        // A TColor holds blue, green and red from the higher byte down, so 0x0000FFFF is full red
        // and green without blue: yellow.
        QCOMPARE(ColorToRGB(g->FooterColor), TColor(0x0000FFFF));
        // The footers over the whole query, in the grid's own texts.
        const int count = DataModule1->Query1->RecordCount();
        // With no records the count and sum footers would prove nothing.
        QVERIFY(count > 0);
        QCOMPARE(g->GridFooterText(0, Column("VNo")), QString("Sum of cost"));
        QCOMPARE(g->GridFooterText(1, Column("VNo")), QString("Record count"));
        QCOMPARE(g->GridFooterText(1, Column("VName1")), QString::number(count));
        QCOMPARE(g->GridFooterText(0, Column("PDescription")), QString("Sum"));
        // A footer can show a field other than its own column's: the second one under PCost holds
        // the display text of VNo, which its "VN " prefix gives away.
        QCOMPARE(g->GridFooterText(1, Column("PCost")),
                 DataModule1->Query1->FieldByName("VNo")->DisplayText());
        QVERIFY(g->GridFooterText(1, Column("PCost")).startsWith("VN "));
        // Auto-fit: the visible columns share the client width.
        int total = 0;
        for (TColumnX* c : g->VisibleColumns())
            total += c->DisplayWidth();
        // The sum leaves out what lies beside the columns, such as the one-pixel lines between
        // them, so it falls a little short of the viewport. Fewer than 30 pixels may be missing,
        // and the columns may not be wider than the viewport.
        QVERIFY(total > g->viewport()->width() - 30);
        QVERIFY(total <= g->viewport()->width());
    }

    void CaliforniaVendorsInRed() {
        // The drop-down list asks for each row it draws, with that row current.
        TQuery* vendors = DataModule1->qrVendors;
        int red = 0;
        for (int row = 0; row < vendors->RecordCount(); ++row) {
            // The scope makes this row the current one for one pass of the loop. Both the handler
            // and the State check below read the current record, so both must run inside it.
            TDataSet::TRowScope scope(vendors, row);
            // The handler changes the font and background through references. Fresh ones for each
            // row keep a red font from carrying over to the next vendor.
            TFont font("MS Sans Serif", -12);
            TColor background = clWindow;
            form->DBGridX1Columns1DropDownBoxGetCellParams(form->DBGridX1, Column("VName1"), font,
                                                           background, 0);
            const bool ca = vendors->FieldByName("State")->AsString() == "CA";
            QCOMPARE(font.Color(), ca ? clRed : clWindowText);
            QCOMPARE(background, clWindow);
            red += ca;
        }
        // Both kinds of vendor must occur, or one of the two colours would never have been
        // checked.
        QVERIFY(red > 0 && red < vendors->RecordCount());
        // The loop calls the handler directly, so this separately checks that the drop-down list
        // has a handler attached.
        QVERIFY(Column("VName1")->DropDownBox.OnGetCellParams);
    }

    void SortingByTitleClick() {
        TQuery* q = DataModule1->Query1;
        TDBGridX* g = form->DBGridX1;
        g->setFocus();
        // The designed markers number PCost first, while the designed SQL orders by Items.Qty
        // first. The two agree only after a title click rewrites the clause from the markers.
        QCOMPARE(Markers(g), QStringList({"PCost asc 1", "IQty asc 2"}));
        // value(12) is the thirteenth line, hence line13 below. It gives an empty string for a
        // line that does not exist as well as for an empty one, so the number of lines is checked
        // separately.
        QCOMPARE(q->SQL.value(12), QString("ORDER BY Items.Qty, Parts.Cost"));

        // One step of clicks on a single title and the state expected after it. Each step starts
        // from the markers the one before left, so their order matters.
        struct Step {
            const char* field;
            bool ctrl;
            int clicks;
            QStringList markers;
            const char* line13;
        };
        // The numbers are places in the select list: PNo is 4 and PCost 6. A plain click sorts by
        // that column alone and a second one reverses it. With Ctrl a column goes from ascending
        // to descending to unsorted: PNo, already descending, drops out and PCost moves up to 1,
        // then two clicks on PCost leave no sorting at all.
        const Step steps[] = {
            {"PNo", false, 1, {"PNo asc 1"}, "ORDER BY 4"},
            {"PNo", false, 1, {"PNo desc 1"}, "ORDER BY 4 DESC"},
            {"PCost", true, 1, {"PNo desc 1", "PCost asc 2"}, "ORDER BY 4 DESC, 6"},
            {"PNo", true, 1, {"PCost asc 1"}, "ORDER BY 6"},
            {"PCost", true, 2, {}, ""},
        };
        for (const Step& s : steps) {
            for (int i = 0; i < s.clicks; ++i)
                ClickTitle(s.field, s.ctrl ? Qt::ControlModifier : Qt::NoModifier);
            // With Ctrl held the markers are already final before the key is released. Releasing
            // it applies them to the query and must leave them as they are.
            if (s.ctrl) {
                QCOMPARE(Markers(g), s.markers);
                ReleaseCtrl();
            }
            QCOMPARE(Markers(g), s.markers);
            QCOMPARE(q->SQL.value(12), QString(s.line13));
            // The clause is rewritten in place, even when it becomes empty, so the SQL keeps its
            // 14 lines.
            QCOMPARE(q->SQL.size(), 14);
            QVERIFY(q->Active());
            // A new order starts again at the first record.
            QCOMPARE(q->RecNo(), 1);
        }
        ClickTitle("IQty");
        QCOMPARE(Markers(g), QStringList({"IQty asc 1"}));
        QCOMPARE(q->SQL.value(12), QString());
        QCOMPARE(q->SQL.size(), 15);
        QCOMPARE(q->SQL.value(14), QString("ORDER BY 7"));
        // The first record is the first in the new order.
        const int first = q->FieldByName("IQty")->AsInteger();
        // No quantity is below that of the first record, which is what puts it first in an
        // ascending order.
        for (q->First(); !q->Eof(); q->Next())
            QVERIFY(q->FieldByName("IQty")->AsInteger() >= first);
        QCOMPARE(form->bOpenClose->text(), QString("Close"));
    }

    void CtrlSortAppliedWhenTheGridLosesFocus() {
        TQuery* q = DataModule1->Query1;
        TDBGridX* g = form->DBGridX1;
        g->setFocus();
        // Focus arrives through the event loop, so it is waited for. Without it the grid could not
        // lose the focus further down.
        QTRY_VERIFY(g->hasFocus());
        ClickTitle("PNo", Qt::ControlModifier);
        // A Ctrl click adds to the designed markers and does not replace them, so PNo becomes the
        // third.
        QCOMPARE(Markers(g), QStringList({"PCost asc 1", "IQty asc 2", "PNo asc 3"}));
        QCOMPARE(q->SQL.value(12), QString("ORDER BY Items.Qty, Parts.Cost"));  // not yet
        form->DBLookupComboboxX1->setFocus();
        // The clause follows the marker numbers: PCost 1, IQty 2 and PNo 3 give "ORDER BY 6, 7,
        // 4". The check is repeated until it holds, as the focus change may be handled later.
        QTRY_COMPARE(q->SQL.value(12), QString("ORDER BY 6, 7, 4"));
        QVERIFY(q->Active());
    }

    void TitleClicksThatDoNotSort() {
        TDBGridX* g = form->DBGridX1;
        const QStringList before = Markers(g);
        ClickTitle("VName1");  // no title button
        QCOMPARE(Markers(g), before);
        // The shared upper cells above VNo ("Vendor of parts", "Vendor Number").
        const TTitleNodeX* leaf = g->TitleTree().Leaf(g->VisiblePosition(Column("VNo")));
        // Climbs from the cell above the leaf and stops at the node that has no host, the root,
        // which is not clicked. For "Vendor of parts|Vendor Number|1" that makes two clicks.
        for (const TTitleNodeX* n = leaf->Host; n && n->Host; n = n->Host)
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->TitleNodeRect(n).center());
        QCOMPARE(Markers(g), before);
        QCOMPARE(DataModule1->Query1->SQL.value(12), QString("ORDER BY Items.Qty, Parts.Cost"));
    }

    void SortingKeepsFilterAndSurvivesReopen() {
        TQuery* q = DataModule1->Query1;
        q->First();
        const double vendor = q->FieldByName("VNo")->AsFloat();
        form->DBLookupComboboxX1->SetKeyValue(vendor);
        ClickTitle("PCost");  // designed ascending: the click turns it descending
        // A plain click drops the IQty marker but still counts from PCost's designed direction, so
        // one click gives descending, not ascending.
        QCOMPARE(Markers(form->DBGridX1), QStringList({"PCost desc 1"}));
        QCOMPARE(q->SQL.value(12), QString("ORDER BY 6 DESC"));
        QVERIFY(q->RecordCount() > 0);
        QCOMPARE(q->RecNo(), 1);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("VNo")->AsFloat(), vendor);
        // The button closes the query and its second click opens it again. Filter and sorting must
        // both outlast this, as they belong to the query and not to its open records.
        QTest::mouseClick(form->bOpenClose, Qt::LeftButton);
        QCOMPARE(form->bOpenClose->text(), QString("Open"));
        QVERIFY(!q->Active());
        QTest::mouseClick(form->bOpenClose, Qt::LeftButton);
        QCOMPARE(form->bOpenClose->text(), QString("Close"));
        QCOMPARE(q->SQL.value(12), QString("ORDER BY 6 DESC"));
        // Higher than any cost, so the first record passes. From then on each cost may equal the
        // one before but not exceed it.
        double last = 1e300;
        for (q->First(); !q->Eof(); q->Next()) {
            QCOMPARE(q->FieldByName("VNo")->AsFloat(), vendor);
            QVERIFY(q->FieldByName("PCost")->AsFloat() <= last);
            last = q->FieldByName("PCost")->AsFloat();
        }
    }

    // An empty QVariant stands for a combo with nothing chosen and adds no condition. A whole
    // vendor number is written without decimals, 2014.0 as 2014.
    void FilterTexts_data() {
        QTest::addColumn<QVariant>("vendor");
        QTest::addColumn<QVariant>("part");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QVariant() << QVariant() << "";
        QTest::newRow("vendor") << QVariant(2014.0) << QVariant() << "VNo = 2014";
        QTest::newRow("fraction") << QVariant(1234.5) << QVariant() << "VNo = 1234.5";
        QTest::newRow("part") << QVariant() << QVariant("Dive computer")
                              << "PDescription = 'Dive computer'";
        QTest::newRow("both") << QVariant(2014.0) << QVariant("Dive computer")
                              << "VNo = 2014 And  PDescription = 'Dive computer'";
        // Inside the quoted text each single quote is doubled and double quotes stay as they are.
        // In the next row, a value of two single quotes becomes four, and with the enclosing pair
        // makes six.
        QTest::newRow("quotes") << QVariant() << QVariant(QuotedDescription)
                                << "PDescription = 'Diver''s \"best\" knife'";
        QTest::newRow("only quotes")
            << QVariant(5641.0) << QVariant("''") << "VNo = 5641 And  PDescription = ''''''";
    }

    // QueryFilterText is static and works from its arguments alone, so no query needs to be
    // filtered to check the text.
    void FilterTexts() {
        QFETCH(QVariant, vendor);
        QFETCH(QVariant, part);
        QFETCH(QString, text);
        QCOMPARE(TForm1::QueryFilterText(vendor, part), text);
    }

    void FilteringByTheCombos() {
        TQuery* q = DataModule1->Query1;
        TDBGridX* g = form->DBGridX1;
        const int all = q->RecordCount();
        // Taking the vendor from the last record means the position has to change for the RecNo
        // check below to hold.
        q->Last();
        const double vendor = q->FieldByName("VNo")->AsFloat();

        form->DBLookupComboboxX1->SetKeyValue(vendor);
        QCOMPARE(q->Filter(), "VNo = " + QString::number(vendor));
        QCOMPARE(q->RecNo(), 1);
        const int vendorRows = q->RecordCount();
        // Some rows must remain and some must go; otherwise a filter that was never applied could
        // pass.
        QVERIFY(vendorRows > 0 && vendorRows < all);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("VNo")->AsFloat(), vendor);
        // The footers count what the filter lets through, not the whole query.
        QCOMPARE(g->GridFooterText(1, Column("VName1")), QString::number(vendorRows));

        // A description with quotes filters to exactly its rows.
        form->DBLookupComboboxX1->SetKeyValue(QVariant());
        // The vendor was cleared just before, so only the description filters here and its quotes
        // are tested on the database records, not just as text.
        form->DBLookupComboboxX2->SetKeyValue(QString(QuotedDescription));
        QVERIFY(q->RecordCount() > 0);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("PDescription")->AsString(), QString(QuotedDescription));

        // Alt+Del in the part combo shows every record again.
        form->DBLookupComboboxX2->setFocus();
        QTest::keyClick(form->DBLookupComboboxX2, Qt::Key_Delete, Qt::AltModifier);
        // An emptied combo shows "<All>", and with neither combo set the filter text is empty,
        // which brings back the full count.
        QCOMPARE(form->DBLookupComboboxX2->Text(), QString("<All>"));
        QCOMPARE(q->Filter(), QString());
        QCOMPARE(q->RecordCount(), all);
    }

    void FilterPostsAnEditFirst() {
        TQuery* q = DataModule1->Query1;
        q->First();
        // Filtering may move the current record, so a bookmark is kept to find the edited one
        // again.
        const TBookmark edited = q->GetBookmark();
        q->Edit();
        q->FieldByName("IQty")->SetAsInteger(4321);
        // The combo is empty already, so setting it to empty raises no change event and the edit
        // stays open. The direct call to SetQueryFilter() is then what must post it.
        form->DBLookupComboboxX2->SetKeyValue(QVariant());  // no change: no event
        QCOMPARE(q->State(), dsEdit);
        form->SetQueryFilter();
        QCOMPARE(q->State(), dsBrowse);
        q->GotoBookmark(edited);
        QCOMPARE(q->FieldByName("IQty")->AsInteger(), 4321);  // kept in the cache
    }

    void VendorChosenWhileClosed() {
        TQuery* q = DataModule1->Query1;
        q->Last();
        const double vendor = q->FieldByName("VNo")->AsFloat();
        QTest::mouseClick(form->bOpenClose, Qt::LeftButton);
        QVERIFY(!q->Active());
        form->DBLookupComboboxX1->SetKeyValue(vendor);
        QVERIFY(!q->Active());  // nothing visible changes
        // The filter text is set on the closed query at once and takes effect when the query is
        // opened, without the combo being touched again.
        QCOMPARE(q->Filter(), "VNo = " + QString::number(vendor));
        QTest::mouseClick(form->bOpenClose, Qt::LeftButton);
        QVERIFY(q->Active());
        QCOMPARE(form->bOpenClose->text(), QString("Close"));
        QVERIFY(q->RecordCount() > 0);
        for (q->First(); !q->Eof(); q->Next())
            QCOMPARE(q->FieldByName("VNo")->AsFloat(), vendor);
    }

    void FilterRowFollowsTheColumns() {
        TDBGridX* g = form->DBGridX1;
        // Walks the columns from the left, starting at 13. A column of width 60 there gets a
        // control at 14 with a width of 59, and the next column starts at 13 + 60 + 1 = 74.
        // Columns without a filter control still move x along.
        auto expectLinedUp = [&] {
            int x = 13;
            const TColumnsX& cols = g->Columns();
            for (int i = 0; i < cols.Count(); ++i) {
                const int w = cols[i]->DisplayWidth();
                if (QWidget* c = form->FilterControls->Find(cols[i]->FieldName())) {
                    QCOMPARE(c->x(), x + 1);
                    QCOMPARE(c->width(), w - 1);
                }
                x += w + 1;
            }
        };
        expectLinedUp();
        QCOMPARE(form->Label1->x(), 14);
        QCOMPARE(form->DBLookupComboboxX1->x(), 13 + Column("VNo")->DisplayWidth() + 1 + 1);

        // The user drags the right border of VName1's title to the right:
        // the vendor combo widens with the column.
        const int before = form->DBLookupComboboxX1->width();
        // Leaf(1) is the second visible column, VName1, as the columns still have their designed
        // order.
        const QRect title = g->TitleNodeRect(g->TitleTree().Leaf(1));
        const QPoint border(title.right(), title.center().y());
        QTest::mousePress(g->viewport(), Qt::LeftButton, {}, border);
        // The drag needs moves between press and release. They go to 20 and then 40 pixels, but
        // auto-fit shares the width out again, so less than the full 40 is asked of the combo.
        QTest::mouseMove(g->viewport(), border + QPoint(20, 0));
        QTest::mouseMove(g->viewport(), border + QPoint(40, 0));
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, border + QPoint(40, 0));
        QCoreApplication::processEvents();
        QVERIFY2(form->DBLookupComboboxX1->width() > before + 20,
                 qPrintable(QString::number(form->DBLookupComboboxX1->width())));
        expectLinedUp();

        // A wider base width in code does the same.
        const int dragged = form->DBLookupComboboxX1->width();
        // Width() is the base width, from which auto-fit works out the DisplayWidth() seen on
        // screen. Doubling the base widens the shown column, though not to exactly twice the size.
        Column("VName1")->SetWidth(Column("VName1")->Width() * 2);
        QCoreApplication::processEvents();
        QVERIFY(form->DBLookupComboboxX1->width() > dragged);
        expectLinedUp();

        // VNo moved to the fourth place: the label follows it.
        Column("VNo")->SetIndex(3);
        QCoreApplication::processEvents();
        expectLinedUp();
        QVERIFY(form->Label1->x() > form->DBLookupComboboxX1->x());
        QCOMPARE(form->DBLookupComboboxX1->x(), 14);

        // The window grows: the auto-fit widths change and the row follows.
        form->resize(900, 515);
        QCoreApplication::processEvents();
        expectLinedUp();
    }

    void HideAndShowColumns() {
        TDBGridX* g = form->DBGridX1;
        QToolButton* hide = form->ToolButton2;
        QToolButton* show = form->ToolButton1;
        // The menu lists the hidden columns from the top with the one hidden last first.
        // ToolButton1 shows the top item, while clicking an item shows that very column.
        auto captions = [&] {
            QStringList out;
            for (QAction* a : form->pmNoVisibleCols->actions())
                out << a->text();
            return out;
        };

        // Two hidden, one back: IQty returns, VPreferred stays hidden.
        QTest::mouseClick(hide, Qt::LeftButton);
        QTest::mouseClick(hide, Qt::LeftButton);
        QCOMPARE(captions(), QStringList({"Qry\t6", "Preferred"}));
        QVERIFY(show->isEnabled());
        QTest::mouseClick(show, Qt::LeftButton);
        QCOMPARE(ColumnOrder(), QStringList({"VNo", "VName1", "PNo", "PDescription", "PCost",
                                             "IQty", "VPreferred-"}));
        QCOMPARE(captions(), QStringList({"Preferred"}));

        // VPreferred, IQty and PCost hidden; the VPreferred item brings it back
        // after PDescription; then ToolButton1 shows PCost, then IQty.
        QTest::mouseClick(hide, Qt::LeftButton);
        QTest::mouseClick(hide, Qt::LeftButton);
        QCOMPARE(ColumnOrder(), QStringList({"VNo", "VName1", "PNo", "PDescription", "PCost-",
                                             "IQty-", "VPreferred-"}));
        // The bottom item is the column hidden first, VPreferred. A column shown again goes to the
        // end of the visible ones, ahead of those still hidden, which is why it now stands before
        // PCost.
        form->pmNoVisibleCols->actions().last()->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(ColumnOrder(), QStringList({"VNo", "VName1", "PNo", "PDescription", "VPreferred",
                                             "PCost-", "IQty-"}));
        QCOMPARE(captions(), QStringList({"Cost\t5", "Qry\t6"}));
        QTest::mouseClick(show, Qt::LeftButton);
        QCOMPARE(ColumnOrder(), QStringList({"VNo", "VName1", "PNo", "PDescription", "VPreferred",
                                             "PCost", "IQty-"}));
        QTest::mouseClick(show, Qt::LeftButton);
        QVERIFY(!show->isEnabled());
        QVERIFY(hide->isEnabled());
        QVERIFY(form->pmNoVisibleCols->actions().isEmpty());

        // Seven clicks hide everything; the first column's item is on top.
        for (int i = 0; i < 7; ++i)
            QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(!hide->isEnabled());
        QCOMPARE(captions().size(), 7);
        QCOMPARE(captions().first(), QString("Vendor Number\t1"));
        QVERIFY(g->VisibleColumns().empty());
        // An item shows its column and enables hiding again.
        form->pmNoVisibleCols->actions()[2]->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(g->VisibleColumns().size(), size_t(1));
        QCOMPARE(g->VisibleColumns().front()->FieldName(), QString("PNo"));
        QVERIFY(hide->isEnabled());
        QVERIFY(show->isEnabled());
        // The invariant: the hidden columns follow in the order of the items.
        const QList<QAction*> items = form->pmNoVisibleCols->actions();
        // The one visible column has index 0, so hidden item k belongs to column 1 + k. Each
        // action carries its column as a void pointer in data(). Showing the top item therefore
        // never needs to reorder the other hidden columns.
        for (int k = 0; k < items.size(); ++k)
            QCOMPARE(g->Columns()[1 + k], static_cast<TColumnX*>(items[k]->data().value<void*>()));
    }

    void DraggedLastColumnIsHiddenNext() {
        // Index 6 is the last of the seven places. The button goes by position, so the column
        // dragged there is hidden next, whatever it was designed to be.
        Column("VNo")->SetIndex(6);
        QTest::mouseClick(form->ToolButton2, Qt::LeftButton);
        QVERIFY(!Column("VNo")->Visible());
        QCOMPARE(form->pmNoVisibleCols->actions().first()->text(), QString("Vendor Number\t1"));
    }

    // A title holds its levels separated by bars, and the caption keeps the last two with a tab
    // between them: "a|b|c|d" becomes "c\td". Qt menus put what follows a tab in a column of its
    // own. A single level has no tab, and an empty upper level leaves the tab in front.
    void HiddenColumnCaptions_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::newRow("three levels") << "Vendor of parts|Vendor Number|1"
                                      << "Vendor Number\t1";
        QTest::newRow("two levels") << "Name|First"
                                    << "Name\tFirst";
        QTest::newRow("one level") << "Preferred"
                                   << "Preferred";
        QTest::newRow("four levels") << "a|b|c|d"
                                     << "c\td";
        QTest::newRow("leading bar") << "|x"
                                     << "\tx";
    }

    void HiddenColumnCaptions() {
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QCOMPARE(TForm1::HiddenColumnCaption(title), caption);
    }

    void Grid2PaintsAndDecorates() {
        TQuery* q = DataModule1->Query1;
        TDBGridX* g = form->DBGridX2;
        // Bold rows of quantity 17 (and not of 170).
        for (int qty : {17, 170}) {
            // The handler judges the current record, so the quantity is written to a real record
            // and posted before the handler is called. 170 begins with the same digits as 17 and
            // must not turn bold.
            q->First();
            q->Edit();
            q->FieldByName("IQty")->SetAsInteger(qty);
            q->Post();
            TFont font("MS Sans Serif", -12);
            TColor background = clWindow;
            form->DBGridX2GetCellParams(g, g->Columns()[0], font, background, 0);
            QCOMPARE(bool(font.Style() & fsBold), qty == 17);
        }
        // Footer texts get their prefix and suffix.
        auto footer = [&](const QString& field, const QString& text) {
            TFont font;
            TColor background = clYellow;
            TAlignment alignment = taCenter;
            QString out = text;
            form->DBGridX2GetFooterParams(g, 0, 0, g->Columns().FindByFieldName(field), font,
                                          background, alignment, 0, out);
            return out;
        };
        QCOMPARE(footer("PDescription", "17"), QString("Qty = 17"));
        QCOMPARE(footer("VName", "1158"), QString("1158 records"));
        QCOMPARE(footer("PCost", "1,000.0000"), QString("1,000.0000"));

        // The current row is painted aqua outside the focused cell.
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        g->setFocus();
        QCoreApplication::processEvents();
        q->First();
        q->Next();
        const QImage image = g->viewport()->grab().toImage();
        const QRect cell = g->CellRect(3, q->CurrentRow());  // PDescription, not focused
        QVERIFY(cell.isValid());
        // The colour must match exactly, so the point sampled near the right edge has to be
        // background and not text. The same column one row below shows that aqua marks only the
        // current row.
        QCOMPARE(image.pixelColor(cell.right() - 2, cell.center().y()), QColor(0, 255, 255));
        const QRect other = g->CellRect(3, q->CurrentRow() + 1);
        QVERIFY(image.pixelColor(other.right() - 2, other.center().y()) != QColor(0, 255, 255));
    }

    // The designed fonts are stood in for by Liberation Sans, in which the
    // designed captions fit their designed places.
    void DesignedFontsStandIn() {
        for (const char* name : {"MS Sans Serif", "Arial"})
            QCOMPARE(QFontInfo(TFont(name, -11).ToQFont()).family(), QString("Liberation Sans"));
        QPushButton* b = form->cCustomPreview;
        QCOMPARE(b->width(), 133);
        QStyleOptionButton option;
        option.initFrom(b);
        // The room inside the button comes from the style, without its borders. The text is
        // measured in the font the button really uses.
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) <= room.width());
        for (QCheckBox* box : form->Panel3->findChildren<QCheckBox*>()) {
            QStyleOptionButton o;
            o.initFrom(box);
            const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, box);
            // In a caption "&&" is drawn as a single ampersand, so it is measured as one.
            QString caption = box->text().replace("&&", "&");
            QVERIFY2(box->fontMetrics().horizontalAdvance(caption) <= text.width(),
                     qPrintable(caption));
        }
    }

    void DBListCheckBoxes() {
        form->PageControl1->setCurrentWidget(form->TabSheet5);
        QCoreApplication::processEvents();
        TDBGridX* list = form->dbgList;
        TDBGridX* list1 = form->dbgList1;
        // Kept to show at the end that the check boxes change the upper grid only.
        const TGridOptions lowerOptions = list1->Options();
        // Each box switches either a TGridOptions flag or a TGridOptionsX flag; the zero in the
        // other place tells the loop which set to read.
        const struct {
            QCheckBox* box;
            TGridOptions option;
            TGridOptionsX optionX;
        } toggles[] = {
            {form->cbTitle, dgTitles, 0},
            {form->cbShowIndicator, dgIndicator, 0},
            {form->cbClearSelection, 0, dgxClearSelection},
            {form->cbHighlightFocus, 0, dgxHighlightFocus},
            {form->cbMultiselect, dgMultiSelect, 0},
        };
        for (const auto& t : toggles) {
            const bool was =
                t.option ? (list->Options() & t.option) : (list->OptionsX() & t.optionX);
            QCOMPARE(t.box->isChecked(), was);  // the boxes start as the grid is set
            // The click lands near the left edge, on the box itself. The middle of a wide check
            // box can lie beyond the part that reacts to clicks.
            QTest::mouseClick(t.box, Qt::LeftButton, {}, QPoint(4, t.box->height() / 2));
            const bool now =
                t.option ? (list->Options() & t.option) : (list->OptionsX() & t.optionX);
            // Each flag is compared with its own earlier state, so the test does not depend on how
            // the grid was designed. The flags stay switched afterwards.
            QCOMPARE(now, !was);
        }
        QCOMPARE(list1->Options(), lowerOptions);

        QVERIFY(!list1->isVisible());
        QTest::mouseClick(form->cbDragNDrop, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(list1->isVisible());
        QCOMPARE(list->DragMode, dmAutomatic);
        QCOMPARE(list1->DataSet()->RecordCount(), 0);
        QTest::mouseClick(form->cbDragNDrop, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(!list1->isVisible());
        QCOMPARE(list->DragMode, dmManual);

        // Dichromatic: odd records one colour, even ones the other.
        form->cbDichromatic->setChecked(true);
        TDataSet* customers = list->DataSet();
        QList<TColor> colours;
        for (int row = 0; row < 3; ++row) {
            TDataSet::TRowScope scope(customers, row);
            TFont font;
            TColor background = clWindow;
            form->dbgListGetCellParams(list, list->Columns()[0], font, background, 0);
            colours << background;
        }
        QCOMPARE(colours, QList<TColor>({16762052, 16768477, 16762052}));
        form->cbDichromatic->setChecked(false);
        TColor background = clWindow;
        TFont font;
        form->dbgListGetCellParams(list, list->Columns()[0], font, background, 0);
        QCOMPARE(background, clWindow);
    }

    // Closed while a cell is being edited: the focused cell editor is no
    // component of the window, so the listing leaves ActiveControl out.
    void ClosedWhileEditingACell() {
        form->DBGridX1->setFocus();
        // F2 opens the cell editor, which takes the focus from the grid and so becomes the
        // window's focused widget.
        QTest::keyClick(form->DBGridX1, Qt::Key_F2);
        QWidget* editor = form->DBGridX1->InplaceEditor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(form->focusWidget(), editor);
        QVERIFY(form->close());
        // A missing listing becomes an empty list, so it fails the count below and does not break
        // the lookup.
        const QStringList lines = manager->ReadListing("TForm1").value_or(QStringList());
        // One line fewer than the 24 of an ordinary close: ActiveControl is the one left out. The
        // window's own properties are indented by two spaces, which is what the pattern looks for.
        QCOMPARE(lines.size(), 23);
        QCOMPARE(lines.filter(QRegularExpression("^  ActiveControl")), QStringList());
    }

    void SettingsWrittenOnCloseAndRestored() {
        // Nothing is written while the window is open; closing it creates the file.
        QVERIFY(!QFile::exists(iniFile));
        QVERIFY(form->close());
        // The file itself: one section, keys Line0 to Line23 in order.
        QFile file(iniFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList keys;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("Line"))
                keys << QString::fromLatin1(line.left(line.indexOf('=')));
            else if (!line.trimmed().isEmpty())
                QCOMPARE(line.trimmed(), QByteArray("[TForm1]"));
        // Any other line that is not blank has to be the section header, so these 24 keys are the
        // whole contents. Their numbers must run from 0 without a gap, in file order.
        QCOMPARE(keys.size(), 24);
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(keys[i], QString("Line%1").arg(i));
        // Read through the manager, the same lines come back without their keys. Deeper components
        // are indented further: the page control's property by four spaces, the grid's by eight.
        const QStringList lines = manager->ReadListing("TForm1").value_or(QStringList());
        QCOMPARE(lines.size(), 24);
        QCOMPARE(lines[0], QString("object Form1: TForm1"));
        QVERIFY(lines.contains("    ActivePage = TabSheet1"));
        QVERIFY(
            lines.contains("        Columns.ColumnsIndex = "
                           "'\"VNo\",\"VName1\",\"PNo\",\"PDescription\",\"PCost\",\"IQty\","
                           "\"VPreferred\"'"));

        // A second run: the user moves a column, hides one, changes page, closes.
        form.reset();
        // The old window must be gone and the new one made after the close, as a window reads its
        // settings when it starts.
        CreateForm();
        Column("PNo")->SetIndex(0);
        QTest::mouseClick(form->ToolButton2, Qt::LeftButton);  // hides VPreferred
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        // setGeometry() places the window without its frame, so the outer rectangle is read
        // afterwards and before closing, to be compared with the next start.
        form->setGeometry(QRect(QPoint(10, 20), QSize(700, 530)));
        QCoreApplication::processEvents();
        const QRect outer = form->frameGeometry();
        QVERIFY(form->close());
        form.reset();

        // The third start finds the page and the order; every column is visible.
        CreateForm();
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet3);
        QCOMPARE(form->frameGeometry(), outer);  // where the user left it, not centred
        // The order is restored but not the hiding: VPreferred was hidden at the close and appears
        // here without the "-".
        QCOMPARE(ColumnOrder(), QStringList({"PNo", "VNo", "VName1", "PDescription", "PCost",
                                             "IQty", "VPreferred"}));
    }
};

// Supplies main(), which makes the application object and runs the class. The .moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same unit.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
