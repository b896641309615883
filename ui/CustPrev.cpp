/*
 * Builds a top-level window with a row of buttons, a preview box and a status bar, and passes
 * button clicks on to the preview box. The window keeps no page number or print state of its own:
 * the box holds them and reports changes through OnPrinterPreviewChanged. That one handler then
 * refreshes the buttons, the status text and the title, so the click handlers update nothing
 * themselves.
 */
#include "ui/CustPrev.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "platform/print/TPreviewBox.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrinterPreview.h"
#include "platform/ui/TFont.h"

// The constructor does not set this; whoever creates the window assigns it.
TfCustomPreview* fCustomPreview = nullptr;

namespace {
// The parent owns the button. Buttons are placed by fixed coordinates, not by a layout: 75 wide at
// steps of 80, they stand 5 pixels apart.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setGeometry(x, y, 75, 25);
    return b;
}
}  // namespace

TfCustomPreview::TfCustomPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("fCustomPreview");
    setWindowTitle("Custom preview form");
    setAccessibleName("Custom preview form");
    setFont(TFont("MS Sans Serif", -11).ToQFont());
    resize(696, 480);
    // Centred on the screen the window first appears on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the client size, without the window's frame. On an available area of 1024 x 768
        // the corner lands at 164, 144. With no screen the position is left alone.
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    bPrint = MakeButton(Panel1, "bPrint", "Print", 8, 8);
    bPrinterSetupDialog = MakeButton(Panel1, "bPrinterSetupDialog", "Printer setup", 88, 8);
    bPrevPage = MakeButton(Panel1, "bPrevPage", "< Previous", 168, 8);
    bNextPage = MakeButton(Panel1, "bNextPage", "Next >", 248, 8);
    bStop = MakeButton(Panel1, "bStop", "Stop", 328, 8);  // has no action of its own
    bClose = MakeButton(Panel1, "bClose", "Close", 408, 8);

    PreviewBox1 = new TPreviewBox(this);
    PreviewBox1->setObjectName("PreviewBox1");
    PreviewBox1->setAccessibleName("Preview pages");
    PreviewBox1->OnPrinterPreviewChanged = [this](QObject* s) {
        PreviewBox1PrinterPreviewChanged(s);
    };
    PreviewBox1->OnOpenPreviewer = [this](QObject* s) { PreviewBox1OpenPreviewer(s); };

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setAccessibleName("Status");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    // Only the box stretches. The panel and status bar are fixed at 41 and 19, so at the initial
    // height of 480 the box gets 420.
    layout->addWidget(PreviewBox1, 1);
    layout->addWidget(StatusBar1);

    connect(bPrint, &QPushButton::clicked, this, [this] { bPrintClick(bPrint); });
    connect(bPrinterSetupDialog, &QPushButton::clicked, this,
            [this] { bPrinterSetupDialogClick(bPrinterSetupDialog); });
    connect(bPrevPage, &QPushButton::clicked, this, [this] { bPrevPageClick(bPrevPage); });
    connect(bNextPage, &QPushButton::clicked, this, [this] { bNextPageClick(bNextPage); });
    connect(bClose, &QPushButton::clicked, this, [this] { bCloseClick(bClose); });
}

void TfCustomPreview::bPrintClick(QObject* /*Sender*/) {
    PreviewBox1->PrintPages();
}

void TfCustomPreview::bPrinterSetupDialogClick(QObject* /*Sender*/) {
    PreviewBox1->RunPrinterSetup();
}

void TfCustomPreview::bPrevPageClick(QObject* /*Sender*/) {
    // No range check here: the button is enabled only while the current page is above 1.
    PreviewBox1->GoToPage(PreviewBox1->CurrentPage() - 1);
}

void TfCustomPreview::bNextPageClick(QObject* /*Sender*/) {
    // Likewise enabled only while the current page is below the page count.
    PreviewBox1->GoToPage(PreviewBox1->CurrentPage() + 1);
}

void TfCustomPreview::bCloseClick(QObject* /*Sender*/) {
    close();  // hidden with its pages until the next bitmap preview
}

void TfCustomPreview::PreviewBox1OpenPreviewer(QObject* /*Sender*/) {
    BringPreviewWindowForward(this, false);
}

// Recomputes every state from the box, so it can run any number of times in any order. On page 1
// of 3 only Next is enabled of the two page buttons; with a single page both are off.
void TfCustomPreview::PreviewBox1PrinterPreviewChanged(QObject* /*Sender*/) {
    const TPrinterPreview* printer = PreviewBox1->PrinterPreview();
    const bool rendering = printer->IsRendering();
    // Stop is the opposite of Close and Print: it is enabled only during rendering, they only
    // outside it.
    bStop->setEnabled(rendering);
    bClose->setEnabled(!rendering);
    bPrint->setEnabled(!rendering);
    // Setup needs one of the two setup handlers and an object to print, besides rendering being
    // over.
    bPrinterSetupDialog->setEnabled(
        !rendering && (PreviewBox1->PrinterSetupHandler || PreviewBox1->AfterSetupHandler) &&
        PreviewBox1->PrintObject);
    bPrevPage->setEnabled(PreviewBox1->CurrentPage() > 1);
    bNextPage->setEnabled(PreviewBox1->CurrentPage() < PreviewBox1->PageCount());
    StatusBar1->showMessage(PreviewBox1->PageInfoText());
    // Built from the fixed prefix each time, so repeated changes do not pile up titles.
    setWindowTitle("Custom preview form - " + printer->Title());
}
