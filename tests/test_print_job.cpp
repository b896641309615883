// The grid print job on the real main window over a copy of the sample
// database: what the recorded pages show (read back from the display list
// and, for one document, from a PDF through pdftotext), the date
// replacement and its undoing, the focused-grid rule, the custom-painted
// grid's looks in print, fitting and bands, the stop, and the macros.
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include "data/DM1.h"
#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/print/TPrinterPreview.h"
#include "platform/print/TfPrnDBGridXSetupDialog.h"
#include "tests/AnswerDialog.h"
#include "tests/MainWindowFixture.h"

namespace {
QString Today() {
    return ShortDateText(QDate::currentDate());
}

QStringList PageTexts(const TPrinterPreview* p, int page) {
    return p->Page(page).Texts();
}

bool PageHas(const TPrinterPreview* p, int page, const QString& text) {
    for (const QString& t : PageTexts(p, page))
        if (t.contains(text))
            return true;
    return false;
}

// Text ops of a page whose text equals `text`.
std::vector<const TPreviewPageX::Op*> TextOps(const TPrinterPreview* p, int page,
                                              const QString& text) {
    std::vector<const TPreviewPageX::Op*> out;
    const TPreviewPageX& pg = p->Page(page);
    for (const auto& op : pg.Ops())
        if (op.kind == TPreviewPageX::opText && pg.OpText(op) == text)
            out.push_back(&op);
    return out;
}

QString PdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestPrintJob : public QObject {
    Q_OBJECT
    TMainWindowFixture mainWindow;  // one window for all: renderings leave it as it was
    TForm1* form = nullptr;
    TPrinterPreview* shared = nullptr;

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void ordersPreview();
    void previewToPdf();
    void secondPreviewTakesNewDate();
    void previewNeedsFocusedGrid();
    void customPaintedGridInPrint();
    void closedDatasetRendersNothing();
    void wideGridWithoutFitPrintsBands();
    void numberThatDoesNotFitPrintsAsMark();
    void stopKeepsPagesAndRestores();
    void pagesMacroRendersTwice();
    void macros_data();
    void macros();
    void rowsStretchToWrappedText();
    void fittingKinds_data();
    void fittingKinds();
    void printerSetupEditsSettings();
};

void TestPrintJob::initTestCase() {
    mainWindow.Start();
    form = mainWindow.form.get();
    shared = SharedPreviewPrinter();
}

// Each test starts from the grid view with the orders open and no preview.
void TestPrintJob::init() {
    if (!DataModule1->Query1->Active())
        form->bOpenClose->click();
    StandardPreviewForm()->close();
    form->PageControl1->setCurrentIndex(0);
}

void TestPrintJob::cleanupTestCase() {
    mainWindow.Stop();
}

void TestPrintJob::ordersPreview() {
    TDataSet* ds = DataModule1->Query1;
    ds->First();
    ds->MoveBy(5);
    const TBookmark before = ds->GetBookmark();
    form->bPreview->click();
    TPreviewFormX* window = StandardPreviewForm();
    QVERIFY(window->isVisible());
    QVERIFY(!shared->IsRendering());
    QCOMPARE(shared->Title(), QString("Tabular information"));
    const int pages = window->PreviewX1->PageCount();
    QVERIFY2(pages > 3, qPrintable(QString::number(pages)));
    // Header on every page, nothing at the foot.
    for (int page = 0; page < pages; ++page) {
        QCOMPARE(TextOps(shared, page, QString("Page. %1").arg(page + 1)).size(), std::size_t(1));
        const QStringList texts = PageTexts(shared, page);
        QVERIFY(!texts.isEmpty());
    }
    // Page 1: the rich text before the grid, the title box and the titles.
    QVERIFY(PageHas(shared, 0, "Rich text before grid."));
    QVERIFY(PageHas(shared, 0, "Use BeforeGridText property to type text."));
    QCOMPARE(TextOps(shared, 0, "Title").size(), std::size_t(1));
    QCOMPARE(TextOps(shared, 1, "Title").size(), std::size_t(1));  // repeated
    QVERIFY(!TextOps(shared, 0, "Vendor of parts").empty());
    // The last page: the after-grid text with today's date and eight tabs.
    const QString last = QString("%1%2Data from DEMODATA database").arg(Today(), QString(8, '\t'));
    QVERIFY(PageHas(shared, pages - 1, last));
    QVERIFY(!PageHas(shared, pages - 1, "%[Today]"));
    // The footers: the totals over the printed records, in the screen's form.
    int totals = 0;
    for (TColumnX* column : form->DBGridX1->VisibleColumns()) {
        for (int row = 0; row < form->DBGridX1->FooterRowCount(); ++row) {
            const TColumnFooterX* footer = form->DBGridX1->ColumnFooter(column, row);
            if (!footer || (footer->ValueType != fvtSum && footer->ValueType != fvtCount))
                continue;
            const QString screen = form->DBGridX1->GridFooterText(row, column);
            QVERIFY(!screen.isEmpty());
            QVERIFY2(!TextOps(shared, pages - 1, screen).empty(), qPrintable(screen));
            ++totals;
        }
    }
    QVERIFY(totals >= 2);
    // And the templates hold the marker again; the record is where it was.
    QVERIFY(form->PrintDBGridX1->AfterGridText.Document().toPlainText().contains("%[Today]"));
    QCOMPARE(ds->GetBookmark(), before);
    QVERIFY(!ds->ControlsDisabled());
    // The orders grid is wider than the page: the page drawing is scaled
    // down, header included, to put the grid on one page width.
    QVERIFY(form->DBGridX1->Columns().Count() > 0);
    QVERIFY(shared->Page(0).Scale < 1.0);
    window->close();
    QVERIFY(window->isHidden());
}

void TestPrintJob::previewToPdf() {
    form->bPreview->click();
    TPreviewBox* box = StandardPreviewForm()->PreviewX1;
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("orders.pdf"));
    shared->Device().ApplyTo(printer);
    box->PrintPagesTo(printer, 1, box->PageCount());
    const QStringList pdfPages =
        PdfText(dir.filePath("orders.pdf")).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pdfPages.size(), box->PageCount());
    QVERIFY(pdfPages[0].contains("Page. 1"));
    QVERIFY(pdfPages[0].contains("Rich text before grid."));
    QVERIFY(pdfPages[1].contains("Page. 2"));
    QVERIFY(pdfPages.last().contains("Data from DEMODATA database"));
    QVERIFY(pdfPages.last().contains(Today()));
    StandardPreviewForm()->close();
}

