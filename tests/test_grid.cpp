// The data-aware grid driven as a user drives it: real widgets (offscreen)
// over the real data module on a fresh copy of the sample database.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSqlQuery>
#include <QToolTip>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "data/DM1.h"
#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TField.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/TCellTextFitX.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TDropDownX.h"
#include "platform/grid/TGridLayoutX.h"
#include "platform/grid/TInplaceEditX.h"
#include "platform/grid/TTitleTreeX.h"
#include "platform/ui/Confirm.h"
#include "tests/DrawnTexts.h"
#include "tests/TestDb.h"

namespace {

// Runs an action that may raise; returns the message, empty when none.
QString Raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// The orders grid as its page sets it up.
void SetUpOrdersGrid(TDBGridX& grid, TDataModule1& dm) {
    grid.Font = TFont("MS Sans Serif", -12);
    grid.TitleFont = TFont("MS Sans Serif", -12);
    grid.FooterFont = TFont("MS Sans Serif", -12, fsBold);
    grid.FooterColor = clYellow;
    grid.Flat = true;
    grid.UseMultiTitle = true;
    grid.VTitleMargin = 5;
    grid.SetAutoFitColWidths(true);
    grid.SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                    dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit |
                    dgMultiSelect);
    grid.SetOptionsX(dgxFixed3D | dgxResizeWholeRightPart | dgxHighlightFocus | dgxClearSelection |
                     dgxFitRowHeightToText | dgxTraceColSizing | dgxIncSearch | dgxPreferIncSearch |
                     dgxRowHighlight);
    grid.RowLines = 1;
    grid.RowHeight = 2;
    grid.SetFooterRowCount(2);
    grid.SumList().SetActive(true);
    grid.SetDataSource(dm.DataSource1);
    TColumnX* c = grid.Columns().Add("VNo");
    c->Title.TitleButton = true;
    c->Footer.ValueType = fvtStaticText;
    c->Footer.Value = "Sum of cost";
    c->AddFooter()->ValueType = fvtStaticText;
    c->Footers[0]->Value = "Sum of cost";
    c->AddFooter()->ValueType = fvtStaticText;
    c->Footers[1]->Value = "Record count";
    c = grid.Columns().Add("VName1");
    c->Title.SetCaption("Vendor of parts|Vendor Name|2");
    c->SetWidth(139);
    c->DropDownBox.ListFields = "VendorName;City;State;FAX";
    c->DropDownBox.ShowTitles = true;
    c->DropDownBox.Rows = 14;
    c->DropDownBox.Width = -1;
    c->DropDownSpecRow.Visible = true;
    c->DropDownSpecRow.CellsText = "<Empty>;<Null>;<Null>;<Null>";
    c->DropDownSpecRow.Font = TFont("MS Sans Serif", -11, fsBold);
    TColumnFooterX* f = c->AddFooter();
    f->ValueType = fvtSum;
    f->FieldName = "PCost";
    f->Alignment = taCenter;
    f->HasAlignment = true;
    f = c->AddFooter();
    f->ValueType = fvtCount;
    c = grid.Columns().Add("PNo");
    c->Title.TitleButton = true;
    c = grid.Columns().Add("PDescription");
    c->SetWidth(149);
    c->Title.TitleButton = true;
    c->AddFooter()->ValueType = fvtStaticText;
    c->Footers[0]->Value = "Sum";
    c->AddFooter()->ValueType = fvtStaticText;
    c->Footers[1]->Value = "Vendor No";
    c = grid.Columns().Add("PCost");
    c->SetWidth(89);
    c->Title.TitleButton = true;
    c->ButtonStyle = cbsUpDown;
    c->Increment = 0.1;
    c->AddFooter()->ValueType = fvtSum;
    f = c->AddFooter();
    f->ValueType = fvtFieldValue;
    f->FieldName = "VNo";
    c = grid.Columns().Add("IQty");
    c->SetWidth(41);
    c->Title.TitleButton = true;
    c = grid.Columns().Add("VPreferred");
    c->Title.SetCaption("Preferred");
    c->SetWidth(20);
    c->Title.TitleButton = true;
    c->Checkboxes = true;
    c->SetAlignment(taCenter);
}

double SqlSum(const QString& sql) {
    QSqlQuery q(TAliasRegistry::Connection("DEMODATA"));
    if (!q.exec(sql) || !q.next())
        qFatal("query failed: %s", qPrintable(sql));
    return q.value(0).toDouble();
}

QPoint Center(const QRect& r) {
    return r.center();
}

}  // namespace

