// The orders page's in-place preview panel and the bitmap preview of every
// page, on the real main window over a copy of the sample database.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "data/DM1.h"
#include "platform/core/MulDiv.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/print/TPrinterPreview.h"
#include "tests/AnswerDialog.h"
#include "tests/MainWindowFixture.h"
#include "ui/CustPrev.h"
#include "ui/Unit1.h"

namespace {
struct TButtonStates {
    bool print, setup, prev, next, stop, close;
};

TButtonStates PanelStates(const TForm1* f) {
    return {f->bPrint->isEnabled(),    f->bPrinterSetup->isEnabled(),
            f->bPrevPage->isEnabled(), f->bNextPage->isEnabled(),
            f->bStop->isEnabled(),     f->bClosePreview->isEnabled()};
}

bool PageHas(const TPrinterPreview* p, int page, const QString& text) {
    for (const QString& t : p->Page(page).Texts())
        if (t.contains(text))
            return true;
    return false;
}

// The rectangles of the pictures drawn on a page.
QList<QRect> Pictures(const TPrinterPreview* p, int page) {
    QList<QRect> out;
    for (const auto& op : p->Page(page).Ops())
        if (op.kind == TPreviewPageX::opImage)
            out << QRect(op.x, op.y, op.w, op.h);
    return out;
}

}  // namespace

class TestPreviews : public QObject {
    Q_OBJECT
    TMainWindowFixture mainWindow;  // one window for all: each test starts from the grid view
    TForm1* form = nullptr;
    std::unique_ptr<TfCustomPreview> custom;

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void inplacePanelLayout();
    void inplacePreviewPagesAndButtons();
    void inplaceButtonsWhileRendering();
    void inplacePrinterSetup();
    void inplaceOnClosedQuery();
    void printedPictureSize_data();
    void printedPictureSize();
    void bitmapPreviewOfEveryPage();
    void bitmapPreviewFailureRestores();
};

void TestPreviews::initTestCase() {
    custom = std::make_unique<TfCustomPreview>();
    fCustomPreview = custom.get();
    mainWindow.Start();
    form = mainWindow.form.get();
}

void TestPreviews::cleanupTestCase() {
    mainWindow.Stop();
    custom.reset();
}

void TestPreviews::init() {
    if (!DataModule1->Query1->Active())
        form->bOpenClose->click();
    if (form->PreviewBox1->isVisible())
        form->bClosePreview->click();
    form->PageControl1->setCurrentIndex(0);
}

void TestPreviews::inplacePanelLayout() {
    // Before any rendering every button is usable and the label reads page 1 of 1.
    const TButtonStates s = PanelStates(form);
    QVERIFY(s.print && s.setup && s.prev && s.next && s.stop && s.close);
    QCOMPARE(form->lPageinfo->text(), QString("Page 1 of 1"));
    struct {
        QPushButton* button;
        const char* caption;
        int left;
    } const rows[] = {
        {form->bPrint, "Print", 6},           {form->bPrinterSetup, "Printer setup", 106},
        {form->bPrevPage, "< Previous", 206}, {form->bNextPage, "Next >", 306},
        {form->bStop, "Stop", 406},           {form->bClosePreview, "Close preview", 504}};
    for (const auto& row : rows) {
        QCOMPARE(row.button->text(), QString(row.caption));
        QCOMPARE(row.button->geometry(), QRect(row.left, 8, 87, 25));
        QCOMPARE(row.button->parentWidget(), form->PreviewSetupPanel);
    }
    QCOMPARE(form->lPageinfo->pos(), QPoint(608, 14));
    QCOMPARE(form->PreviewSetupPanel->height(), 41);
}

