/*
 * Puts a preview box into a window with buttons, a zoom list and a page label, and provides one
 * standard window that is created on first use and reused. The buttons call the box, and the box
 * calls back when a page closes or its state changes, which brings the window forward and
 * refreshes the buttons. During a rendering, Escape and closing only ask for a stop. The shared
 * preview printer is the standard window's unless another one is swapped in.
 */
#include "platform/print/TPreviewFormX.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/print/TPreviewBox.h"
#include "platform/print/TPrinterPreview.h"

namespace {
// Both pointers turn null when their object is destroyed, so the functions below create or look up
// a new one instead of using a dead one.
QPointer<TPreviewFormX> standardForm;
QPointer<TPrinterPreview> sharedPrinter;

void DestroyStandardForm() {
    delete standardForm.data();
}

struct ZoomChoice {
    const char* caption;
    TPreviewBox::TZoomModeX mode;
    int percent;
};
// The order is also the order of the zoom list, whose index selects the entry; the percentage
// counts only for zmPercent.
const ZoomChoice ZoomChoices[] = {
    {"Fit to width", TPreviewBox::zmFitWidth, 100},
    {"Whole page", TPreviewBox::zmWholePage, 100},
    {"50%", TPreviewBox::zmPercent, 50},
    {"75%", TPreviewBox::zmPercent, 75},
    {"100%", TPreviewBox::zmPercent, 100},
    {"150%", TPreviewBox::zmPercent, 150},
    {"200%", TPreviewBox::zmPercent, 200},
};
}  // namespace

