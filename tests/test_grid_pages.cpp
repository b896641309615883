// The grids of the Grid2, Master/Detale and Grid3D pages on the real main
// window at its designed size: the faces of the employee grid at the salary
// limits, the footers of the employee and order grids, and Grid2's focused
// cell turning aqua when the grid loses the focus.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

#include "data/DM1.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TDatabase.h"
#include "platform/db/TQuery.h"
#include "platform/db/TTable.h"
#include "platform/grid/TCellTextFitX.h"
#include "platform/ui/TImageList.h"
#include "tests/DrawnTexts.h"
#include "tests/MainWindowFixture.h"

namespace {

double SqlValue(const QString& sql) {
    QSqlQuery q(TAliasRegistry::Connection("DEMODATA"));
    if (!q.exec(sql) || !q.next())
        qFatal("query failed: %s", qPrintable(sql));
    return q.value(0).toDouble();
}

// Whether an image appears, pixel for pixel, somewhere inside a rectangle of a picture.
bool Shows(const QImage& picture, const QRect& area, const QImage& image) {
    const QImage want = image.convertToFormat(QImage::Format_ARGB32);
    const QImage have = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = area.top(); y + want.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + want.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int j = 0; j < want.height() && same; ++j)
                for (int i = 0; i < want.width() && same; ++i) {
                    const QRgb w = want.pixel(i, j);
                    same = qAlpha(w) < 255 || have.pixel(x + i, y + j) == w;
                }
            if (same)
                return true;
        }
    return false;
}

// Every number a grid draws, in its cells on screen and its footers, is its
// whole text, not cut by the cell, or the "#" mark; texts are not checked
// (they may be clipped).
// Returns how many numbers it read.
int NumbersReadWhole(TDBGridX* g) {
    const TDrawnTexts drawn(g->viewport());
    const QRegularExpression mark("^#+$");
    int read = 0;
    auto check = [&](const QRect& r, const QString& full, const QString& where) {
        if (!g->viewport()->rect().contains(r))
            return;  // a column scrolled partly out of sight is cut by the grid's edge
        for (const TDrawnTextX& t : drawn.At(r)) {
            ++read;
            const bool whole = t.text == full && !t.cut;
            if (!whole && !mark.match(t.text).hasMatch())
                QTest::qFail(qPrintable(where + ": " + t.text + (t.cut ? " (cut)" : "")), __FILE__,
                             __LINE__);
        }
    };
    TDataSet* ds = g->DataSet();
    for (TColumnX* c : g->VisibleColumns()) {
        const QString where = g->objectName() + " " + c->FieldName();
        TField* field = c->Field();
        for (int row = g->TopRow(); field && field->IsNumeric() && !c->Checkboxes &&
                                    !c->ShowsImages() && row < g->TopRow() + g->VisibleRowCount();
             ++row) {
            TDataSet::TRowScope scope(ds, row);
            check(g->CellRect(c->Index(), row), g->ColumnDisplayText(c), where);
        }
        for (int f = 0; f < g->FooterRowCount(); ++f)
            if (FooterShowsNumber(g->ColumnFooter(c, f)->ValueType,
                                  g->FooterField(g->ColumnFooter(c, f), c)))
                check(g->FooterCellRect(c->Index(), f), g->FooterDisplayText(f, c),
                      where + " footer");
    }
    return read;
}

}  // namespace

class TestGridPages : public QObject, TMainWindowFixture {
    Q_OBJECT

  private slots:
    void init() { Start(); }
    void cleanup() { Stop(); }

    void Grid3DFacesAtTheSalaryLimits_data() {
        QTest::addColumn<QVariant>("salary");
        QTest::addColumn<int>("face");
        QTest::newRow("50000") << QVariant(50000.0) << 0;
        QTest::newRow("14999") << QVariant(14999.0) << 5;
        QTest::newRow("none") << QVariant() << 5;
    }
    void Grid3DFacesAtTheSalaryLimits() {
        QFETCH(QVariant, salary);
        QFETCH(int, face);
        ShowPage(form->TabSheet4);
        TDBGridX* g = form->DBGridX5;
        TTable* e = dm->tEmployee;
        int row = -1;
        for (int r = 0; r < e->RecordCount() && row < 0; ++r) {
            TDataSet::TRowScope scope(e, r);
            TField* s = dm->tEmployeeSalary;
            if (salary.isNull() ? s->IsNull() : !s->IsNull() && s->AsFloat() == salary.toDouble())
                row = r;
        }
        QVERIFY2(row >= 0, "the sample has an employee with this salary");
        e->SetRecNo(row + 1);
        TColumnX* faces = g->Columns().FindByFieldName("SalaryType");
        {
            TDataSet::TRowScope scope(e, row);
            TColCellParamsX params;
            TFont font;
            g->GetCellParams(faces, params, font, 0);
            QCOMPARE(params.ImageIndex, face);
        }
        const QRect cell = g->CellRect(faces->Index(), row);
        QVERIFY(!cell.isEmpty());
        const QImage shown = g->viewport()->grab().toImage();
        QVERIFY(Shows(shown, cell, dm->ImageList2->Image(face).toImage()));
        QVERIFY(!Shows(shown, cell, dm->ImageList2->Image(face == 0 ? 5 : 0).toImage()));
    }

