// The preview printer, its box and the standard preview window: the page
// and event contract, printing recorded pages to a PDF file and reading
// them back, and the window's stop and close rules.
#include <QDialog>
#include <QLabel>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "platform/core/Exceptions.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrinterPreview.h"

namespace {
// Text of a PDF through pdftotext, pages separated by form feeds.
QString PdfText(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void DrawPage(TPrinterPreview& printer, const QString& text) {
    TPageCanvasX& canvas = printer.PageCanvas();
    QFont font("Arial");
    font.setPixelSize(100);
    canvas.SetFont(font);
    canvas.SetTextColor(Qt::black);
    canvas.TextRect(QRect(0, 0, 3000, 200), Qt::AlignLeft | Qt::AlignTop, text);
    canvas.FrameRect(QRect(0, 300, 1000, 200), Qt::black, 4);
}
}  // namespace

class TestPrintPreview : public QObject {
    Q_OBJECT
  private slots:
    void virtualPrinter();
    void pagesAndEvents();
    void goToPageClamps();
    void pendingHandlerMovesToBox();
    void printToPdf();
    void standardWindow();
    void sharedPrinterSwap();
    void printerSetupDialog();
    void boxShowsCurrentPage();
};

void TestPrintPreview::virtualPrinter() {
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    QCOMPARE(p->PrintableWidth(), 4676);
    QCOMPARE(p->PrintableHeight(), 6744);
    QCOMPARE(p->PixelsPerInchX(), 600);
    QCOMPARE(p->PixelsPerInchY(), 600);
}

void TestPrintPreview::pagesAndEvents() {
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    QStringList log;
    box.OnPrinterPreviewChanged = [&](QObject*) {
        log << QStringLiteral("changed %1/%2 %3")
                   .arg(box.CurrentPage())
                   .arg(box.PageCount())
                   .arg(p->IsRendering() ? "r" : "i");
    };
    box.OnOpenPreviewer = [&](QObject*) { log << "open"; };
    p->RequestStop();
    p->StartDocument("Doc");
    QVERIFY(!p->StopRequested());
    QCOMPARE(p->Title(), QString("Doc"));
    DrawPage(*p, "one");
    p->StartNewPage();
    DrawPage(*p, "two");
    p->StartNewPage();
    DrawPage(*p, "three");
    p->EndDocument();
    QCOMPARE(log, QStringList({"changed 1/1 r", "open", "changed 1/1 r", "open", "changed 1/2 r",
                               "open", "changed 1/3 i"}));
    QCOMPARE(box.PageCount(), 3);
    QCOMPARE(p->Page(2).Texts(), QStringList{"three"});
    // A new document discards the old pages.
    p->StartDocument();
    QCOMPARE(box.PageCount(), 1);
    QCOMPARE(p->Title(), QString());
    p->EndDocument();
    QCOMPARE(box.PageCount(), 1);
    // Drawing after the end goes nowhere, and a second end changes nothing.
    DrawPage(*p, "late");
    p->EndDocument();
    QCOMPARE(p->Page(0).Texts(), QStringList());
}

void TestPrintPreview::goToPageClamps() {
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    p->StartDocument();
    for (int i = 0; i < 4; ++i)
        p->StartNewPage();
    p->EndDocument();
    int changes = 0;
    box.OnPrinterPreviewChanged = [&](QObject*) { ++changes; };
    const struct {
        int wanted, page, changes;
    } cases[] = {{3, 3, 1}, {3, 3, 1}, {99, 5, 2}, {6, 5, 2}, {0, 1, 3}, {-7, 1, 3}, {1, 1, 3}};
    for (const auto& c : cases) {
        box.GoToPage(c.wanted);
        QCOMPARE(box.CurrentPage(), c.page);
        QCOMPARE(changes, c.changes);
    }
}

void TestPrintPreview::pendingHandlerMovesToBox() {
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    QObject object;
    int setups = 0;
    p->PrinterSetupHandler = [&] { ++setups; };
    p->PrintObject = &object;
    p->StartDocument();
    p->EndDocument();
    QVERIFY(!p->PrinterSetupHandler);
    QVERIFY(!p->PrintObject);
    QCOMPARE(box.PrintObject.data(), &object);
    box.RunPrinterSetup();
    QCOMPARE(setups, 1);
    // A rendering that leaves nothing pending clears the box's.
    p->StartDocument();
    p->EndDocument();
    QVERIFY(!box.PrinterSetupHandler);
    QVERIFY(!box.PrintObject);
}

void TestPrintPreview::printToPdf() {
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    p->StartDocument();
    DrawPage(*p, "First sheet");
    p->StartNewPage();
    DrawPage(*p, "Second sheet");
    p->StartNewPage();
    DrawPage(*p, "Third sheet");
    p->EndDocument();
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    p->Device().ApplyTo(printer);
    box.PrintPagesTo(printer, 2, 3);
    const QStringList pages = PdfText(path).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[0].contains("Second sheet"));
    QVERIFY(pages[1].contains("Third sheet"));
    QVERIFY(!pages.join("").contains("First"));
    // The text lies where it was drawn: at the printable area's corner, so
    // pdftotext's layout starts it on the first line.
    QVERIFY(pages[0].trimmed().startsWith("Second sheet"));
    // An unwritable file is an error, not a silent success.
    printer.setOutputFileName(dir.filePath("missing/dir/out.pdf"));
    QVERIFY_THROWS_EXCEPTION(Exception, box.PrintPagesTo(printer, 1, 3));
}