void TestPrintJob::secondPreviewTakesNewDate() {
    form->PrintDBGridX1->SetDBGridX(form->DBGridX1);
    form->PrintDBGridX1->SetTextReplacements({"%[Today]", "12/31/2031"});
    form->PrintDBGridX1->ShowGridPreview();
    const int last = StandardPreviewForm()->PreviewX1->PageCount() - 1;
    QVERIFY(PageHas(shared, last, "12/31/2031"));
    // The command sets the pair list anew: the date of the click, not the old one.
    form->bPreview->click();
    const int last2 = StandardPreviewForm()->PreviewX1->PageCount() - 1;
    QVERIFY(PageHas(shared, last2, Today()));
    QVERIFY(!PageHas(shared, last2, "12/31/2031"));
    QCOMPARE(form->PrintDBGridX1->TextReplacements(), QStringList({"%[Today]", Today()}));
    StandardPreviewForm()->close();
}

void TestPrintJob::previewNeedsFocusedGrid() {
    form->PageControl1->setCurrentWidget(form->TabSheet6);
    form->DBDateTimeEditX2->setFocus();
    QApplication::processEvents();
    const std::uint64_t serial = shared->DocumentSerial();
    form->ppmPreview->trigger();
    QCOMPARE(shared->DocumentSerial(), serial);
    QVERIFY(StandardPreviewForm()->isHidden());
    form->PageControl1->setCurrentIndex(0);
}