void TestPreviews::inplacePreviewPagesAndButtons() {
    form->bInpPreview->click();
    QVERIFY(form->PreviewBox1->isVisible());
    QVERIFY(form->PreviewSetupPanel->isVisible());
    QVERIFY(!form->DBGridX1->isVisible());
    QVERIFY(!form->Panel1->isVisible());
    TPreviewBox* box = form->PreviewBox1;
    // Its own preview printer, not the shared one.
    QVERIFY(box->PrinterPreview() != SharedPreviewPrinter());
    QVERIFY(!StandardPreviewForm()->isVisible());
    const int pages = box->PageCount();
    QVERIFY(pages > 1);
    QCOMPARE(form->lPageinfo->text(), QString("Page 1 of %1").arg(pages));
    TButtonStates s = PanelStates(form);
    QVERIFY(s.print && s.setup && s.close && !s.stop && !s.prev && s.next);
    // Today's date in the after-grid text's last paragraph, on the last page.
    QVERIFY(PageHas(box->PrinterPreview(), pages - 1, ShortDateText(QDate::currentDate())));
    QVERIFY(!PageHas(box->PrinterPreview(), pages - 1, "%[Today]"));
    // The box took the print object and the in-place setup handler over.
    QCOMPARE(box->PrintObject.data(), static_cast<QObject*>(form->DBGridX1));
    QVERIFY(bool(box->PrinterSetupHandler));

    form->bNextPage->click();
    QCOMPARE(box->CurrentPage(), 2);
    QVERIFY(form->bPrevPage->isEnabled());
    for (int i = 0; i < pages + 3; ++i)
        form->bNextPage->click();
    QCOMPARE(box->CurrentPage(), pages);
    QVERIFY(!form->bNextPage->isEnabled());
    QCOMPARE(form->lPageinfo->text(), QString("Page %1 of %1").arg(pages));
    form->bPrevPage->click();
    QCOMPARE(box->CurrentPage(), pages - 1);

    // Closing shows the grid again; opening again renders anew from page 1.
    form->bClosePreview->click();
    QVERIFY(form->DBGridX1->isVisible() && form->Panel1->isVisible());
    QVERIFY(!form->PreviewBox1->isVisible() && !form->PreviewSetupPanel->isVisible());
    QCOMPARE(box->PageCount(), pages);  // the pages stay until the next rendering
    form->bInpPreview->click();
    QCOMPARE(box->CurrentPage(), 1);
    QCOMPARE(box->PageCount(), pages);
}

void TestPreviews::inplaceButtonsWhileRendering() {
    // Looked at from inside the rendering, at the first page break.
    TPreviewBox* box = form->PreviewBox1;
    std::optional<TButtonStates> during;
    QString labelDuring;
    box->OnOpenPreviewer = [&](QObject*) {
        if (!during && box->PrinterPreview()->IsRendering()) {
            during = PanelStates(form);
            labelDuring = form->lPageinfo->text();
        }
    };
    form->bInpPreview->click();
    box->OnOpenPreviewer = nullptr;
    QVERIFY(during);
    QVERIFY(during->stop && !during->close && !during->print && !during->setup);
    QCOMPARE(labelDuring, QString("Page 1 of 1"));
    const TButtonStates after = PanelStates(form);
    QVERIFY(!after.stop && after.close && after.print && after.setup);

    // Stop from inside keeps the pages made so far.
    const int all = box->PageCount();
    box->OnOpenPreviewer = [&](QObject*) {
        if (box->PrinterPreview()->IsRendering() && box->PrinterPreview()->ClosedPages() == 2)
            form->bStop->click();
    };
    form->bClosePreview->click();
    form->bInpPreview->click();
    box->OnOpenPreviewer = nullptr;
    QVERIFY(box->PageCount() < all);
    QVERIFY(box->PageCount() >= 2);
    QVERIFY(!form->bStop->isEnabled() && form->bClosePreview->isEnabled());
}

void TestPreviews::inplacePrinterSetup() {
    form->bInpPreview->click();
    TPreviewBox* box = form->PreviewBox1;
    const auto firstOp = [box] {
        for (const auto& op : box->PrinterPreview()->Page(0).Ops())
            if (op.kind == TPreviewPageX::opText)
                return QPoint(op.x, op.y);
        return QPoint();
    };
    const QPoint before = firstOp();
    const TPrnDBGridXSettings saved = form->PrintDBGridX1->Settings();

    // Cancelled: the pages stay as they were.
    const int serial = static_cast<int>(box->PrinterPreview()->DocumentSerial());
    AnswerDialog([](QDialog*) {}, false);
    form->bPrinterSetup->click();
    QCOMPARE(static_cast<int>(box->PrinterPreview()->DocumentSerial()), serial);
    QCOMPARE(firstOp(), before);

    // Confirmed with a wider left margin: rendered again in place.
    AnswerDialog(
        [](QDialog* d) {
            for (QLineEdit* e : d->findChildren<QLineEdit*>())
                if (e->objectName() == "eLeftMargin")
                    e->setText("4");
        },
        true);
    form->bPrinterSetup->click();
    QVERIFY(static_cast<int>(box->PrinterPreview()->DocumentSerial()) != serial);
    QVERIFY(form->PreviewBox1->isVisible());
    QVERIFY2(firstOp().x() > before.x(),
             qPrintable(QString("%1 -> %2").arg(before.x()).arg(firstOp().x())));
    // The handler is handed over again for the next setup.
    QVERIFY(bool(box->PrinterSetupHandler));
    QCOMPARE(form->PrintDBGridX1->Settings().Page.LeftMargin, 4.0);
    form->PrintDBGridX1->SetSettings(saved);
}

void TestPreviews::inplaceOnClosedQuery() {
    form->bInpPreview->click();
    const int pages = form->PreviewBox1->PageCount();
    form->bClosePreview->click();
    form->bOpenClose->click();  // closes the orders query
    QVERIFY(!DataModule1->Query1->Active());
    form->bInpPreview->click();
    QVERIFY(form->PreviewBox1->isVisible());
    QCOMPARE(form->PreviewBox1->PageCount(), pages);  // the earlier pages, nothing new
}