void TestPrintPreview::standardWindow() {
    TPreviewFormX* form = StandardPreviewForm();
    QCOMPARE(form->windowTitle(), QString("Preview"));
    QVERIFY(form->isHidden());
    TPrinterPreview* p = form->PreviewX1->PrinterPreview();
    p->StartDocument();
    QVERIFY(form->isHidden());  // comes forward at the first new page
    p->StartNewPage();
    QVERIFY(form->isVisible());
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    QVERIFY(form->bStop->isEnabled());
    QVERIFY(!form->bPrint->isEnabled());
    QVERIFY(form->bNextPage->isEnabled() == false);  // one closed page
    // Closing while rendering only asks for the stop.
    form->close();
    QVERIFY(form->isVisible());
    QVERIFY(p->StopRequested());
    p->EndDocument();
    QCOMPARE(form->lPageInfo->text(), QString("Page 1 of 2"));
    QVERIFY(form->bNextPage->isEnabled());
    QVERIFY(!form->bStop->isEnabled());
    // Esc while rendering stops, else closes (hides) the window.
    p->StartDocument();
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(p->StopRequested());
    QVERIFY(form->isVisible());
    p->EndDocument();
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(form->isHidden());
    QCOMPARE(StandardPreviewForm(), form);  // reused
}

void TestPrintPreview::sharedPrinterSwap() {
    TPrinterPreview* standard = SharedPreviewPrinter();
    QCOMPARE(standard, StandardPreviewForm()->PreviewX1->PrinterPreview());
    TPreviewBox other;
    QCOMPARE(SwapSharedPreviewPrinter(other.PrinterPreview()), standard);
    QCOMPARE(SharedPreviewPrinter(), other.PrinterPreview());
    QCOMPARE(SwapSharedPreviewPrinter(standard), other.PrinterPreview());
    QCOMPARE(SharedPreviewPrinter(), standard);
}

void TestPrintPreview::printerSetupDialog() {
    TPreviewBox box;
    int afterSetup = 0;
    box.AfterSetupHandler = [&](QObject*) { ++afterSetup; };
    const auto answer = [](bool accept) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QRadioButton*>("rbLandscape")->setChecked(true);
            accept ? dialog->accept() : dialog->reject();
        });
    };
    answer(false);
    box.RunPrinterSetup();
    QCOMPARE(afterSetup, 0);
    QCOMPARE(box.PrinterPreview()->PrintableWidth(), 4676);
    answer(true);
    box.RunPrinterSetup();
    QCOMPARE(afterSetup, 1);
    QCOMPARE(box.PrinterPreview()->PrintableWidth(), 6744);
    QCOMPARE(box.PrinterPreview()->PrintableHeight(), 4676);
}

void TestPrintPreview::boxShowsCurrentPage() {
    // A page with a black band across its top: the box draws the white
    // sheet on grey, with the band on it, on whatever page is current.
    TPreviewBox box;
    TPrinterPreview* p = box.PrinterPreview();
    p->StartDocument();
    p->StartNewPage();
    p->PageCanvas().FillRect(QRect(0, 0, p->PrintableWidth(), 600), Qt::black);
    p->EndDocument();
    box.resize(400, 600);
    const auto dark = [&] {
        const QImage image = box.viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 40;
        return count;
    };
    const QImage first = box.viewport()->grab().toImage();
    QCOMPARE(first.pixelColor(2, 2), QColor(128, 128, 128));
    QCOMPARE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::white));
    const int blank = dark();  // the sheet's edge and shadow only
    box.GoToPage(2);
    QVERIFY(dark() > blank + 1000);
}

QTEST_MAIN(TestPrintPreview)
#include "test_print_preview.moc"
