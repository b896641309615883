// The orders page's previews beside the standard window: the in-place
// preview panel that takes the grid's place, and the bitmap preview that
// pictures every page of the main window.
#include <QDate>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>

#include "platform/core/Exceptions.h"
#include "platform/core/MulDiv.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/print/TPrinterPreview.h"
#include "ui/CustPrev.h"
#include "ui/Unit1.h"

namespace {
QPushButton* MakePanelButton(QWidget* parent, const char* name, const QString& caption, int x) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setGeometry(x, 8, 87, 25);
    return b;
}
}  // namespace

// Both the strip and the preview box start hidden as children of TabSheet1. This has to run before
// bInpPreviewClick, which uses the pointers set here without testing them.
void TForm1::CreatePreviewPanel() {
    PreviewSetupPanel = new QFrame(TabSheet1);
    PreviewSetupPanel->setObjectName("PreviewSetupPanel");
    PreviewSetupPanel->setAccessibleName("Preview buttons");
    PreviewSetupPanel->setFrameStyle(QFrame::NoFrame);
    PreviewSetupPanel->setFixedHeight(41);
    PreviewSetupPanel->hide();
    bPrint = MakePanelButton(PreviewSetupPanel, "bPrint", "Print", 6);
    bPrinterSetup = MakePanelButton(PreviewSetupPanel, "bPrinterSetup", "Printer setup", 106);
    bPrevPage = MakePanelButton(PreviewSetupPanel, "bPrevPage", "< Previous", 206);
    bNextPage = MakePanelButton(PreviewSetupPanel, "bNextPage", "Next >", 306);
    bStop = MakePanelButton(PreviewSetupPanel, "bStop", "Stop", 406);
    bClosePreview = MakePanelButton(PreviewSetupPanel, "bClosePreview", "Close preview", 504);
    lPageinfo = new QLabel("Page 1 of 1", PreviewSetupPanel);
    lPageinfo->setObjectName("lPageinfo");
    lPageinfo->setAccessibleName("Page information");
    lPageinfo->move(608, 14);
    lPageinfo->setMinimumWidth(120);

    PreviewBox1 = new TPreviewBox(TabSheet1);
    PreviewBox1->setObjectName("PreviewBox1");
    PreviewBox1->hide();
    PreviewBox1->OnPrinterPreviewChanged = [this](QObject* s) {
        PreviewBox1PrinterPreviewChanged(s);
    };

    connect(bPrint, &QPushButton::clicked, this, [this] { bPrintClick(bPrint); });
    connect(bPrinterSetup, &QPushButton::clicked, this,
            [this] { bPrinterSetupClick(bPrinterSetup); });
    connect(bPrevPage, &QPushButton::clicked, this, [this] { bPrevPageClick(bPrevPage); });
    connect(bNextPage, &QPushButton::clicked, this, [this] { bNextPageClick(bNextPage); });
    connect(bStop, &QPushButton::clicked, this, [this] { bStopClick(bStop); });
    connect(bClosePreview, &QPushButton::clicked, this,
            [this] { bClosePreviewClick(bClosePreview); });
}

// Puts the preview box and its strip in the place of the grid and Panel1, then renders the grid
// into the box's printer. The grid stays the print source while hidden, and bClosePreviewClick
// undoes the swap.
void TForm1::bInpPreviewClick(QObject* /*Sender*/) {
    DBGridX1->hide();
    Panel1->hide();
    PreviewBox1->show();
    PreviewSetupPanel->show();
    TPrinterPreview* printer = PreviewBox1->PrinterPreview();
    printer->PrintObject = DBGridX1;
    printer->PrinterSetupHandler = [this] { InplacePrinterSetup(); };
    PrepareGridPrint(DBGridX1);
    PrintDBGridX1->RenderGrid(printer);
}

// Runs as the printer's setup handler, installed first by bInpPreviewClick and then again by each
// run of its own. When EditPrintSettings returns false, no rendering is started here.
void TForm1::InplacePrinterSetup() {
    // The box gives its handler up at the next rendering's end: leave both
    // again with the preview printer so that the box keeps them.
    TPrinterPreview* printer = PreviewBox1->PrinterPreview();
    printer->PrinterSetupHandler = [this] { InplacePrinterSetup(); };
    printer->PrintObject = DBGridX1;
    if (PrintDBGridX1->EditPrintSettings())
        PrintDBGridX1->RenderGrid(printer);
}

void TForm1::bPrintClick(QObject* /*Sender*/) {
    PreviewBox1->PrintPages();
}

void TForm1::bPrinterSetupClick(QObject* /*Sender*/) {
    PreviewBox1->RunPrinterSetup();
}