TPreviewFormX::TPreviewFormX(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("PreviewFormX");
    setWindowTitle("Preview");
    setAccessibleName("Preview");
    auto* bar = new QHBoxLayout;
    const auto button = [this, bar](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(name);
        // The "&" marks the shortcut letter and must not reach the accessible name: "&Print"
        // becomes "Print".
        b->setAccessibleName(QString(caption).remove('&'));
        b->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(b);
    };
    button(bPrint, "bPrint", "&Print");
    button(bPrinterSetup, "bPrinterSetup", "Printer &setup");
    cbZoom = new QComboBox(this);
    cbZoom->setObjectName("cbZoom");
    cbZoom->setAccessibleName("Zoom");
    cbZoom->setFocusPolicy(Qt::TabFocus);
    for (const ZoomChoice& choice : ZoomChoices)
        cbZoom->addItem(choice.caption);
    bar->addWidget(cbZoom);
    button(bPrevPage, "bPrevPage", "< Pre&vious");
    button(bNextPage, "bNextPage", "&Next >");
    lPageInfo = new QLabel("Page 1 of 1", this);
    lPageInfo->setObjectName("lPageInfo");
    lPageInfo->setAccessibleName("Page information");
    bar->addWidget(lPageInfo);
    button(bStop, "bStop", "S&top");
    button(bClose, "bClose", "&Close");
    bar->addStretch(1);

    PreviewX1 = new TPreviewBox(this);
    PreviewX1->setObjectName("PreviewX1");
    PreviewX1->OnOpenPreviewer = [this](QObject* s) { PreviewX1OpenPreviewer(s); };
    PreviewX1->OnPrinterPreviewChanged = [this](QObject* s) { PreviewX1PrinterPreviewChanged(s); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(PreviewX1, 1);

    connect(bPrint, &QPushButton::clicked, this, [this] { PreviewX1->PrintPages(); });
    connect(bPrinterSetup, &QPushButton::clicked, this, [this] { PreviewX1->RunPrinterSetup(); });
    connect(bPrevPage, &QPushButton::clicked, this,
            [this] { PreviewX1->GoToPage(PreviewX1->CurrentPage() - 1); });
    connect(bNextPage, &QPushButton::clicked, this,
            [this] { PreviewX1->GoToPage(PreviewX1->CurrentPage() + 1); });
    connect(bStop, &QPushButton::clicked, this,
            [this] { PreviewX1->PrinterPreview()->RequestStop(); });
    connect(bClose, &QPushButton::clicked, this, &QWidget::close);
    // `activated` fires only when the user picks an entry, not when code changes the index.
    connect(cbZoom, &QComboBox::activated, this, &TPreviewFormX::ZoomChosen);
    // Called once by hand for the initial state: with no rendering and page 1 of 1, Stop, Previous
    // and Next are disabled.
    PreviewX1PrinterPreviewChanged(PreviewX1);
    resize(800, 600);
}

TPreviewFormX::~TPreviewFormX() = default;

void TPreviewFormX::ZoomChosen(int index) {
    const ZoomChoice& choice = ZoomChoices[index];
    if (choice.mode == TPreviewBox::zmPercent)
        PreviewX1->SetZoomPercent(choice.percent);
    else
        PreviewX1->SetZoomMode(choice.mode);
}

void BringPreviewWindowForward(QWidget* window, bool showMaximized) {
    // Clears only the minimized bit, so a window that was maximized before comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // A window already shown keeps the size the user gave it; `showMaximized` matters only when it
    // is hidden.
    if (window->isHidden())
        showMaximized ? window->showMaximized() : window->show();
    if (!window->isActiveWindow()) {  // already on top otherwise; spares a request per page
        window->raise();
        window->activateWindow();
    }
}

void TPreviewFormX::PreviewX1OpenPreviewer(QObject*) {
    BringPreviewWindowForward(this, true);
}

// Also runs for each closed page, so Next becomes available while later pages are still being
// rendered.
void TPreviewFormX::PreviewX1PrinterPreviewChanged(QObject*) {
    const bool rendering = PreviewX1->PrinterPreview()->IsRendering();
    bStop->setEnabled(rendering);
    // Printing and setup wait for the end of the rendering, since both work on the printer that is
    // still recording.
    bPrint->setEnabled(!rendering);
    bPrinterSetup->setEnabled(!rendering);
    bPrevPage->setEnabled(PreviewX1->CurrentPage() > 1);
    bNextPage->setEnabled(PreviewX1->CurrentPage() < PreviewX1->PageCount());
    lPageInfo->setText(PreviewX1->PageInfoText());
}

void TPreviewFormX::keyPressEvent(QKeyEvent* event) {
    // Needs a second press to close when the first one stopped a rendering.
    if (event->key() == Qt::Key_Escape) {
        if (PreviewX1->PrinterPreview()->IsRendering())
            PreviewX1->PrinterPreview()->RequestStop();
        else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TPreviewFormX::closeEvent(QCloseEvent* event) {
    if (PreviewX1->PrinterPreview()->IsRendering()) {
        // The rendering is inside a call further down the stack: it ends
        // itself at the next page and keeps what it made.
        PreviewX1->PrinterPreview()->RequestStop();
        // The window stays open after the stop; the user has to close it again.
        event->ignore();
        return;
    }
    event->accept();  // hidden, not destroyed: the next preview reuses the window
}

TPreviewFormX* StandardPreviewForm() {
    if (!standardForm) {
        standardForm = new TPreviewFormX;
        // Runs when the application object is destroyed, so this window without a parent goes
        // while Qt can still delete widgets. If the window was recreated the routine is registered
        // twice, and the second call deletes null, which does nothing.
        qAddPostRoutine(DestroyStandardForm);
    }
    return standardForm;
}

TPrinterPreview* SharedPreviewPrinter() {
    // Also the way back when a swapped-in printer has been destroyed: the pointer is null then,
    // and the standard window's printer takes over.
    if (!sharedPrinter)
        sharedPrinter = StandardPreviewForm()->PreviewX1->PrinterPreview();
    return sharedPrinter;
}

TPrinterPreview* SwapSharedPreviewPrinter(TPrinterPreview* printer) {
    // Fetched through the function, not the pointer, so the caller gets a usable printer to swap
    // back later; this may create the standard window. Swapping in null returns to the standard
    // printer at the next request.
    TPrinterPreview* previous = SharedPreviewPrinter();
    sharedPrinter = printer;
    return previous;
}
