// The main window as a screen reader hears it, through Qt's accessibility
// interfaces: buttons and check boxes by caption and state, the lookup
// combo boxes by shown text and key, and every grid as a table of its
// cells, titles, current cell, selection and footers.
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "data/DM1.h"
#include "platform/controls/TDBCheckBoxX.h"
#include "platform/controls/TDBComboBoxX.h"
#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/controls/TDBEditX.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/controls/TDBNavigator.h"
#include "platform/controls/TDBNumberEditX.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"
#include "platform/grid/TDBGridXAccessible.h"
#include "tests/MainWindowFixture.h"
#include "ui/Unit2.h"

namespace {

// Compares what Qt's accessibility interfaces report for live controls with what the controls,
// grids and datasets themselves say. Start and Stop of the fixture bracket each test function, and
// the helpers Of, Name and Texts turn a control into its interface and the words heard. Tests
// often hold one interface, change the control or move its dataset, and read again through the
// same pointer, so the answers have to follow the current state. Values that depend on the data
// are read from the datasets instead of being written out.
QAccessibleInterface* Of(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

// A missing interface gives "(none)", so a comparison fails with a readable text instead of a null
// access.
QString Name(QAccessibleInterface* i) {
    return i ? i->text(QAccessible::Name) : QString("(none)");
}

// Keeps the order of the list, which matters for header cells: they are compared from the
// outermost level inwards.
QStringList Texts(const QList<QAccessibleInterface*>& list) {
    QStringList out;
    for (QAccessibleInterface* i : list)
        out << Name(i);
    return out;
}

}  // namespace

class TestAccessibility : public QObject, TMainWindowFixture {
    Q_OBJECT

    QAccessibleTableInterface* Table(TDBGridX* grid) {
        // Null covers both a grid without an interface and an interface that is no table, so one
        // QVERIFY by the caller catches either.
        QAccessibleInterface* i = Of(grid);
        return i ? i->tableInterface() : nullptr;
    }

  private slots:
    void init() { Start(); }
    void cleanup() { Stop(); }