void TestPreviews::printedPictureSize_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("expected");
    // 600 dpi, printable 4676 x 6744; a window laid out for 96 pixels per inch.
    QTest::newRow("proportional") << int(TForm1::poProportional) << QSize(688, 400)
                                  << QSize(4300, 2500);
    QTest::newRow("proportional rounds halves up")
        << int(TForm1::poProportional) << QSize(1, 3) << QSize(6, 19);
    QTest::newRow("fit, touches the right edge")
        << int(TForm1::poPrintToFit) << QSize(800, 400) << QSize(4676, 2338);
    QTest::newRow("fit, touches the bottom")
        << int(TForm1::poPrintToFit) << QSize(100, 400) << QSize(1686, 6744);
    QTest::newRow("none") << int(TForm1::poNone) << QSize(688, 400) << QSize(688, 400);
}

void TestPreviews::printedPictureSize() {
    QFETCH(int, scale);
    QFETCH(QSize, picture);
    QFETCH(QSize, expected);
    QCOMPARE(
        TForm1::PrintedPictureSize(TForm1::TPrintScale(scale), picture, 96, 600, 600, 4676, 6744),
        expected);
}

void TestPreviews::bitmapPreviewOfEveryPage() {
    form->PageControl1->setCurrentIndex(3);
    TPrinterPreview* standard = SharedPreviewPrinter();
    int openings = 0;
    TPreviewBox* box = custom->PreviewBox1;
    box->OnOpenPreviewer = [&](QObject* s) {
        ++openings;
        custom->PreviewBox1OpenPreviewer(s);
    };
    form->cCustomPreview->click();
    box->OnOpenPreviewer = [this](QObject* s) { custom->PreviewBox1OpenPreviewer(s); };

    TPrinterPreview* printer = box->PrinterPreview();
    QCOMPARE(box->PageCount(), form->PageControl1->count());
    QCOMPARE(box->PageCount(), 6);
    QCOMPARE(openings, 6);  // five page breaks and the end
    QVERIFY(custom->isVisible());
    QCOMPARE(custom->StatusBar1->currentMessage(), QString("Page 1 of 6"));
    QCOMPARE(custom->windowTitle(), QString("Custom preview form - "));
    QVERIFY(!custom->bPrinterSetupDialog->isEnabled());
    QVERIFY(custom->bPrint->isEnabled() && custom->bClose->isEnabled());
    QVERIFY(!custom->bStop->isEnabled() && !custom->bPrevPage->isEnabled());
    QVERIFY(custom->bNextPage->isEnabled());
    // The main window ends on its first page, and grid previews still use
    // the standard window.
    QCOMPARE(form->PageControl1->currentIndex(), 0);
    QCOMPARE(SharedPreviewPrinter(), standard);

    // One picture per page at the top left, as wide on paper as the client
    // area is on screen.
    const int clientWidth = form->width();
    for (int page = 0; page < 6; ++page) {
        const QList<QRect> pictures = Pictures(printer, page);
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(pictures[0].topLeft(), QPoint(0, 0));
        QCOMPARE(pictures[0].width(), MulDiv(clientWidth, printer->PixelsPerInchX(), 96));
    }

    custom->bNextPageClick(nullptr);
    QCOMPARE(custom->StatusBar1->currentMessage(), QString("Page 2 of 6"));
    custom->bCloseClick(nullptr);
    QVERIFY(!custom->isVisible());
    QCOMPARE(box->PageCount(), 6);  // hidden with its pages

    form->ppmPreviewClick(nullptr);  // focus is on no grid: nothing
    form->DBGridX1->setFocus();
    form->bPreview->click();
    QVERIFY(StandardPreviewForm()->isVisible());
    QVERIFY(!custom->isVisible());
    StandardPreviewForm()->close();
}

void TestPreviews::bitmapPreviewFailureRestores() {
    // A page that cannot be captured ends the document with the pages made
    // so far and puts back the shared printer and the first page.
    TPrinterPreview* standard = SharedPreviewPrinter();
    form->PageControl1->setCurrentIndex(4);
    int captures = 0;
    form->CaptureClientArea = [&] { return ++captures == 3 ? QImage() : form->grab().toImage(); };
    bool raised = false;
    try {
        form->cCustomPreviewClick(nullptr);
    } catch (const std::exception&) {
        raised = true;
    }
    form->CaptureClientArea = nullptr;
    QVERIFY(raised);
    QVERIFY(!custom->PreviewBox1->PrinterPreview()->IsRendering());
    QCOMPARE(custom->PreviewBox1->PageCount(), 3);  // two pictures and the page being made
    QCOMPARE(SharedPreviewPrinter(), standard);
    QCOMPARE(form->PageControl1->currentIndex(), 0);
}

QTEST_MAIN(TestPreviews)
#include "test_previews.moc"