void TestPrintJob::customPaintedGridInPrint() {
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->DBGridX2->setFocus();
    QApplication::processEvents();
    form->ppmPreview->trigger();
    QCOMPARE(form->PrintDBGridX1->DBGridX(), form->DBGridX2);
    const int pages = StandardPreviewForm()->PreviewX1->PageCount();
    // Every IQty cell of 17 prints bold, others regular; no cell is aqua.
    int bold17 = 0, regular = 0;
    bool footerQty = false, footerRecords = false;
    for (int page = 0; page < pages; ++page) {
        const TPreviewPageX& pg = shared->Page(page);
        for (const auto& op : pg.Ops()) {
            if (op.kind == TPreviewPageX::opFill)
                QVERIFY(QColor::fromRgb(op.color) != QColor(0, 255, 255));
            if (op.kind != TPreviewPageX::opText)
                continue;
            const QString text = pg.OpText(op);
            const bool bold = shared->Fonts().At(op.font).bold();
            if (text == "17" && bold)
                ++bold17;
            if (text == "18" && !bold)
                ++regular;
            footerQty = footerQty || text.startsWith("Qty = ");
            footerRecords = footerRecords || text.endsWith(" records");
        }
    }
    QVERIFY(bold17 > 0);
    QVERIFY(regular > 0);
    QVERIFY(footerQty);
    QVERIFY(footerRecords);
    StandardPreviewForm()->close();
    form->PageControl1->setCurrentIndex(0);
}

void TestPrintJob::closedDatasetRendersNothing() {
    TPreviewBox box;
    form->bOpenClose->click();  // closes the orders query
    QVERIFY(!DataModule1->Query1->Active());
    const std::uint64_t serial = shared->DocumentSerial();
    form->bPreview->click();
    QCOMPARE(shared->DocumentSerial(), serial);
    QVERIFY(StandardPreviewForm()->isHidden());
    form->PrintDBGridX1->RenderGrid(box.PrinterPreview());
    QCOMPARE(box.PrinterPreview()->RecordedPages(), 0);
    form->bOpenClose->click();
    QVERIFY(DataModule1->Query1->Active());
}

void TestPrintJob::wideGridWithoutFitPrintsBands() {
    TPrintDBGridX& job = *form->PrintDBGridX1;
    const TPrintDBGridXOptions saved = job.Options;
    job.Options &= ~pghFitGridToPageWidth;
    job.SetDBGridX(form->DBGridX1);
    TPreviewBox box;
    job.RenderGrid(box.PrinterPreview());
    job.Options = saved;
    const TPrinterPreview* p = box.PrinterPreview();
    QCOMPARE(p->Page(0).Scale, 1.0);
    // The first band starts with the first column's title, a later band
    // with a later column's: each page holds whole columns, titles repeated.
    const TColumnsXList columns = form->DBGridX1->VisibleColumns();
    const QString firstLeaf = columns.front()->Title.Caption().split('|').last();
    const QString lastLeaf = columns.back()->Title.Caption().split('|').last();
    int firstBandPages = 0, lastBandPages = 0;
    for (int page = 0; page < p->RecordedPages(); ++page) {
        const bool first = !TextOps(p, page, firstLeaf).empty();
        const bool last = !TextOps(p, page, lastLeaf).empty();
        QVERIFY(!(first && last));
        QVERIFY(!first || lastBandPages == 0);  // a band's pages follow each other
        firstBandPages += first;
        lastBandPages += last;
    }
    QVERIFY(firstBandPages > 1);
    QVERIFY(lastBandPages > 1);
    for (const auto& op : p->Page(0).Ops())
        if (op.kind == TPreviewPageX::opText)
            QVERIFY(op.x + op.w <= p->PrintableWidth());
}

void TestPrintJob::numberThatDoesNotFitPrintsAsMark() {
    // A Cost column too narrow for "1,069.2200": its cells and its sum
    // print as a row of "#", never as digits cut off.
    TColumnX* cost = form->DBGridX1->Columns().FindByFieldName("PCost");
    QVERIFY(cost);
    const int width = cost->Width();
    cost->SetWidth(30);
    TPrintDBGridX& job = *form->PrintDBGridX1;
    job.SetDBGridX(form->DBGridX1);
    TPreviewBox box;
    job.RenderGrid(box.PrinterPreview());
    cost->SetWidth(width);
    const TPrinterPreview* p = box.PrinterPreview();
    int marks = 0;
    for (int page = 0; page < p->RecordedPages(); ++page)
        for (const QString& t : PageTexts(p, page)) {
            QVERIFY2(!t.startsWith(",") && !t.startsWith("."), qPrintable(t));
            marks += !t.isEmpty() && t.count('#') == t.size();
        }
    QVERIFY2(marks > 10, qPrintable(QString::number(marks)));
}