void TForm1::bPrevPageClick(QObject* /*Sender*/) {
    PreviewBox1->GoToPage(PreviewBox1->CurrentPage() - 1);
}

void TForm1::bNextPageClick(QObject* /*Sender*/) {
    PreviewBox1->GoToPage(PreviewBox1->CurrentPage() + 1);
}

void TForm1::bStopClick(QObject* /*Sender*/) {
    PreviewBox1->PrinterPreview()->RequestStop();
}

void TForm1::bClosePreviewClick(QObject* /*Sender*/) {
    PreviewBox1->hide();
    PreviewSetupPanel->hide();
    Panel1->show();
    DBGridX1->show();
}

// Derives each state afresh from the box, so repeated reports do no harm. During a rendering Stop
// is enabled while Close, Print and setup are not, so none of these can be clicked midway. Paging
// depends on the page numbers alone: on page 1 of 3 only Next is enabled, on page 1 of 1 neither.
void TForm1::PreviewBox1PrinterPreviewChanged(QObject* /*Sender*/) {
    const bool rendering = PreviewBox1->PrinterPreview()->IsRendering();
    bStop->setEnabled(rendering);
    bClosePreview->setEnabled(!rendering);
    bPrint->setEnabled(!rendering);
    bPrinterSetup->setEnabled(!rendering);
    bPrevPage->setEnabled(PreviewBox1->CurrentPage() > 1);
    bNextPage->setEnabled(PreviewBox1->CurrentPage() < PreviewBox1->PageCount());
    lPageinfo->setText(PreviewBox1->PageInfoText());
}

QSize TForm1::PrintedPictureSize(TPrintScale scale, QSize picture, int pixelsPerInch, int dpiX,
                                 int dpiY, int printableWidth, int printableHeight) {
    const int w = picture.width(), h = picture.height();
    switch (scale) {
        case poProportional:
            // Keeps the physical size: 960 pixels at 96 per inch are 10 inches, which makes 6000
            // dots at 600 dpi. Each axis has its own dpi, as the two may differ.
            return {MulDiv(w, dpiX, pixelsPerInch), MulDiv(h, dpiY, pixelsPerInch)};
        case poPrintToFit: {
            // Tries the full height first and takes the full width if that would be too wide, so
            // the proportions hold. An 800 x 600 picture on 4800 x 6600 dots would need a width of
            // 8800, so it becomes 4800 x 3600.
            const int pw = MulDiv(w, printableHeight, h);
            if (pw < printableWidth)
                return {pw, printableHeight};
            return {printableWidth, MulDiv(h, printableWidth, w)};
        }
        // One picture pixel becomes one printer dot, so the printed picture gets smaller as the
        // printer's resolution rises.
        case poNone:
            break;
    }
    return {w, h};
}

void TForm1::cCustomPreviewClick(QObject* /*Sender*/) {
    TPrinterPreview* previous =
        SwapSharedPreviewPrinter(fCustomPreview->PreviewBox1->PrinterPreview());
    // Runs on every exit, also when a capture throws. It selects the first tab, not the one that
    // was open before.
    const auto restore = qScopeGuard([this, previous] {
        SwapSharedPreviewPrinter(previous);
        PageControl1->setCurrentIndex(0);
    });
    TPrinterPreview* printer = SharedPreviewPrinter();
    printer->StartDocument();
    // Declared after `restore` and therefore run before it: the document ends while its printer is
    // still the shared one, even when the loop is left by an exception.
    const auto end = qScopeGuard([printer] { printer->EndDocument(); });
    for (int i = 0;; ++i) {
        PageControl1->setCurrentIndex(i);
        // The client area with the page's controls painted into it, as a
        // device-independent picture released at the end of each turn.
        const QImage picture = (CaptureClientArea ? CaptureClientArea() : grab().toImage())
                                   .convertToFormat(QImage::Format_RGB32);
        // Converting a null image gives a null image, so this also catches a failed capture. It
        // keeps zero sizes away from the divisions in PrintedPictureSize.
        if (picture.isNull())
            throw Exception("Unable to capture the window");
        const QSize size = PrintedPictureSize(
            PrintScale, picture.size(), PixelsPerInch, printer->PixelsPerInchX(),
            printer->PixelsPerInchY(), printer->PrintableWidth(), printer->PrintableHeight());
        printer->PageCanvas().StretchDraw(QRect(QPoint(0, 0), size), picture);
        // Leaves before StartNewPage on the last tab, so three tabs make two page breaks and no
        // blank page at the end.
        if (i + 1 == PageControl1->count())
            break;
        printer->StartNewPage();
    }
}