    void ButtonsAndCheckBoxes() {
        ShowPage(form->TabSheet5);
        const struct {
            QAbstractButton* button;
            QAccessible::Role role;
            const char* heard;
            int checked;  // -1: not a check box
        } expected[] = {
            {form->bOpenClose, QAccessible::Button, "Close", -1},
            {form->bPreview, QAccessible::Button, "Preview", -1},
            {form->bInpPreview, QAccessible::Button, "Inplace preview", -1},
            {form->cCustomPreview, QAccessible::Button, "Custom preview as bitmap", -1},
            {form->bbCopy, QAccessible::Button, "Copy", -1},
            {form->ToolButton1, QAccessible::ButtonMenu, "Show the hidden column", -1},
            {form->ToolButton2, QAccessible::Button, "Hide the last column", -1},
            {form->DBNavigator2->Button(nbFirst), QAccessible::Button, "First record", -1},
            {form->DBNavigator3->Button(nbPost), QAccessible::Button, "Post edit", -1},
            {form->cbTitle, QAccessible::CheckBox, "Show title", 1},
            {form->cbMultiselect, QAccessible::CheckBox, "Multiselect", 1},
            {form->cbDragNDrop, QAccessible::CheckBox, "Drag&Drop", 0},
            {form->cbDichromatic, QAccessible::CheckBox, "Dichromatic", 0},
        };
        for (const auto& e : expected) {
            QAccessibleInterface* i = Of(e.button);
            QVERIFY(i);
            QCOMPARE(i->role(), e.role);
            QCOMPARE(Name(i), QString(e.heard));
            if (e.checked >= 0) {
                QVERIFY(i->state().checkable);
                // The state flag is a one-bit field, cast to int to match the 0 or 1 of the table;
                // rows with -1 skip both checks.
                QCOMPARE(int(i->state().checked), e.checked);
            }
        }
        // The vendor picker's glyph buttons and list.
        TForm2 picker;
        // The glyph buttons are queried on a picker that this test never shows, so their names
        // must be there from construction.
        QCOMPARE(Name(Of(picker.SpeedButton1)), QString("Accept"));
        QCOMPARE(Name(Of(picker.SpeedButton2)), QString("Cancel"));
        QCOMPARE(Name(Of(picker.DBGridX1)), QString("Vendors"));
        // A click defaults to the middle of the widget, which in a wide check box can lie beyond
        // its caption, where nothing reacts. The point (4, 8) is near the left edge, where the box
        // is drawn. The table above found this box unchecked, so one click checks it.
        QTest::mouseClick(form->cbDragNDrop, Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY(Of(form->cbDragNDrop)->state().checked);
        QTest::mouseClick(form->bOpenClose, Qt::LeftButton);
        // The same button was heard as "Close" above: its name follows the changed caption.
        QCOMPARE(Name(Of(form->bOpenClose)), QString("Open"));
    }

    void LookupComboBoxes() {
        TDBLookupComboboxX* vendors = form->DBLookupComboboxX1;
        QAccessibleInterface* i = Of(vendors);
        QVERIFY(i);
        QCOMPARE(i->role(), QAccessible::ComboBox);
        QCOMPARE(Name(i), QString("Vendor filter"));
        QAccessibleValueInterface* value = i->valueInterface();
        QVERIFY(value);
        QCOMPARE(i->text(QAccessible::Value), vendors->Text());  // its special row
        // Without a key the two readings differ: the text is that of the special row, while the
        // value is null.
        QVERIFY(value->currentValue().isNull());
        TDataSet* list = dm->qrVendors;
        // Key and name are copied from the second vendor before the box is set, so the expected
        // values don't depend on where the list stands afterwards.
        list->First();
        list->Next();
        const QVariant key = list->FieldByName("VendorNo")->AsVariant();
        const QString shown = list->FieldByName("VendorName")->AsString();
        vendors->SetKeyValue(key);
        QCOMPARE(i->text(QAccessible::Value), shown);
        // Compared as doubles, so that an integer and a floating-point variant of the same key
        // count as equal.
        QCOMPARE(value->currentValue().toDouble(), key.toDouble());
        // A reader's drop-down action opens the list.
        QVERIFY(i->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        QVERIFY(i->state().collapsed);

        // The bound box on the edit page names the current order's customer.
        QAccessibleInterface* bound = Of(form->DBLookupComboboxX3);
        TTable* orders = dm->Table1;
        orders->First();
        const QVariant custNo = orders->FieldByName("CustNo")->AsVariant();
        // The expected name comes from the customer table by the order's CustNo, a path
        // independent of the combo box.
        const QVariant company = dm->tCustomer->Lookup("CustNo", custNo, "Company");
        QCOMPARE(bound->text(QAccessible::Value), company.toString());
        QCOMPARE(bound->valueInterface()->currentValue().toInt(), custNo.toInt());
        // Only the dataset moves here; the interface fetched before must name the next order's
        // customer without being queried again.
        orders->Next();
        QCOMPARE(
            bound->text(QAccessible::Value),
            dm->tCustomer->Lookup("CustNo", orders->FieldByName("CustNo")->AsVariant(), "Company")
                .toString());
    }

    void GridAsATable() {
        TDBGridX* g = form->DBGridX1;
        QAccessibleInterface* i = Of(g);
        QVERIFY(i);
        QCOMPARE(i->role(), QAccessible::Table);
        QCOMPARE(Name(i), QString("Parts of the vendors"));
        QAccessibleTableInterface* t = i->tableInterface();
        QVERIFY(t);
        TQuery* q = dm->Query1;
        // Rows are the records of the dataset, not the lines that fit on the screen.
        QCOMPARE(t->rowCount(), q->RecordCount());
        QCOMPARE(t->columnCount(), 7);
        // Column titles: the own caption, the upper levels as its headers.
        QCOMPARE(t->columnDescription(0), QString("1"));
        QCOMPARE(t->columnDescription(6), QString("Preferred"));
        QAccessibleInterface* cell = t->cellAt(2, 4);  // PCost of the third record
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(t->cellAt(2, 4), cell);  // made once, then kept
        QAccessibleTableCellInterface* ci = cell->tableCellInterface();
        QCOMPARE(ci->rowIndex(), 2);
        QCOMPARE(ci->columnIndex(), 4);
        QCOMPARE(ci->table(), i);
        // Headers run from the top level down to the column's own caption. Captions count from 1
        // and table columns from 0, so column 4 ends with "5".
        QCOMPARE(Texts(ci->columnHeaderCells()), QStringList({"Parts", "Cost", "5"}));
        {
            // ColumnDisplayText takes no row, so the scope supplies it: within these braces the
            // grid answers for row 2, the row of the cell under test.
            TDataSet::TRowScope scope(q, 2);
            QCOMPARE(Name(cell), g->ColumnDisplayText(g->Columns().FindByFieldName("PCost")));
            QCOMPARE(Name(t->cellAt(2, 1)),
                     g->ColumnDisplayText(g->Columns().FindByFieldName("VName1")));
        }
        // Cells are children row by row: with 7 columns, cell (2, 4) comes 2 * 7 + 4 = 18 places
        // after cell (0, 0). Counting from that cell leaves open how many other children precede
        // it.
        QCOMPARE(i->indexOfChild(cell), i->indexOfChild(t->cellAt(0, 0)) + 2 * 7 + 4);
        QCOMPARE(i->child(i->indexOfChild(cell)), cell);
        // A record far below the screen is there too, marked off screen.
        QAccessibleInterface* far = t->cellAt(q->RecordCount() - 1, 0);
        QVERIFY(far && far->state().offscreen);
        QVERIFY(!cell->state().offscreen);
        // Rows count from 0, so the record count itself is one past the last row and gives no
        // cell.
        QVERIFY(t->cellAt(q->RecordCount(), 0) == nullptr);
        // The check box column reads its state.
        QAccessibleInterface* preferred = t->cellAt(0, 6);
        QVERIFY(preferred->state().checkable);
        {
            // The expected state is the field's value in record 0, read while the scope stands
            // there.
            TDataSet::TRowScope scope(q, 0);
            QCOMPARE(bool(preferred->state().checked),
                     dm->Query1->FieldByName("VPreferred")->AsBoolean());
        }
        // The point of a cell finds that cell.
        QCOMPARE(i->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

        // The current cell is the focus. (Telling a reader that it moved needs
        // a live accessibility bridge, which the offscreen platform lacks.)
        g->setFocus();
        // Focus may arrive only after events are handled, so it is polled.
        QTRY_VERIFY(g->hasFocus());
        g->SetSelectedIndex(g->Columns().FindByFieldName("PDescription")->Index());
        q->First();
        // From the first record one step down leads to row 1; the column chosen before stays, and
        // PDescription is table column 3.
        QTest::keyClick(g, Qt::Key_Down);
        QAccessibleInterface* focus = i->focusChild();
        QVERIFY(focus);
        QCOMPARE(focus->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(focus->tableCellInterface()->columnIndex(), 3);
        QVERIFY(focus->state().focused);

        // The selection: rows selected with Ctrl+click.
        for (int row : {3, 1})
            QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              QPoint(g->IndicatorWidth() / 2, g->CellRect(0, row).center().y()));
        // Clicked as 3, then 1, but reported in ascending order. Two whole rows of 7 columns make
        // the 14 selected cells below.
        QCOMPARE(t->selectedRows(), QList<int>({1, 3}));
        QCOMPARE(t->selectedRowCount(), 2);
        QCOMPARE(t->selectedCellCount(), 14);
        QVERIFY(t->isRowSelected(3) && !t->isRowSelected(2));
        QVERIFY(t->cellAt(3, 0)->tableCellInterface()->isSelected());
        QCOMPARE(t->selectedCells().size(), 14);
        g->Selection().SelectAll();
        QCOMPARE(t->selectedRowCount(), q->RecordCount());
        // With every row selected, a column counts as selected too.
        QVERIFY(t->isColumnSelected(2));

        // The footers are the summary.
        QAccessibleInterface* summary = t->summary();
        QVERIFY(summary);
        // Each footer row is one line, and each text in it follows its column's caption, as in "5:
        // " for PCost.
        const QStringList lines = Name(summary).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("1: Sum of cost; 2: "), qPrintable(lines[0]));
        QVERIFY2(
            lines[0].contains("5: " + g->GridFooterText(0, g->Columns().FindByFieldName("PCost"))),
            qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("2: " + QString::number(q->RecordCount())),
                 qPrintable(lines[1]));
    }

    // A reader walking every cell keeps only those it asked for lately: a
    // cell not asked for again goes, one asked for again stays.
    void GridFreesCellsNotAskedFor() {
        // Declared in the order query, source, grid, so that they are destroyed in reverse and the
        // grid never outlives its data.
        TQuery q;
        q.SQL = QStringList{"select * from items i, orders o where o.OrderNo = i.OrderNo"};
        q.Open();
        TDataSource source(nullptr, &q);
        TDBGridX grid;
        grid.SetDataSource(&source);
        QAccessibleTableInterface* t = Of(&grid)->tableInterface();
        QAccessibleInterface* kept = t->cellAt(0, 0);
        // The ids are kept because a freed cell leaves a dangling pointer, while looking up its id
        // then gives null.
        const QAccessible::Id keptId = QAccessible::uniqueId(kept);
        const QAccessible::Id droppedId = QAccessible::uniqueId(t->cellAt(0, 1));
        // Twice the number of kept interfaces and one more, enough new cells to push out one that
        // is not asked for again.
        const int walk = 2 * TDBGridXAccessible::KeptInterfaces + 1;
        int made = 0;
        // The limit is tested between rows only, so the last row is finished: with 10 columns and
        // a walk of 101, made ends at 110.
        for (int row = 1; row < t->rowCount() && made < walk; ++row)
            for (int column = 0; column < t->columnCount(); ++column, ++made) {
                QVERIFY(t->cellAt(row, column));
                // Asking for cell (0, 0) at made = 0, 1000, 2000 and so on keeps it in recent use;
                // cell (0, 1) is left alone for the whole walk.
                if (made % 1000 == 0)
                    QCOMPARE(t->cellAt(0, 0), kept);
            }
        // Guards the test itself: a query with too few rows would end the walk before anything had
        // to be freed.
        QVERIFY(made >= walk);
        QCOMPARE(QAccessible::accessibleInterface(keptId), kept);
        QVERIFY(QAccessible::accessibleInterface(droppedId) == nullptr);
        // Asked for again, it is made anew.
        QAccessibleInterface* again = t->cellAt(0, 1);
        QVERIFY(again);
        QCOMPARE(again->tableCellInterface()->columnIndex(), 1);
    }

    void EmployeeFacesAndOtherGrids() {
        // The picture column reads the text of its picture.
        TDBGridX* g = form->DBGridX5;
        QAccessibleTableInterface* t = Table(g);
        QVERIFY(t);
        // Table columns follow the visible order, so the position among the shown columns is
        // needed here, not the column's index.
        const int face = g->VisiblePosition(g->Columns().FindByFieldName("SalaryType"));
        TDataSet* e = dm->tEmployee;
        // Indexed by the value of SalaryType: 0 is "Super smile" and 5 is "No smile".
        const QStringList texts{"Super smile",
                                "Smile of third degree",
                                "Smile of second degree",
                                "Smile of first degree",
                                "So-so",
                                "No smile"};
        for (int row = 0; row < 5; ++row) {
            TDataSet::TRowScope scope(e, row);
            // The field is read inside the scope, so it belongs to the same row as the cell.
            QCOMPARE(Name(t->cellAt(row, face)), texts[dm->tEmployeeSalaryType->AsInteger()]);
        }
        QCOMPARE(Texts(t->cellAt(0, 1)->tableCellInterface()->columnHeaderCells()),
                 QStringList({"Name", "First"}));
        // Every grid of the window is a table with a name.
        for (TDBGridX* grid : form->findChildren<TDBGridX*>()) {
            QAccessibleInterface* i = Of(grid);
            QVERIFY2(i && i->tableInterface(), qPrintable(grid->objectName()));
            QVERIFY(!Name(i).isEmpty());
        }
    }

    void ControlsWithoutCaptionHaveSpokenNames() {
        // A reader hears what each control holds, not its component name
        // (the edit controls' names and values: test_editcontrols); the two
        // "Check box" captions are told apart by their description.
        ShowPage(form->TabSheet6);
        const struct {
            QWidget* control;
            const char* heard;
        } expected[] = {
            {form->DBLookupComboboxX3, "Customer of the order"},
            {form->DBLookupComboboxX4, "Company"},
            {form->DBNavigator1, "Orders navigator"},
            {form->DBGridX6, "Orders"},
            {form->ToolBar1, "Hidden columns"},
        };
        for (const auto& e : expected) {
            QAccessibleInterface* i = Of(e.control);
            QVERIFY2(i, qPrintable(e.control->objectName()));
            QCOMPARE(Name(i), QString(e.heard));
        }
        // Both boxes share one caption, so the name alone would not tell which is which.
        QCOMPARE(Of(form->DBCheckBoxX2)->text(QAccessible::Description), QString("Tax rate"));
        QCOMPARE(Of(form->DBCheckBoxX1)->text(QAccessible::Description),
                 QString("Check box with three states"));
    }
};

VELMAR_MAIN_WINDOW_TEST_MAIN(QApplication, TestAccessibility)
#include "test_accessibility.moc"