class TestGrid : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestDb> db;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TDBGridX> grid;

    TColumnX* Col(const char* name) { return grid->Columns().FindByFieldName(name); }
    int ColIndex(const char* name) { return Col(name)->Index(); }

  private slots:
    void init() {
        db = std::make_unique<TTestDb>();
        dm = std::make_unique<TDataModule1>();
        grid = std::make_unique<TDBGridX>();
        grid->resize(760, 420);
        SetUpOrdersGrid(*grid, *dm);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    }
    void cleanup() {
        // A test's handler may capture its locals; the grid reports widths
        // once more while it goes.
        grid->OnColWidthsChanged = nullptr;
        grid.reset();
        dm.reset();
        db.reset();
    }

    void autoFitTable_data() {
        QTest::addColumn<QList<int>>("bases");
        QTest::addColumn<QList<int>>("mins");
        QTest::addColumn<QList<int>>("maxs");
        QTest::addColumn<QList<int>>("fixed");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("proportional")
            << QList<int>{100, 100, 200} << QList<int>{0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, 0, 0} << 800 << QList<int>{200, 200, 400};
        QTest::newRow("remainder to the last")
            << QList<int>{3, 3, 3} << QList<int>{0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, 0, 0} << 10 << QList<int>{3, 3, 4};
        QTest::newRow("rounded up shares, last takes less")
            << QList<int>{1, 1} << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{0, 0} << 3
            << QList<int>{2, 1};
        QTest::newRow("minimum kept, rest divided again")
            << QList<int>{100, 100} << QList<int>{0, 300} << QList<int>{0, 0} << QList<int>{0, 0}
            << 400 << QList<int>{100, 300};
        QTest::newRow("maximum kept, rest divided again")
            << QList<int>{100, 100, 100} << QList<int>{0, 0, 0} << QList<int>{50, 0, 0}
            << QList<int>{0, 0, 0} << 300 << QList<int>{50, 125, 125};
        QTest::newRow("fixed width takes no share")
            << QList<int>{50, 100, 300} << QList<int>{0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{1, 0, 0} << 450 << QList<int>{50, 100, 300};
        QTest::newRow("limit on the last column: remainder to the last sharing one")
            << QList<int>{10, 10, 10} << QList<int>{0, 0, 0} << QList<int>{0, 0, 5}
            << QList<int>{0, 0, 0} << 32 << QList<int>{14, 13, 5};
        QTest::newRow("narrower than the minimums")
            << QList<int>{10, 10} << QList<int>{20, 20} << QList<int>{0, 0} << QList<int>{0, 0}
            << 10 << QList<int>{20, 20};
    }
    void autoFitTable() {
        QFETCH(QList<int>, bases);
        QFETCH(QList<int>, mins);
        QFETCH(QList<int>, maxs);
        QFETCH(QList<int>, fixed);
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        std::vector<TAutoFitColumnX> columns;
        for (int i = 0; i < bases.size(); ++i)
            columns.push_back({bases[i], mins[i], maxs[i], fixed[i] != 0});
        const std::vector<int> widths = AutoFitWidths(columns, available);
        QCOMPARE(QList<int>(widths.begin(), widths.end()), expected);
    }

    // Resizing a column with the right part sharing the change: the whole
    // keeps its width, the others change in proportion, none below 1 pixel.
    void shareResizeTable_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("wider: the right part gives in proportion")
            << QList<int>{100, 100, 300} << 0 << 140 << QList<int>{140, 90, 270};
        QTest::newRow("narrower: the right part takes, remainder to the last")
            << QList<int>{100, 50, 50} << 0 << 90 << QList<int>{90, 55, 55};
        QTest::newRow("rounding remainder to the last")
            << QList<int>{10, 10, 10, 10} << 0 << 11 << QList<int>{11, 10, 10, 9};
        QTest::newRow("the right part keeps a pixel per column")
            << QList<int>{10, 5, 5} << 0 << 100 << QList<int>{18, 1, 1};
        QTest::newRow("the last column alone has no right part")
            << QList<int>{10, 20} << 1 << 35 << QList<int>{10, 35};
    }
    void shareResizeTable() {
        QFETCH(QList<int>, widths);
        QFETCH(int, position);
        QFETCH(int, width);
        QFETCH(QList<int>, expected);
        const std::vector<int> result =
            ShareResizeWithRightPart({widths.begin(), widths.end()}, position, width);
        QCOMPARE(QList<int>(result.begin(), result.end()), expected);
    }

    // Under auto-fit a resized column gets the base width whose share is
    // the width asked for; the drop gap and the check box are plain geometry.
    void autoFitBaseDropGapAndCheckBox() {
        // 300 shared pixels, others' bases 100: 200 wanted needs base 200.
        QCOMPARE(AutoFitBaseWidthFor(200, 100, 300), 200);
        QCOMPARE(AutoFitBaseWidthFor(100, 100, 300), 50);
        QCOMPARE(AutoFitBaseWidthFor(300, 100, 300), 300);  // no room left: as asked
        QCOMPARE(AutoFitBaseWidthFor(50, 0, 300), 50);      // nothing to share with

        TGridLayoutInputX in;
        in.clientWidth = 400;
        in.clientHeight = 100;
        in.indicatorWidth = 10;
        in.colLineWidth = 1;
        in.widths = {50, 100, 30};
        TGridLayoutX layout;
        layout.Compute(in);
        const int left = layout.DataLeft();
        struct {
            int x, gap;
        } const gaps[] = {{0, 0},
                          {left + 24, 0},
                          {left + 25, 1},
                          {left + 51 + 49, 1},
                          {left + 51 + 50, 2},
                          {left + 152 + 15, 3},
                          {399, 3}};
        for (const auto& g : gaps)
            QCOMPARE(layout.DropGapAt(g.x), g.gap);

        const QRect cell(100, 40, 41, 17);
        QCOMPARE(CheckBoxRect(cell).size(), QSize(13, 13));
        QCOMPARE(CheckBoxRect(cell).center(), cell.center());
        QVERIFY(CheckBoxClickRect(cell).contains(CheckBoxRect(cell).topLeft() - QPoint(2, 2)));
        QVERIFY(!CheckBoxClickRect(cell).contains(CheckBoxRect(cell).topLeft() - QPoint(3, 0)));
    }

    // The one rule for the text of a total, on screen and in exports: the
    // footer's format first, then by the field's type and format.
    void footerTotalText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("type");  // ftUnknown: no field
        QTest::addColumn<bool>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("fieldFormat");
        QTest::addColumn<QString>("footerFormat");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("expected");
        QTest::newRow("count") << int(fvtCount) << int(ftUnknown) << false << 15 << ""
                               << "" << 12345.0 << "12345";
        QTest::newRow("count, footer format")
            << int(fvtCount) << int(ftUnknown) << false << 15 << ""
            << "#,##0" << 12345.0 << "12,345";
        QTest::newRow("sum over no field") << int(fvtSum) << int(ftUnknown) << false << 15 << ""
                                           << "" << 1.0 << "";
        QTest::newRow("integer sum") << int(fvtSum) << int(ftInteger) << false << 15 << ""
                                     << "" << 3345.0 << "3345";
        QTest::newRow("64-bit average rounds like any integer")
            << int(fvtAvg) << int(ftLargeint) << false << 15 << ""
            << "" << 2.5 << "3";
        QTest::newRow("field format") << int(fvtSum) << int(ftFloat) << false << 15 << "#,##0.00"
                                      << "" << 1234.5 << "1,234.50";
        QTest::newRow("footer format before the field's")
            << int(fvtSum) << int(ftFloat) << false << 15 << "#,##0.00"
            << "0.0" << 1234.56 << "1234.6";
        QTest::newRow("float, field precision") << int(fvtSum) << int(ftFloat) << false << 3 << ""
                                                << "" << 2.2345 << "2.23";
        QTest::newRow("currency form") << int(fvtSum) << int(ftCurrency) << true << 15 << ""
                                       << "" << 3345.3 << "3,345.30";
        QTest::newRow("BCD: general form, not its stored digits")
            << int(fvtSum) << int(ftBCD) << false << 32 << ""
            << "" << 0.1 + 0.2 << "0.3";
        QTest::newRow("other type: general form")
            << int(fvtSum) << int(ftBoolean) << false << 15 << ""
            << "" << 2.0 << "2";
    }
    void footerTotalText() {
        QFETCH(int, kind);
        QFETCH(int, type);
        QFETCH(bool, currency);
        QFETCH(int, precision);
        QFETCH(QString, fieldFormat);
        QFETCH(QString, footerFormat);
        QFETCH(double, total);
        QFETCH(QString, expected);
        TField field(static_cast<TFieldType>(type), "V");
        field.Currency = currency;
        field.Precision = precision;
        field.DisplayFormat = fieldFormat;
        QCOMPARE(FooterTotalText(static_cast<TFooterValueType>(kind), total, footerFormat,
                                 type == ftUnknown ? nullptr : &field),
                 expected);
    }

    // Geometry with a frozen column and the rest scrolled: where cells lie
    // and what lies at a point.
    void layoutFrozenAndScrolled() {
        TGridLayoutInputX in;
        in.clientWidth = 300;
        in.clientHeight = 200;
        in.indicatorWidth = 12;
        in.colLineWidth = 1;
        in.titleHeight = 20;
        in.rowHeight = 18;
        in.rowLineWidth = 1;
        in.frozenCols = 1;
        in.widths = {50, 100, 100, 100};
        in.horzOffset = 500;  // more than there is: clamped
        in.topRow = 10;
        in.rowCount = 100;
        TGridLayoutX L;
        L.Compute(in);
        QCOMPARE(L.DataLeft(), 13);
        QCOMPARE(L.FrozenRight(), 64);
        QCOMPARE(L.MaxHorzOffset(), 13 + 354 - 300);
        QCOMPARE(L.Input().horzOffset, L.MaxHorzOffset());
        in.horzOffset = 60;
        L.Compute(in);
        QCOMPARE(L.ColumnLeft(0), 13);
        QCOMPARE(L.ColumnLeft(1), 4);
        QCOMPARE(L.ColumnLeft(2), 105);
        QCOMPARE(L.ColumnClip(1, 0, 10).left(), 64);  // hidden behind the frozen part
        QCOMPARE(L.FullRows(), 10);
        QCOMPARE(L.CellRect(0, 19), QRect(13, 20 + 9 * 18, 50, 17));
        QVERIFY(L.CellRect(0, 20).isEmpty());
        QVERIFY(L.CellRect(0, 9).isEmpty());
        struct Case {
            QPoint at;
            TLayoutHitX::Area area;
            int position, row;
        };
        const Case cases[] = {
            {{30, 25}, TLayoutHitX::Data, 0, 10},   {{70, 25}, TLayoutHitX::Data, 1, 10},
            {{110, 57}, TLayoutHitX::Data, 2, 12},  {{5, 25}, TLayoutHitX::Indicator, -1, 10},
            {{5, 5}, TLayoutHitX::TopLeft, -1, -1}, {{299, 199}, TLayoutHitX::Data, 3, 19},
        };
        for (const Case& c : cases) {
            const TLayoutHitX hit = L.HitTest(c.at, nullptr);
            QCOMPARE(int(hit.area), int(c.area));
            QCOMPARE(hit.position, c.position);
            QCOMPARE(hit.row, c.row);
        }
        QCOMPARE(L.ColumnBorderAt(62, 3), 0);
        QCOMPARE(L.ColumnBorderAt(90, 3), -1);
        QCOMPARE(L.RowBorderAt(38, 2), 10);
        QCOMPARE(L.RowBorderAt(30, 2), -1);
        // Footers sit at the bottom; the data area ends above them.
        in.footerRowCount = 2;
        in.footerRowHeight = 16;
        L.Compute(in);
        QCOMPARE(L.FooterTop(), 168);
        QCOMPARE(L.FullRows(), (168 - 20) / 18);
        QCOMPARE(int(L.HitTest({30, 190}, nullptr).area), int(TLayoutHitX::Footer));
        QCOMPARE(L.HitTest({30, 190}, nullptr).row, 1);
    }

    // Dragging a row border in the indicator column sets the height of
    // every data row, in whole text lines here.
    void rowSizing() {
        grid->RowSizingAllowed = true;
        const int before = grid->DataRowHeight();
        const int lineHeight = QFontMetrics(grid->Font.ToQFont()).height();
        const QPoint border(5, grid->TitleHeight() + before);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, border);
        QTest::mouseMove(grid->viewport(), border + QPoint(0, lineHeight));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, border + QPoint(0, lineHeight));
        QCOMPARE(grid->RowLines, 2);
        QCOMPARE(grid->DataRowHeight(), before + lineHeight);
    }

    // The orders grid fills its client width; the first data column starts
    // at 13; a narrower window keeps the proportions; hiding, showing and
    // resizing report the widths.
    void autoFitInTheWidget() {
        int reports = 0;
        grid->OnColWidthsChanged = [&](QObject*) { ++reports; };
        const TColumnsXList cols = grid->VisibleColumns();
        QCOMPARE(int(cols.size()), 7);
        auto total = [&] {
            int x = 13;
            for (TColumnX* c : grid->VisibleColumns())
                x += c->DisplayWidth() + 1;
            return x;
        };
        QCOMPARE(total(), grid->viewport()->width());
        QCOMPARE(grid->CellRect(0, grid->TopRow()).left(), 13);
        // Proportions follow the base widths: VName1 139 against PDescription 149.
        const double ratio =
            double(Col("VName1")->DisplayWidth()) / Col("PDescription")->DisplayWidth();
        QVERIFY(std::abs(ratio - 139.0 / 149.0) < 0.02);
        // VNo takes its base width from the field's display width (17 characters).
        const QFontMetrics fm(grid->Font.ToQFont());
        QCOMPARE(Col("VNo")->Width(), 17 * fm.horizontalAdvance('0') + 4);

        reports = 0;
        grid->resize(600, 420);
        QCoreApplication::processEvents();
        QVERIFY(reports >= 1);
        QCOMPARE(total(), grid->viewport()->width());
        reports = 0;
        Col("VPreferred")->SetVisible(false);
        QCOMPARE(reports, 1);
        QCOMPARE(total(), grid->viewport()->width());
        Col("VPreferred")->SetVisible(true);
        QCOMPARE(reports, 2);
        // Base widths set in code (restored widths) are reported too.
        Col("IQty")->SetWidth(80);
        QCOMPARE(reports, 3);
        QCOMPARE(total(), grid->viewport()->width());
    }

    // Dragging a column border resizes it live with the columns to its right
    // sharing the change, and the whole still fits.
    void columnResizeByDrag() {
        int reports = 0;
        grid->OnColWidthsChanged = [&](QObject*) { ++reports; };
        TColumnX* pdesc = Col("PDescription");
        const int before = pdesc->DisplayWidth();
        const QRect leaf = grid->TitleNodeRect(grid->TitleTree().Leaf(3));
        const QPoint border(leaf.right() + 1, leaf.center().y());
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, border);
        QTest::mouseMove(grid->viewport(), border + QPoint(30, 0));
        QVERIFY(reports >= 1);  // traced while dragging
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, border + QPoint(30, 0));
        QVERIFY(std::abs(pdesc->DisplayWidth() - (before + 30)) <= 1);
        int x = 13;
        for (TColumnX* c : grid->VisibleColumns())
            x += c->DisplayWidth() + 1;
        QCOMPARE(x, grid->viewport()->width());
        // Widths left of it did not change.
        QVERIFY(grid->CellRect(ColIndex("PDescription"), grid->TopRow()).left() == leaf.left());
    }

    // Dragging a title moves the column.
    void columnMoveByDrag() {
        const QRect vno = grid->TitleNodeRect(grid->TitleTree().Leaf(0));
        const QRect pdesc = grid->TitleNodeRect(grid->TitleTree().Leaf(3));
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, vno.center());
        QTest::mouseMove(grid->viewport(), vno.center() + QPoint(20, 0));
        QTest::mouseMove(grid->viewport(), QPoint(pdesc.right() - 2, pdesc.center().y()));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {},
                            QPoint(pdesc.right() - 2, pdesc.center().y()));
        QStringList order;
        for (TColumnX* c : grid->VisibleColumns())
            order << c->FieldName();
        QCOMPARE(order, QStringList({"VName1", "PNo", "PDescription", "VNo", "PCost", "IQty",
                                     "VPreferred"}));
    }

    // Three-level titles: merged upper cells, a one-level title that spans
    // all levels, heights that add up along every column.
    void titleTree() {
        const TTitleTreeX& tree = grid->TitleTree();
        QCOMPARE(tree.LevelCount(), 3);
        const TTitleNodeX* leaf0 = tree.Leaf(0);
        QCOMPARE(leaf0->Text, QString("1"));
        QCOMPARE(leaf0->Host->Text, QString("Vendor Number"));
        const TTitleNodeX* top = leaf0->Host->Host;
        QCOMPARE(top->Text, QString("Vendor of parts"));
        QCOMPARE(top->FirstColumn, 0);
        QCOMPARE(top->LastColumn, 1);
        QCOMPARE(top->Host, tree.Root());
        QVERIFY(tree.Root()->Host == nullptr);
        QCOMPARE(tree.Leaf(1)->Host->Host, top);
        QCOMPARE(tree.Leaf(1)->Host->Text, QString("Vendor Name"));
        const TTitleNodeX* parts = tree.Leaf(2)->Host->Host;
        QCOMPARE(parts->Text, QString("Parts"));
        QCOMPARE(parts->LastColumn, 4);
        QCOMPARE(tree.Leaf(5)->Host->Host->Text, QString("Items"));
        const TTitleNodeX* preferred = tree.Leaf(6);
        QCOMPARE(preferred->Text, QString("Preferred"));
        QCOMPARE(preferred->Host, tree.Root());
        for (int j = 0; j < 7; ++j) {
            int sum = 0;
            for (const TTitleNodeX* n = tree.Leaf(j); n != tree.Root(); n = n->Host)
                sum += n->Height;
            QCOMPARE(sum, tree.TotalHeight());
        }
        QCOMPARE(grid->TitleHeight(), tree.TotalHeight());
        // Merged cell: one rectangle across both vendor columns.
        const QRect merged = grid->TitleNodeRect(top);
        QCOMPARE(merged.left(), 13);
        QCOMPARE(merged.right(), grid->CellRect(1, grid->TopRow()).right());

        // A caption without a shared part above its leaf: A|X, A|Y, Z.
        TTitleTreeX t;
        t.Build(std::vector<QString>{"A|X", "A|Y", "Z"}, true, 13, 0);
        QCOMPARE(t.Leaf(0)->Host, t.Leaf(1)->Host);
        QCOMPARE(t.Leaf(2)->Height, t.Leaf(0)->Height + t.Leaf(0)->Host->Height);
        // Without multi-level titles the caption stays whole.
        t.Build(std::vector<QString>{"A|X"}, false, 13, 0);
        QCOMPARE(t.LevelCount(), 1);
        QCOMPARE(t.Leaf(0)->Text, QString("A|X"));
    }

    // A title click is a press and release on the same column's own title
    // cell; merged and upper cells and releases elsewhere are not.
    void titleClickRule() {
        QList<int> clicks;
        grid->OnTitleBtnClick = [&](TCustomDBGridX*, int col, TColumnX*) { clicks << col; };
        const TTitleTreeX& tree = grid->TitleTree();
        auto click = [&](const QPoint& press, const QPoint& release) {
            QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, press);
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, release);
        };
        const QPoint one = Center(grid->TitleNodeRect(tree.Leaf(0)));
        const QPoint vendorNumber = Center(grid->TitleNodeRect(tree.Leaf(0)->Host));
        const QPoint vendorOfParts = Center(grid->TitleNodeRect(tree.Leaf(0)->Host->Host));
        const QPoint two = Center(grid->TitleNodeRect(tree.Leaf(1)));
        const QPoint pno = Center(grid->TitleNodeRect(tree.Leaf(2)));
        const QPoint preferred = Center(grid->TitleNodeRect(tree.Leaf(6)));
        click(vendorNumber, vendorNumber);
        click(vendorOfParts, vendorOfParts);
        QCOMPARE(clicks, QList<int>());
        click(one, one);
        QCOMPARE(clicks, QList<int>({0}));
        click(one, pno);                                        // released on another column
        click(pno, Center(grid->CellRect(2, grid->TopRow())));  // released on the data
        click(two, two);                                        // VName1 has no title button
        QCOMPARE(clicks, QList<int>({0}));
        click(preferred, preferred + QPoint(0, -20));  // whole title is its own cell
        QCOMPARE(clicks, QList<int>({0, 6}));
    }

    // Footer texts for each kind, live through edits, inserts, deletes and
    // filters.
    void footersAndLiveSums() {
        TDataSet* q = dm->Query1;
        const double sum = SqlSum(
            "SELECT SUM(Cost) FROM vendors v, parts p, items i WHERE "
            "v.VendorNo = p.VendorNo AND p.PartNo = i.PartNo");
        TColumnX* pcost = Col("PCost");
        TColumnX* vname = Col("VName1");
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum));
        QCOMPARE(grid->GridFooterText(0, vname), FormatFloat("#,##0.0000", sum));
        QCOMPARE(grid->GridFooterText(1, vname), QString::number(q->RecordCount()));
        QCOMPARE(grid->GridFooterText(0, Col("VNo")), QString("Sum of cost"));
        QCOMPARE(grid->GridFooterText(1, Col("VNo")), QString("Record count"));
        QCOMPARE(grid->GridFooterText(0, Col("PNo")), QString());
        QCOMPARE(grid->GridFooterText(1, pcost), dm->Query1VNo->DisplayText());
        QVERIFY(grid->GridFooterText(1, pcost).startsWith("VN "));

        // An edit changes the sum by the difference.
        const double old = dm->Query1PCost->AsFloat();
        q->Edit();
        dm->Query1PCost->SetAsFloat(old + 1000);
        q->Post();
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum + 1000));
        // Insert and delete change the count and the sum.
        const int count = q->RecordCount();
        q->Append();
        dm->Query1VNo->SetAsFloat(2014);
        dm->Query1PCost->SetAsFloat(5);
        q->Post();
        QCOMPARE(grid->GridFooterText(1, vname), QString::number(count + 1));
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum + 1005));
        q->Delete();
        QCOMPARE(grid->GridFooterText(1, vname), QString::number(count));
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum + 1000));
        // The field value footer follows the current record.
        q->Last();
        QCOMPARE(grid->GridFooterText(1, pcost), dm->Query1VNo->DisplayText());
        // A filter: sums and count of the filtered records only.
        q->First();
        const double vendor = dm->Query1VNo->AsFloat();
        q->SetFilter(QString("VNo = %1").arg(vendor));
        double filtered = 0;
        int n = 0;
        for (q->First(); !q->Eof(); q->Next()) {
            filtered += dm->Query1PCost->AsFloat();
            ++n;
        }
        QVERIFY(n > 0 && n < count);
        QCOMPARE(grid->GridFooterText(1, vname), QString::number(n));
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", filtered));
        q->SetFilter(QString());
        QCOMPARE(grid->GridFooterText(1, vname), QString::number(count));
        // Average over the non-null values, with the footer's own format first.
        TColumnFooterX* f = grid->ColumnFooter(Col("IQty"), 0);
        f->ValueType = fvtAvg;
        const double avgQty = SqlSum(
            "SELECT AVG(Qty) FROM vendors v, parts p, items i WHERE "
            "v.VendorNo = p.VendorNo AND p.PartNo = i.PartNo");
        f->DisplayFormat = "0.00";
        QCOMPARE(grid->GridFooterText(0, Col("IQty")), FormatFloat("0.00", avgQty));
        // A sum over a name that is no field gives nothing.
        f->ValueType = fvtSum;
        f->FieldName = "NoSuchField";
        QCOMPARE(grid->GridFooterText(0, Col("IQty")), QString());

        // Totals rebuilt while a record is being edited leave that record
        // out until it is posted or cancelled, then are exact again.
        const QString now = grid->GridFooterText(0, pcost);
        QCOMPARE(now, FormatFloat("#,##0.0000", sum + 1000));
        const double edited = dm->Query1PCost->AsFloat();
        q->Edit();
        dm->Query1PCost->SetAsFloat(edited + 500);
        grid->SumList().Rebuild();
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum + 1000 - edited));
        q->Cancel();
        QCOMPARE(grid->GridFooterText(0, pcost), now);
        q->Next();
        const double cost = dm->Query1PCost->AsFloat();
        q->Edit();
        dm->Query1PCost->SetAsFloat(cost + 500);
        grid->SumList().Rebuild();
        q->Post();
        QCOMPARE(grid->GridFooterText(0, pcost), FormatFloat("#,##0.0000", sum + 1500));
        q->Edit();
        dm->Query1PCost->SetAsFloat(cost);
        q->Post();
        // The record number of the drawn record, for per-row colouring.
        QList<int> numbers;
        grid->OnGetCellParams = [&](TCustomDBGridX* g, TColumnX* c, TFont&, TColor&,
                                    TGridDrawState) {
            if (c->FieldName() == "VNo")
                numbers << g->SumList().RecNo();
        };
        q->First();
        grid->grab();
        QCOMPARE(numbers.first(), 1);
        QCOMPARE(numbers.last(), grid->Layout().PaintedRows());
    }

    // Columns without a look of their own follow the grid's fonts and
    // footer colour; one set by the program stays.
    void columnLooksFollowTheGrid() {
        TColumnX* vno = Col("VNo");
        TColumnX* cost = Col("PCost");
        cost->Font.SetStyle(fsItalic);  // the program's own choice
        grid->Font = TFont("Arial", -14);
        grid->FooterColor = clAqua;
        grid->TitleFont = TFont("Arial", -13, fsBold);
        grid->LayoutChanged();
        QCOMPARE(vno->Font, grid->Font);
        QCOMPARE(vno->Title.Font, grid->TitleFont);
        QCOMPARE(grid->ColumnFooter(vno, 0)->Color, clAqua);
        QVERIFY(cost->HasFont);
        QCOMPARE(cost->Font.Style(), int(fsItalic));
        QCOMPARE(cost->Font.Name(), QString("MS Sans Serif"));
        // A column added later follows too.
        TColumnX* added = grid->Columns().Add("PNo");
        grid->Font = TFont("Arial", -16);
        QCOMPARE(grid->VisibleColumns().back(), added);
        QCOMPARE(added->Font, grid->Font);
        QVERIFY(!added->HasFont);
    }

    // For every painted cell the grid's handler runs, then the column's,
    // which sees what the first one did; only the rows on screen are read.
    void cellParamsPipeline() {
        QStringList calls;
        int rowsSeen = 0;
        grid->OnGetCellParams = [&](TCustomDBGridX*, TColumnX* c, TFont& font, TColor& bg,
                                    TGridDrawState) {
            calls << "grid:" + c->FieldName();
            bg = clAqua;
            font.SetStyle(fsBold);
        };
        TColumnX* pcost = Col("PCost");
        pcost->OnGetCellParams = [&](TColumnX* c, bool edit, TColCellParamsX& p) {
            QVERIFY(!edit);
            calls << "column:" + c->FieldName();
            QCOMPARE(p.Background, clAqua);
            QVERIFY(p.Font->Style() & fsBold);
            QCOMPARE(p.Text, c->Grid()->ColumnDisplayText(c));
            ++rowsSeen;
        };
        grid->grab();
        QVERIFY(!calls.isEmpty());
        const int i = calls.indexOf("grid:PCost");
        QVERIFY(i >= 0);
        QCOMPARE(calls[i + 1], QString("column:PCost"));
        const int painted = grid->Layout().PaintedRows();
        QVERIFY(painted > 5);
        QCOMPARE(rowsSeen, painted);
        QCOMPARE(calls.count("grid:VNo"), painted);

        // With default drawing off the cells go to the drawing handler, with
        // the brush already prepared, and DefaultDrawColumnCell does the rest.
        int drawn = 0;
        grid->DefaultDrawing = false;
        grid->OnDrawColumnCell = [&](TCustomDBGridX* g, QPainter& p, const QRect& r, int dataCol,
                                     TColumnX* c, TGridDrawState state) {
            if (!(state & gdCurrent))  // the current row is highlighted
                QCOMPARE(p.brush().color(), ColorToQColor(clAqua).toRgb());
            QCOMPARE(g->Columns()[dataCol], c);
            if (state & gdFocused)
                QVERIFY(r.top() ==
                        g->CellRect(g->SelectedIndex(), g->DataSet()->CurrentRow()).top());
            g->DefaultDrawColumnCell(p, r, dataCol, c, state);
            ++drawn;
        };
        int footers = 0;
        grid->OnGetFooterParams = [&](TCustomDBGridX*, int, int, TColumnX* c, TFont&, TColor&,
                                      TAlignment&, TGridDrawState, QString& text) {
            if (c->FieldName() == "VName1")
                text += " records";
        };
        grid->OnDrawFooterCell = [&](TCustomDBGridX* g, QPainter& p, int dataCol, int row,
                                     TColumnX* c, const QRect& r, TGridDrawState state) {
            ++footers;
            g->DefaultDrawFooterCell(p, dataCol, row, c, r, state);
        };
        grid->grab();
        QCOMPARE(drawn, painted * 7);
        QCOMPARE(footers, 2 * 7);
    }

    // Typing a value the field rejects: the error reaches the caller, the
    // record stays in edit state with the editor open; Esc cancels.
    void editingWithRejectedValue() {
        TDataSet* q = dm->Query1;
        grid->setFocus();
        grid->SetSelectedIndex(ColIndex("VNo"));
        const double before = dm->Query1VNo->AsFloat();
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QVERIFY(grid->EditorMode());
        auto* editor = qobject_cast<QLineEdit*>(grid->InplaceEditor());
        QVERIFY(editor);
        QTest::keyClicks(editor, "5");
        editor->selectAll();
        QTest::keyClicks(editor, "5");
        QCOMPARE(q->State(), dsEdit);
        const QString message = Raised([&] { QTest::keyClick(editor, Qt::Key_Return); });
        QCOMPARE(message, QString("5 is not a valid value for field 'Vendor of parts|Vendor "
                                  "Number|1'. The allowed range is 1000 to 9999"));
        QCOMPARE(q->State(), dsEdit);
        QVERIFY(grid->EditorMode());
        QCOMPARE(editor->text(), QString("5"));
        // Moving to another record fails the same way and stays.
        QVERIFY(!Raised([&] { QTest::keyClick(editor, Qt::Key_Down); }).isEmpty());
        QCOMPARE(q->State(), dsEdit);
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(q->State(), dsBrowse);
        QVERIFY(!grid->EditorMode());
        QCOMPARE(dm->Query1VNo->AsFloat(), before);

        // A good value typed into a cell is posted by moving to another record.
        grid->SetSelectedIndex(ColIndex("PDescription"));
        const int row = q->CurrentRow();
        QTest::keyClick(grid.get(), Qt::Key_F2);
        editor = qobject_cast<QLineEdit*>(grid->InplaceEditor());
        editor->selectAll();
        QTest::keyClicks(editor, "Changed part");
        QTest::keyClick(editor, Qt::Key_Down);
        QCOMPARE(q->State(), dsBrowse);
        QCOMPARE(q->CurrentRow(), row + 1);
        {
            TDataSet::TRowScope scope(q, row);
            QCOMPARE(dm->Query1PDescription->AsString(), QString("Changed part"));
        }
        // Up/down buttons step by the increment.
        grid->SetSelectedIndex(ColIndex("PCost"));
        const double cost = dm->Query1PCost->AsFloat();
        QTest::keyClick(grid.get(), Qt::Key_F2);
        editor = qobject_cast<QLineEdit*>(grid->InplaceEditor());
        auto* inplace = static_cast<TInplaceEditX*>(editor);
        const QRect up = inplace->ButtonRect();
        QVERIFY(!up.isEmpty());
        QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(up.center().x(), up.top() + 2));
        QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(up.center().x(), up.top() + 2));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(std::abs(dm->Query1PCost->AsFloat() - (cost + 0.2)) < 1e-9);
        q->Cancel();
    }

    // The editor opens by typing (without incremental search), by a click
    // on the current cell and by Enter; read-only columns and grids do not
    // open it.
    void openingTheEditor() {
        TDataSet* q = dm->Query1;
        grid->setFocus();
        grid->SetOptionsX(grid->OptionsX() & ~(dgxIncSearch | dgxPreferIncSearch));
        TColumnX* desc = Col("PDescription");
        grid->SetSelectedIndex(desc->Index());
        QTest::keyClick(grid.get(), 'x');
        QVERIFY(grid->EditorMode());
        auto* editor = qobject_cast<QLineEdit*>(grid->InplaceEditor());
        QCOMPARE(editor->text(), QString("x"));
        QCOMPARE(q->State(), dsEdit);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!grid->EditorMode());
        QCOMPARE(q->State(), dsBrowse);
        const QRect cell = grid->CellRect(desc->Index(), q->CurrentRow());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(grid->EditorMode());
        QCOMPARE(qobject_cast<QLineEdit*>(grid->InplaceEditor())->text(),
                 dm->Query1PDescription->Text());
        QCOMPARE(q->State(), dsBrowse);  // nothing typed yet
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Escape);
        QTest::keyClick(grid.get(), Qt::Key_Return);
        QVERIFY(grid->EditorMode());
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
        QVERIFY(!grid->EditorMode());
        desc->ReadOnly = true;
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QVERIFY(!grid->EditorMode());
        desc->ReadOnly = false;
        grid->ReadOnly = true;
        QTest::keyClick(grid.get(), 'x');
        QVERIFY(!grid->EditorMode());
        QCOMPARE(q->State(), dsBrowse);
    }

    // The lookup column's list: rows of the vendors with the special row on
    // top; choosing a vendor sets the key, the special row clears it.
    void lookupDropDown() {
        TDataSet* q = dm->Query1;
        QStringList states;
        TColumnX* vname = Col("VName1");
        vname->DropDownBox.OnGetCellParams = [&](TCustomDBGridX*, TColumnX*, TFont& font, TColor&,
                                                 TGridDrawState) {
            const QString state = dm->qrVendors->FieldByName("State")->AsString();
            states << state;
            if (state == "CA")
                font.SetColor(clRed);
        };
        grid->setFocus();
        grid->SetSelectedIndex(vname->Index());
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QWidget* editor = grid->InplaceEditor();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
        auto* list = qobject_cast<TDropDownX*>(QApplication::activePopupWidget());
        QVERIFY(list);
        QCOMPARE(list->RowCount(), dm->qrVendors->RecordCount() + 1);
        QCOMPARE(list->CellText(0, 0), QString("<Empty>"));
        QCOMPARE(list->CellText(0, 1), QString("<Null>"));
        QCOMPARE(list->ListColumnCount(), 4);
        list->grab();
        QVERIFY(!states.isEmpty());
        QVERIFY(states.contains("CA"));
        // The vendor on list row 3 (data row 2).
        double wanted = 0;
        QString name;
        {
            TDataSet::TRowScope scope(dm->qrVendors, 2);
            wanted = dm->qrVendorsVendorNo->AsFloat();
            name = dm->qrVendorsVendorName->AsString();
        }
        QCOMPARE(list->CellText(3, 0), name);
        // As wide as its content; list columns resize by their title borders.
        QVERIFY(list->width() >= grid->InplaceEditor()->width());
        vname->DropDownBox.ColumnResize = true;
        const int first = list->ListColumnWidth(0);
        const QPoint border(1 + first, 4);
        QTest::mousePress(list, Qt::LeftButton, {}, border);
        QTest::mouseMove(list, border + QPoint(25, 0));
        QTest::mouseRelease(list, Qt::LeftButton, {}, border + QPoint(25, 0));
        QCOMPARE(list->ListColumnWidth(0), first + 25);
        QVERIFY(QApplication::activePopupWidget() == list);
        list->SetCurrentRow(3);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(q->State(), dsEdit);
        QCOMPARE(dm->Query1VNo->AsFloat(), wanted);
        QCOMPARE(grid->ColumnValueField(vname), static_cast<TField*>(dm->Query1VNo));
        q->Post();
        QCOMPARE(dm->Query1VName1->AsString(), name);
        // The special row clears the key; the cell then shows "<Empty>".
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Down, Qt::AltModifier);
        list = qobject_cast<TDropDownX*>(QApplication::activePopupWidget());
        QVERIFY(list);
        QCOMPARE(list->CurrentRow(), 3);  // opens on the current vendor
        list->Choose(0);
        QVERIFY(dm->Query1VNo->IsNull());
        q->Post();
        QCOMPARE(grid->ColumnDisplayText(vname), QString("<Empty>"));
    }

    // The lookup list's titles: with multi-level titles a label's "|" parts
    // are levels, and neighbours with the same upper part share it.
    void lookupDropDownTitles_data() {
        QTest::addColumn<bool>("multiTitle");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("multi-level")
            << true << QStringList{"Vendor Name", "Where", "City", "State", "FAX"};
        QTest::newRow("one level")
            << false << QStringList{"Vendor Name", "Where|City", "Where|State", "FAX"};
    }
    void lookupDropDownTitles() {
        QFETCH(bool, multiTitle);
        QFETCH(QStringList, titles);
        dm->qrVendorsCity->SetDisplayLabel("Where|City");
        dm->qrVendorsState->SetDisplayLabel("Where|State");
        TColumnX* vname = Col("VName1");
        vname->DropDownBox.UseMultiTitle = multiTitle;
        grid->setFocus();
        grid->SetSelectedIndex(vname->Index());
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Down, Qt::AltModifier);
        auto* list = qobject_cast<TDropDownX*>(QApplication::activePopupWidget());
        QVERIFY(list);
        const TDrawnTexts drawn(list);
        QStringList seen;
        for (qsizetype i = 0; i < titles.size() && i < qsizetype(drawn.Texts().size()); ++i)
            seen << drawn.Texts()[i].text;
        QCOMPARE(seen, titles);
        const std::vector<TDrawnTextX>& t = drawn.Texts();
        // The first data row lies under every title level.
        const int firstRowY = t[titles.size()].at.y();
        QCOMPARE(drawn.Texts()[titles.size()].text, QString("<Empty>"));
        if (multiTitle) {
            // "Where" is above "City" and "State", and starts within their span.
            QVERIFY(t[1].at.y() < t[2].at.y() && t[2].at.y() == t[3].at.y());
            const int left = 1 + list->ListColumnWidth(0);
            const int right = left + list->ListColumnWidth(1) + list->ListColumnWidth(2);
            QVERIFY(t[1].at.x() > left && t[1].at.x() < right);
            QVERIFY(firstRowY > t[2].at.y());
        }
        QTest::keyClick(list, Qt::Key_Escape);
    }

    // Edit buttons: the ellipsis and the plain drop-down raise the event; a
    // pick list sets the text, through the key list when there is one.
    void editButtonsAndPickLists() {
        TDataSet* q = dm->Query1;
        int clicks = 0;
        grid->OnEditButtonClick = [&](QObject* sender) {
            QCOMPARE(sender, static_cast<QObject*>(grid.get()));
            QVERIFY(grid->InplaceEditor());  // the picker is placed under it
            ++clicks;
        };
        grid->setFocus();
        TColumnX* pno = Col("PNo");
        pno->ButtonStyle = cbsEllipsis;
        grid->SetSelectedIndex(pno->Index());
        const QRect cell = grid->CellRect(pno->Index(), q->CurrentRow());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.right() - 3, cell.center().y()));
        QCOMPARE(clicks, 1);
        // Every row shows the button with AlwaysShowEditButton: a click on
        // another row's button moves there and presses it.
        pno->AlwaysShowEditButton = true;
        pno->ButtonStyle = cbsDropDown;
        const int row = q->CurrentRow() + 3;
        const QRect other = grid->CellRect(pno->Index(), row);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(other.right() - 3, other.center().y()));
        QCOMPARE(clicks, 2);
        QCOMPARE(q->CurrentRow(), row);

        TColumnX* desc = Col("PDescription");
        desc->PickList = QStringList{"Alpha", "Beta", "Gamma"};
        grid->SetSelectedIndex(desc->Index());
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Down, Qt::AltModifier);
        auto* list = qobject_cast<TDropDownX*>(QApplication::activePopupWidget());
        QVERIFY(list);
        QCOMPARE(list->RowCount(), 3);
        list->Choose(1);
        QCOMPARE(dm->Query1PDescription->AsString(), QString("Beta"));
        QCOMPARE(q->State(), dsEdit);
        q->Post();
        // With a key list the pick text stands for its key.
        TColumnX* qty = Col("IQty");
        qty->KeyList = QStringList{"1", "2", "3"};
        qty->PickList = QStringList{"one", "two", "three"};
        grid->SetSelectedIndex(qty->Index());
        QTest::keyClick(grid.get(), Qt::Key_F2);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_Down, Qt::AltModifier);
        list = qobject_cast<TDropDownX*>(QApplication::activePopupWidget());
        QVERIFY(list);
        list->Choose(2);
        QCOMPARE(dm->Query1IQty->AsInteger(), 3);
        QCOMPARE(grid->ColumnDisplayText(qty), QString("three"));
        q->Post();
    }

    // Tool tips: the whole text of a truncated cell, and the title hint.
    void toolTips() {
        grid->ShowHint = true;
        TColumnX* desc = Col("PDescription");
        desc->ToolTips = true;
        Col("VPreferred")->Title.Hint = "Preferred";
        TDataSet* q = dm->Query1;
        q->Edit();
        dm->Query1PDescription->SetAsString("A long part description: WWWW");
        q->Post();
        const QRect cell = grid->CellRect(desc->Index(), q->CurrentRow());
        auto tipAt = [&](const QPoint& at) {
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(cell.center()), dm->Query1PDescription->AsString());
        const QRect title = grid->TitleNodeRect(grid->TitleTree().Leaf(6));
        QCOMPARE(tipAt(title.center()), QString("Preferred"));
        q->Edit();
        dm->Query1PDescription->SetAsString("Short");
        q->Post();
        tipAt(cell.center());
        QTRY_VERIFY(!QToolTip::isVisible());  // it fits: no tip
    }

    void fitCellText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<int>("width");  // in widths of "#"
        QTest::addColumn<QString>("shown");
        QTest::newRow("number that fits") << "503.42" << true << 20 << "503.42";
        QTest::newRow("number too wide") << "1,069.2200" << true << 6 << "######";
        QTest::newRow("no room at all") << "70,763,774.87" << true << 0 << "#";
        QTest::newRow("text keeps its clipping")
            << "Kato Paddle Mfg" << false << 3 << "Kato Paddle Mfg";
        QTest::newRow("empty") << "" << true << 0 << "";
    }
    void fitCellText() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(int, width);
        QFETCH(QString, shown);
        const QFontMetrics fm(TFont("MS Sans Serif", -12).ToQFont());
        const int px = width * fm.horizontalAdvance('#') + fm.horizontalAdvance('#') / 2;
        QCOMPARE(FitCellText(text, numeric, px, fm), shown);
        QCOMPARE(CellTextFits(text, px, fm), fm.horizontalAdvance(text) <= px);
    }

    // A number that does not fit its cell or footer is drawn as "#" marks,
    // never with digits cut off; its tip gives it whole, also in a column
    // whose tips are off and beside an edit button; texts stay clipped.
    void numbersThatDoNotFit() {
        TDataSet* q = dm->Query1;
        q->First();
        q->Edit();
        dm->Query1PCost->SetAsFloat(1069.22);
        q->Post();
        TColumnX* cost = Col("PCost");
        cost->ToolTips = false;
        cost->AlwaysShowEditButton = true;
        grid->ShowHint = false;
        const QFontMetrics fm(grid->Font.ToQFont());
        // Narrow enough that "1,069.2200" is cut by the button but not by the cell.
        const int textWidth = fm.horizontalAdvance("1,069.2200");
        grid->SetAutoFitColWidths(false);
        cost->SetWidth(textWidth + 8);
        grid->LayoutChanged();
        const int row = q->CurrentRow();
        const QRect cell = grid->CellRect(cost->Index(), row);
        QVERIFY(cell.width() - 4 >= textWidth);
        const TDrawnTexts drawn(grid->viewport());
        const QStringList inCell = drawn.In(cell);
        QCOMPARE(inCell.size(), 1);
        QVERIFY2(QRegularExpression("^#+$").match(inCell[0]).hasMatch(), qPrintable(inCell[0]));
        // Every cost cell shows either its whole text or the mark.
        for (int r = grid->TopRow(); r < grid->TopRow() + grid->VisibleRowCount(); ++r) {
            TDataSet::TRowScope scope(q, r);
            const QString full = dm->Query1PCost->DisplayText();
            for (const QString& t : drawn.In(grid->CellRect(cost->Index(), r)))
                QVERIFY2(t == full || QRegularExpression("^#+$").match(t).hasMatch(),
                         qPrintable(t));
        }
        auto tipAt = [&](const QPoint& at) {
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(cell.center() - QPoint(8, 0)), QString("1,069.2200"));
        // The sum footer of the narrow column: marked, and read through its tip.
        const QRect footer = grid->FooterCellRect(cost->Index(), 0);
        const QString sum = grid->GridFooterText(0, cost);
        QVERIFY(fm.horizontalAdvance(sum) > footer.width());
        const QStringList inFooter = drawn.In(footer);
        QCOMPARE(inFooter.size(), 1);
        QVERIFY2(QRegularExpression("^#+$").match(inFooter[0]).hasMatch(), qPrintable(inFooter[0]));
        QCOMPARE(tipAt(footer.center()), sum);
        // A text footer and a text cell that do not fit are drawn as they are.
        TColumnX* desc = Col("PDescription");
        desc->SetWidth(20);
        grid->LayoutChanged();
        const TDrawnTexts narrow(grid->viewport());
        QCOMPARE(narrow.In(grid->FooterCellRect(desc->Index(), 0)), QStringList{"Sum"});
        TDataSet::TRowScope scope(q, row);
        QCOMPARE(narrow.In(grid->CellRect(desc->Index(), row)),
                 QStringList{dm->Query1PDescription->DisplayText()});
    }

    // Check boxes: ticked, clear and greyed by value; a click on the box
    // and the space bar toggle.
    void checkBoxes() {
        TDataSet* q = dm->Query1;
        TColumnX* pref = Col("VPreferred");
        q->Edit();
        dm->Query1VPreferred->SetAsBoolean(true);
        QCOMPARE(pref->CheckboxState(), cbChecked);
        dm->Query1VPreferred->SetAsBoolean(false);
        QCOMPARE(pref->CheckboxState(), cbUnchecked);
        dm->Query1VPreferred->Clear();
        QCOMPARE(pref->CheckboxState(), cbGrayed);
        q->Post();
        grid->setFocus();
        const QRect cell = grid->CellRect(pref->Index(), q->CurrentRow());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(pref->CheckboxState(), cbChecked);
        QCOMPARE(grid->SelectedColumn(), pref);
        QTest::keyClick(grid.get(), Qt::Key_Space);
        QCOMPARE(pref->CheckboxState(), cbUnchecked);
        // A click beside the box in a wide cell does not toggle.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 1, cell.center().y()));
        QCOMPARE(pref->CheckboxState(), cbUnchecked);
        // A field compared with the checked and unchecked texts.
        TColumnX* text = Col("PDescription");
        text->Checkboxes = true;
        text->CheckedValue = "Yes";
        text->UncheckedValue = "No";
        q->Edit();
        dm->Query1PDescription->SetAsString("yes");
        QCOMPARE(text->CheckboxState(), cbChecked);
        dm->Query1PDescription->SetAsString("maybe");
        QCOMPARE(text->CheckboxState(), cbGrayed);
        q->Cancel();
    }

    // Typing in a cell that is not being edited searches the column.
    void incrementalSearch() {
        TDataSet* q = dm->Query1;
        grid->setFocus();
        TColumnX* desc = Col("PDescription");
        grid->SetSelectedIndex(desc->Index());
        q->Last();
        // A prefix that exists: take the description of some middle record.
        QString target;
        {
            TDataSet::TRowScope scope(q, q->RecordCount() / 2);
            target = dm->Query1PDescription->AsString();
        }
        const QString prefix = target.left(4).toLower();
        QTest::keyClicks(grid.get(), prefix);
        QVERIFY(!grid->EditorMode());
        QCOMPARE(q->State(), dsBrowse);
        QVERIFY2(dm->Query1PDescription->AsString().startsWith(prefix, Qt::CaseInsensitive),
                 qPrintable(dm->Query1PDescription->AsString()));
        // A letter that matches nothing leaves the record where it is.
        const int row = q->CurrentRow();
        QTest::keyClick(grid.get(), 'q');
        QTest::keyClick(grid.get(), 'q');
        QTest::keyClick(grid.get(), 'q');
        QCOMPARE(q->CurrentRow(), row);
    }

    // The saved position brings back the current record at the same place
    // among the visible rows, also after the dataset was walked.
    void saveAndRestorePosition() {
        TDataSet* q = dm->Query1;
        q->SetRecNo(300);
        const int shown = grid->VisibleRowCount();
        QVERIFY(shown > 5);
        grid->verticalScrollBar()->setValue(q->CurrentRow() - 4);
        QCOMPARE(grid->TopRow(), q->CurrentRow() - 4);
        const TGridPositionX pos = grid->SaveGridPosition();
        const TBookmark mark = q->GetBookmark();
        q->DisableControls();
        for (q->First(); !q->Eof(); q->Next()) {
        }
        grid->RestoreGridPosition(pos);
        q->EnableControls();
        QCOMPARE(q->GetBookmark(), mark);
        QCOMPARE(grid->TopRow(), q->CurrentRow() - 4);
        // The same after the records above it are filtered away.
        const int offset = 2;
        grid->verticalScrollBar()->setValue(q->CurrentRow() - offset);
        const TGridPositionX pos2 = grid->SaveGridPosition();
        q->First();
        q->SetFilter(QString("VNo = %1").arg(dm->Query1VNo->AsFloat()));
        q->SetFilter(QString());
        grid->RestoreGridPosition(pos2);
        QCOMPARE(q->GetBookmark(), mark);
        QCOMPARE(grid->TopRow(), q->CurrentRow() - offset);
    }

    // Each case of the shown text.
    void columnDisplayText() {
        TDataSet* q = dm->Query1;
        q->First();
        TColumnX* c = grid->Columns().Add();  // no field
        QCOMPARE(grid->ColumnDisplayText(c), QString());
        c->SetFieldName("IQty");
        const QString qty = dm->Query1IQty->Text();
        // Pick list through the key list, the not-in-key-list entry, none.
        c->KeyList = QStringList{"0", qty};
        c->PickList = QStringList{"zero", "the quantity", "other"};
        QCOMPARE(grid->ColumnDisplayText(c), QString("the quantity"));
        c->KeyList = QStringList{"-1"};
        QCOMPARE(grid->ColumnDisplayText(c), QString());
        c->NotInKeyListIndex = 2;
        QCOMPARE(grid->ColumnDisplayText(c), QString("other"));
        c->NotInKeyListIndex = 3;  // beyond the pick list
        QCOMPARE(grid->ColumnDisplayText(c), QString());
        // Pictures by key show no text.
        TImageList images(16, 16);
        c->ImageList = &images;
        QCOMPARE(grid->ColumnDisplayText(c), QString());
        c->ImageList = nullptr;
        c->KeyList.clear();
        // The field's own format, the column's format, and a null field.
        c->SetFieldName("VNo");
        QCOMPARE(grid->ColumnDisplayText(c), FormatFloat("VN 0000", dm->Query1VNo->AsFloat()));
        c->DisplayFormat = "0.0";
        QCOMPARE(grid->ColumnDisplayText(c), FormatFloat("0.0", dm->Query1VNo->AsFloat()));
        c->SetFieldName("PDescription");
        QCOMPARE(grid->ColumnDisplayText(c), QString());  // a string with a format: nothing
        c->DisplayFormat.clear();
        QCOMPARE(grid->ColumnDisplayText(c), dm->Query1PDescription->DisplayText());
        c->SetFieldName("VNo");
        c->DisplayFormat = "0.0";
        q->Edit();
        dm->Query1VNo->Clear();
        QCOMPARE(grid->ColumnDisplayText(c), QString());
        q->Cancel();
        // The lookup column: the special row's first text for its value, and
        // for a key not in the list when asked to.
        TColumnX* vname = Col("VName1");
        QCOMPARE(grid->ColumnDisplayText(vname), dm->Query1VName1->DisplayText());
        vname->DropDownSpecRow.Value = dm->Query1VNo->AsVariant();
        QCOMPARE(grid->ColumnDisplayText(vname), QString("<Empty>"));
        vname->DropDownSpecRow.Value = QVariant();
        q->Edit();
        dm->Query1VNo->SetAsFloat(9998);  // no such vendor
        q->Post();
        QCOMPARE(grid->ColumnDisplayText(vname), dm->Query1VName1->DisplayText());
        vname->DropDownSpecRow.ShowIfNotInKeyList = true;
        QCOMPARE(grid->ColumnDisplayText(vname), QString("<Empty>"));
        // A date-time column with a format of its own.
        TDBGridX orders;
        orders.SetDataSource(dm->DataSource2);
        TColumnX* sale = orders.Columns().FindByFieldName("SaleDate");
        QVERIFY(sale);
        sale->DisplayFormat = "yyyy";
        QCOMPARE(orders.ColumnDisplayText(sale),
                 QString::number(dm->Table1->FieldByName("SaleDate")->AsDateTime().date().year()));
    }

    // A memo shows as a marker unless the grid draws memo text, and only
    // then takes edits.
    void memoText() {
        {
            QSqlQuery sql(TAliasRegistry::Connection("DEMODATA"));
            QVERIFY(sql.exec("CREATE TABLE notes (Id INTEGER PRIMARY KEY, Notes MEMO)"));
            QVERIFY(sql.exec("INSERT INTO notes VALUES (1, 'first line and more')"));
        }
        TQuery notes;
        notes.SQL = QStringList{"select * from notes"};
        notes.CachedUpdates = true;
        notes.Open();
        TDataSource source(nullptr, &notes);
        TDBGridX memo;
        memo.SetDataSource(&source);
        TColumnX* c = memo.Columns().FindByFieldName("Notes");
        QVERIFY(c);
        QCOMPARE(c->Field()->DataType(), ftMemo);
        QCOMPARE(memo.ColumnDisplayText(c), QString("(MEMO)"));
        QVERIFY(!memo.ColumnAcceptsEdits(c));
        memo.DrawMemoText = true;
        QCOMPARE(memo.ColumnDisplayText(c), QString("first line and more"));
        QVERIFY(memo.ColumnAcceptsEdits(c));
        memo.ReadOnly = true;
        QVERIFY(!memo.ColumnAcceptsEdits(c));
    }

    // A column keeps its field between cells; it finds it again when the
    // field list, its FieldName or the grid's dataset changes.
    void columnFieldFollowsTheFieldList() {
        TQuery first, second;
        first.SQL = QStringList{"select VendorNo, VendorName from vendors order by VendorNo"};
        second.SQL = QStringList{"select PartNo as VendorName from parts order by PartNo"};
        first.Open();
        second.Open();
        TDataSource source(nullptr, &first);
        TDBGridX g;
        g.SetDataSource(&source);
        TColumnX* name = g.Columns().Add("VendorName");
        TColumnX* extra = g.Columns().Add("Extra");
        QCOMPARE(name->Field(), first.FindField("VendorName"));
        QCOMPARE(extra->Field(), nullptr);

        // Reopened with other columns: the fields made for the result are new.
        first.Close();
        first.SQL = QStringList{"select 1.5 as VendorName, 'x' as Extra"};
        first.Open();
        QCOMPARE(name->Field(), first.FindField("VendorName"));
        QCOMPARE(name->Field()->DataType(), ftFloat);
        QCOMPARE(g.ColumnDisplayText(name), QString("1.5"));
        QCOMPARE(extra->Field(), first.FindField("Extra"));

        name->SetFieldName("Extra");
        QCOMPARE(g.ColumnDisplayText(name), QString("x"));
        name->SetFieldName("VendorName");
        source.SetDataSet(&second);
        QCOMPARE(name->Field(), second.FindField("VendorName"));
        QCOMPARE(extra->Field(), nullptr);
    }

    // Keys: arrows, Ctrl+End, Tab, Insert, Ctrl+Delete with the question.
    void keys() {
        TDataSet* q = dm->Query1;
        grid->setFocus();
        q->First();
        grid->SetSelectedIndex(0);
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(q->CurrentRow(), 1);
        QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(q->CurrentRow(), q->RecordCount() - 1);
        // The scroll bar shows the true position.
        QCOMPARE(grid->verticalScrollBar()->value(), q->RecordCount() - grid->VisibleRowCount());
        QCOMPARE(grid->TopRow(), q->RecordCount() - grid->VisibleRowCount());
        QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(q->CurrentRow(), 0);
        QCOMPARE(grid->TopRow(), 0);
        QTest::keyClick(grid.get(), Qt::Key_Tab);
        QCOMPARE(grid->SelectedIndex(), 1);
        QTest::keyClick(grid.get(), Qt::Key_Right);
        QCOMPARE(grid->SelectedIndex(), 2);
        QTest::keyClick(grid.get(), Qt::Key_Backtab);
        QCOMPARE(grid->SelectedIndex(), 1);
        QTest::keyClick(grid.get(), Qt::Key_PageDown);
        QCOMPARE(q->CurrentRow(), grid->VisibleRowCount());
        // Insert starts a new record; leaving it untouched drops it.
        const int count = q->RecordCount();
        QTest::keyClick(grid.get(), Qt::Key_Insert);
        QCOMPARE(q->State(), dsInsert);
        QTest::keyClick(grid.get(), Qt::Key_Up);
        QCOMPARE(q->State(), dsBrowse);
        QCOMPARE(q->RecordCount(), count);
        // Ctrl+Delete asks first.
        QStringList asked;
        bool answer = false;
        SetConfirmQuestionHook([&](QWidget*, const QString& question) {
            asked << question;
            return answer;
        });
        struct Unhook {
            ~Unhook() { SetConfirmQuestionHook({}); }
        } unhook;
        QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(q->RecordCount(), count);
        answer = true;
        QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(q->RecordCount(), count - 1);
        QCOMPARE(asked, QStringList({"Delete record?", "Delete record?"}));
        // The grid follows the dataset: a move in code moves the current row.
        q->SetRecNo(500);
        QVERIFY(grid->TopRow() <= 499 && 499 < grid->TopRow() + grid->VisibleRowCount());
        // A click on a data cell moves the dataset.
        const int target = grid->TopRow() + 2;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->CellRect(ColIndex("PNo"), target).center());
        QCOMPARE(q->CurrentRow(), target);
        QCOMPARE(grid->SelectedColumn(), Col("PNo"));
    }

    // Without auto-fit a grid wider than its window scrolls sideways to
    // show the current column; frozen columns stay.
    void horizontalScrolling() {
        grid->SetAutoFitColWidths(false);
        grid->FrozenCols = 1;
        grid->resize(300, 300);
        QCoreApplication::processEvents();
        QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
        grid->setFocus();
        grid->SetSelectedIndex(0);
        QTest::keyClick(grid.get(), Qt::Key_End);
        QCOMPARE(grid->SelectedIndex(), 6);
        const int row = dm->Query1->CurrentRow();
        const QRect last = grid->CellRect(6, row);
        QVERIFY(!last.isEmpty());
        QVERIFY(last.right() < grid->viewport()->width());
        QCOMPARE(grid->CellRect(0, row).left(), 13);  // the frozen column
        QVERIFY(grid->horizontalScrollBar()->value() > 0);
        QTest::keyClick(grid.get(), Qt::Key_Home);
        QCOMPARE(grid->SelectedIndex(), 0);
        QTest::keyClick(grid.get(), Qt::Key_Right);  // the first scrolled column
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
    }

    // A double click on data reports OnDblClick; the context menu is the
    // grid's pop-up menu.
    void doubleClickAndPopupMenu() {
        int doubles = 0;
        grid->OnDblClick = [&](QObject* sender) {
            QCOMPARE(sender, static_cast<QObject*>(grid.get()));
            ++doubles;
        };
        const QRect cell = grid->CellRect(2, grid->TopRow() + 1);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(doubles, 1);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                           Center(grid->TitleNodeRect(grid->TitleTree().Leaf(2))));
        QCOMPARE(doubles, 1);  // not on a title
        QMenu menu;
        menu.addAction("Copy");
        grid->PopupMenu = &menu;
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                                grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &event);
        QTRY_VERIFY(menu.isVisible());
        menu.close();
    }

    // Closing the dataset empties the grid and keeps its columns; keys and
    // clicks do nothing; opening shows the first record again.
    void closedDataSet() {
        TDataSet* q = dm->Query1;
        q->SetRecNo(40);
        q->Close();
        QCOMPARE(grid->Layout().PaintedRows(), 0);
        QCOMPARE(grid->Columns().Count(), 7);
        QCOMPARE(grid->GridFooterText(1, Col("VName1")), QString());
        QCOMPARE(grid->ColumnDisplayText(Col("VNo")), QString());
        grid->grab();
        grid->setFocus();
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QTest::keyClick(grid.get(), 'a');
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!grid->EditorMode());
        QVERIFY(!grid->SaveGridPosition().valid);
        q->Open();
        QCOMPARE(q->CurrentRow(), 0);
        QCOMPARE(grid->TopRow(), 0);
        QVERIFY(grid->Layout().PaintedRows() > 0);
        QCOMPARE(grid->TitleTree().Leaf(0)->Text, QString("1"));
    }

    // A new untouched record is dropped when the focus leaves the grid.
    void cancelOnExit() {
        QLineEdit edit(grid.get());
        edit.move(500, 300);
        edit.show();
        grid->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(grid.get()));
        grid->setFocus();
        QVERIFY(grid->hasFocus());
        const int count = dm->Query1->RecordCount();
        QTest::keyClick(grid.get(), Qt::Key_Insert);
        QCOMPARE(dm->Query1->State(), dsInsert);
        edit.setFocus();  // another widget of the same window
        QCOMPARE(QApplication::focusWidget(), &edit);
        QCOMPARE(dm->Query1->State(), dsBrowse);
        QCOMPARE(dm->Query1->RecordCount(), count);
    }
};

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