void TestPrintJob::stopKeepsPagesAndRestores() {
    TPrintDBGridX& job = *form->PrintDBGridX1;
    job.SetDBGridX(form->DBGridX1);
    job.SetTextReplacements({"%[Today]", Today()});
    TDataSet* ds = DataModule1->Query1;
    ds->First();
    ds->MoveBy(3);
    const TBookmark before = ds->GetBookmark();
    TPreviewBox box;
    // The stop comes as a user's would: from a handler while the rendering runs.
    box.OnOpenPreviewer = [&](QObject*) {
        if (box.PageCount() == 2)
            box.PrinterPreview()->RequestStop();
    };
    job.RenderGrid(box.PrinterPreview());
    QVERIFY(!box.PrinterPreview()->IsRendering());
    QCOMPARE(box.PageCount(), 3);  // the page open at the stop is kept
    QVERIFY(!PageHas(box.PrinterPreview(), 2, "Data from DEMODATA database"));
    QCOMPARE(ds->GetBookmark(), before);
    QVERIFY(!ds->ControlsDisabled());
    QVERIFY(job.AfterGridText.Document().toPlainText().contains("%[Today]"));
}

void TestPrintJob::pagesMacroRendersTwice() {
    TPrintDBGridX& job = *form->PrintDBGridX1;
    const QStringList saved = job.PageHeader.CenterText;
    job.PageHeader.CenterText = {"Page &[Page] of &[Pages]"};
    job.SetDBGridX(form->DBGridX1);
    TPreviewBox box;
    job.RenderGrid(box.PrinterPreview());
    job.PageHeader.CenterText = saved;
    const int pages = box.PageCount();
    QVERIFY(pages > 1);
    for (int page = 0; page < pages; ++page)
        QCOMPARE(
            TextOps(box.PrinterPreview(), page, QString("Page %1 of %2").arg(page + 1).arg(pages))
                .size(),
            std::size_t(1));
}

void TestPrintJob::macros_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("page") << "Page. &[Page]"
                          << "Page. 7";
    QTest::newRow("case") << "&[PAGE]/&[pages]"
                          << "7/12";
    QTest::newRow("every") << "&[Page]&[Page]"
                           << "77";
    QTest::newRow("escaped") << "&&[Page] is &[Page]"
                             << "&[Page] is 7";
    QTest::newRow("lone ampersands") << "A & B && C"
                                     << "A & B && C";
    QTest::newRow("unknown") << "&[Pag] &["
                             << "&[Pag] &[";
    QTest::newRow("dates") << "&[ShortDate] &[Date] &[Time]"
                           << "03/04/2026 03/04/2026 05:06:07";
    QTest::newRow("long date") << "&[LongDate]"
                               << "Wednesday, March 4, 2026";
}

void TestPrintJob::macros() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExpandPrintMacros(text, 7, 12, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
             expected);
}

void TestPrintJob::rowsStretchToWrappedText() {
    // One column far too narrow for its texts: with stretching its rows
    // grow to the wrapped lines; without, they keep the grid's row height.
    TDBGridX grid;
    grid.SetDataSource(DataModule1->DataSource1);
    grid.Columns().Add("PDescription")->SetWidth(40);
    grid.Columns().Add("VName")->SetWidth(300);
    TPrintDBGridX job;
    job.SetDBGridX(&grid);
    job.Title = {"T"};
    const auto rowHeights = [&](TPrintDBGridXOptions options) {
        job.Options = options;
        TPreviewBox box;
        job.RenderGrid(box.PrinterPreview());
        std::vector<int> heights;
        const TPreviewPageX& pg = box.PrinterPreview()->Page(0);
        for (const auto& op : pg.Ops())
            if (op.kind == TPreviewPageX::opText && op.x > 0 && op.w < 300)  // the narrow column
                heights.push_back(op.h);
        return heights;
    };
    const std::vector<int> plain = rowHeights(pghColored);
    const std::vector<int> stretched = rowHeights(pghColored | pghRowAutoStretch);
    QVERIFY(!plain.empty());
    QVERIFY(*std::max_element(stretched.begin(), stretched.end()) >
            2 * *std::max_element(plain.begin(), plain.end()));
    QVERIFY(*std::min_element(stretched.begin(), stretched.end()) >=
            *std::min_element(plain.begin(), plain.end()));
}