    void Grid3DSalaryTotal() {
        ShowPage(form->TabSheet4);
        TDBGridX* g = form->DBGridX5;
        TColumnX* salary = g->Columns().FindByFieldName("Salary");
        const double total = SqlValue("select sum(Salary) from employee");
        QCOMPARE(g->GridFooterText(0, salary), FormatFloat("#,##0.00", total));
        // A changed salary changes the total.
        TTable* e = dm->tEmployee;
        e->First();
        const double was = dm->tEmployeeSalary->AsFloat();
        e->Edit();
        dm->tEmployeeSalary->SetAsFloat(was + 1000);
        e->Post();
        QCOMPARE(g->GridFooterText(0, salary), FormatFloat("#,##0.00", total + 1000));
    }

    void MasterDetailFooters() {
        ShowPage(form->TabSheet3);
        TDBGridX* g = form->DBGridX3;
        TTable* orders = dm->Table1;
        auto footer = [&](const char* field) {
            return g->FooterDisplayText(0, g->Columns().FindByFieldName(field));
        };
        QCOMPARE(footer("OrderNo"), QString::number(orders->RecordCount()));
        for (const char* field : {"ItemsTotal", "TaxRate", "Freight", "AmountPaid"}) {
            TField* f = orders->FieldByName(field);
            const double sum = SqlValue(QString("select sum(%1) from orders").arg(field));
            const QString expected = f->DisplayFormat.isEmpty()
                                         ? (f->Currency ? CurrToStrF(sum) : FloatToStrG(sum))
                                         : FormatFloat(f->DisplayFormat, sum);
            QCOMPARE(footer(field), expected);
        }
        // Under SaleDate: the payment method of the current order, centred.
        TColumnX* saleDate = g->Columns().FindByFieldName("SaleDate");
        QCOMPARE(g->ColumnFooter(saleDate, 0)->Alignment, taCenter);
        orders->First();
        const QString first = orders->FieldByName("PaymentMethod")->DisplayText();
        QCOMPARE(footer("SaleDate"), first);
        while (!orders->Eof() && orders->FieldByName("PaymentMethod")->DisplayText() == first)
            orders->Next();
        QVERIFY(!orders->Eof());
        QCOMPARE(footer("SaleDate"), orders->FieldByName("PaymentMethod")->DisplayText());
        QVERIFY(footer("SaleDate") != first);
    }

    // At the designed window size every number of every grid reads whole
    // or as the mark.
    void EveryNumberReadsWholeOrMarked() {
        QCOMPARE(form->size(), QSize(688, 515));
        int read = 0;
        for (int page = 0; page < form->PageControl1->count(); ++page) {
            ShowPage(form->PageControl1->widget(page));
            for (TDBGridX* g : form->PageControl1->widget(page)->findChildren<TDBGridX*>())
                if (g->isVisible())
                    read += NumbersReadWhole(g);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(read > 200, qPrintable(QString::number(read)));
    }

    void Grid2FocusedCellTurnsAquaWithoutTheFocus() {
        ShowPage(form->TabSheet2);
        TDBGridX* g = form->DBGridX2;
        TQuery* q = dm->Query1;
        g->setFocus();
        QTRY_VERIFY(g->hasFocus());
        q->First();
        q->Next();
        TColumnX* focused = g->Columns().FindByFieldName("PCost");
        g->SetSelectedIndex(focused->Index());
        const QColor aqua(0, 255, 255);
        auto colourAt = [&](TColumnX* c) {
            const QRect cell = g->CellRect(c->Index(), q->CurrentRow());
            // Above the text: the cell's background.
            return g->viewport()->grab().toImage().pixelColor(cell.center().x(), cell.top() + 1);
        };
        TColumnX* other = g->Columns().FindByFieldName("PNo");
        QCOMPARE(colourAt(other), aqua);
        QVERIFY(colourAt(focused) != aqua);  // the grid's highlight while it has the focus
        // The focus goes to another control: the focused cell turns aqua too.
        auto* elsewhere = new QLineEdit(form->TabSheet2);
        elsewhere->show();
        elsewhere->setFocus();
        QTRY_VERIFY(!g->hasFocus());
        QCOMPARE(colourAt(focused), aqua);
        QCOMPARE(colourAt(other), aqua);
        delete elsewhere;
    }
};

VELMAR_MAIN_WINDOW_TEST_MAIN(QApplication, TestGridPages)
#include "test_grid_pages.moc"