void TestPrintJob::fittingKinds_data() {
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("scaled");  // 1 scaled down, 0 not, -1 as the widths come out
    QTest::newRow("scale whole grid") << int(pghFitGridToPageWidth) << 1;
    QTest::newRow("change column widths") << int(pghFitGridToPageWidth | pghFitingByColWidths) << 0;
    QTest::newRow("optimal widths") << int(pghFitGridToPageWidth | pghOptimalColWidths) << -1;
}

void TestPrintJob::fittingKinds() {
    QFETCH(int, options);
    QFETCH(int, scaled);
    TPrintDBGridX& job = *form->PrintDBGridX1;
    const TPrintDBGridXOptions saved = job.Options;
    job.Options = TPrintDBGridXOptions(options) | pghColored;
    job.SetDBGridX(form->DBGridX1);
    TPreviewBox box;
    job.RenderGrid(box.PrinterPreview());
    job.Options = saved;
    const TPrinterPreview* p = box.PrinterPreview();
    const TPreviewPageX& page = p->Page(1);
    if (scaled >= 0)
        QCOMPARE(page.Scale < 1.0, scaled == 1);
    // Whatever the kind, the grid lies within the printable width, and
    // every column is on the page.
    int right = 0;
    for (const auto& op : page.Ops())
        if (op.kind == TPreviewPageX::opText)
            right = std::max(right, op.x + op.w);
    QVERIFY(right * page.Scale <= p->PrintableWidth() + 1);
    for (TColumnX* column : form->DBGridX1->VisibleColumns())
        QVERIFY(!TextOps(p, 1, column->Title.Caption().split('|').last()).empty());
    if (options & pghOptimalColWidths) {
        // Each cell as wide as its widest text: no text is cut.
        for (const auto& op : page.Ops()) {
            if (op.kind != TPreviewPageX::opText)
                continue;
            const QFontMetricsF metrics(p->Fonts().At(op.font));
            QVERIFY2(metrics.horizontalAdvance(page.OpText(op)) <= op.w + 2,
                     qPrintable(page.OpText(op)));
        }
    }
}

void TestPrintJob::printerSetupEditsSettings() {
    TPrintDBGridX& job = *form->PrintDBGridX1;
    const TPrnDBGridXSettings saved = job.Settings();
    // Cancelled: nothing changes.
    AnswerDialog([](QDialog* d) { d->findChild<QLineEdit*>("eLeftMargin")->setText("5"); }, false);
    QVERIFY(!job.EditPrintSettings());
    QCOMPARE(job.Settings(), saved);
    // Confirmed: the margin and an option are written back.
    AnswerDialog(
        [](QDialog* d) {
            d->findChild<QLineEdit*>("eLeftMargin")->setText("3.5");
            d->findChild<QCheckBox*>("cbColored")->setChecked(false);
        },
        true);
    QVERIFY(job.EditPrintSettings());
    QCOMPARE(job.Page.LeftMargin, 3.5);
    QVERIFY(!(job.Options & pghColored));
    QVERIFY(job.Options & pghRowAutoStretch);
    job.SetSettings(saved);
    // The preview window's "Printer setup" runs the dialog and renders anew.
    form->bPreview->click();
    const std::uint64_t serial = shared->DocumentSerial();
    AnswerDialog([](QDialog* d) { d->findChild<QLineEdit*>("eTopMargin")->setText("4"); }, true);
    StandardPreviewForm()->bPrinterSetup->click();
    QCOMPARE(job.Page.TopMargin, 4.0);
    QVERIFY(shared->DocumentSerial() > serial);
    job.SetSettings(saved);
    StandardPreviewForm()->close();
}

QTEST_MAIN(TestPrintJob)
#include "test_print_job.moc"
