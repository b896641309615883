/*
 * Paints the current page by replaying its recording at the chosen zoom, and prints by replaying
 * the same recordings on a real printer. The preview printer reports the start of a document, each
 * closed page and the end; these calls set or clamp the current page and tell the owner through
 * callbacks. The zoom can depend on the viewport and the paper, and the scroll ranges depend on
 * the zoom, so a change to any of them runs UpdateScrollBars before the repaint.
 */
#include "platform/print/TPreviewBox.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/print/TPrinterPreview.h"
#include "platform/print/TPrinterSetupDialogX.h"

namespace {
constexpr int SheetMargin = 12;  // grey around the sheet, screen pixels
}

TPreviewBox::TPreviewBox(QWidget* parent)
    : QAbstractScrollArea(parent), printer_(new TPrinterPreview(this)) {
    setObjectName("PreviewBox");
    setAccessibleName("Print preview");
    setAccessibleDescription("Page 1 of 1");
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

TPreviewBox::~TPreviewBox() = default;

QString TPreviewBox::PageInfoText() const {
    return QStringLiteral("Page %1 of %2").arg(currentPage_).arg(PageCount());
}

int TPreviewBox::PageCount() const {
    // At least 1 even before a page is closed, so that the clamps on 1 .. PageCount have a valid
    // range.
    return std::max(1, printer_->ClosedPages());
}

void TPreviewBox::GoToPage(int page) {
    page = std::clamp(page, 1, PageCount());
    if (page == currentPage_)
        return;
    currentPage_ = page;
    // A new page starts at its top, whichever direction it was reached from.
    verticalScrollBar()->setValue(0);
    viewport()->update();
    Changed();
}

void TPreviewBox::Changed() {
    setAccessibleDescription(PageInfoText());
    if (OnPrinterPreviewChanged)
        OnPrinterPreviewChanged(this);
}

void TPreviewBox::DocumentStarted() {
    currentPage_ = 1;
    UpdateScrollBars();
    viewport()->update();
    Changed();
}

void TPreviewBox::PageClosed() {
    // Later pages don't alter what is on screen: with page 1 shown, closing page 5 needs no
    // repaint, only the new count.
    if (currentPage_ == PageCount() || currentPage_ == PageCount() - 1)
        viewport()->update();
    if (OnOpenPreviewer)
        OnOpenPreviewer(this);
    Changed();
}

void TPreviewBox::DocumentEnded(std::function<void()> setupHandler, QObject* printObject) {
    // Replaces the handler of the previous document; an empty one makes RunPrinterSetup fall back
    // to the dialog.
    PrinterSetupHandler = std::move(setupHandler);
    PrintObject = printObject;
    currentPage_ = std::clamp(currentPage_, 1, PageCount());
    UpdateScrollBars();
    viewport()->update();
    if (OnOpenPreviewer)
        OnOpenPreviewer(this);
    Changed();
}

void TPreviewBox::PrintPages() {
    QPrinter printer(QPrinter::HighResolution);
    // Goes in before the dialog opens, so that the user's choices there come last.
    printer_->Device().ApplyTo(printer);
    printer.setDocName(printer_->Title());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle("Print");
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, PageCount());
    dialog.setFromTo(1, PageCount());
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    if (dialog.exec() != QDialog::Accepted)
        return;
    int from = 1, to = PageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        // An end before the start prints the start page alone.
        to = std::max(from, printer.toPage());
    }
    PrintPagesTo(printer, from, to);
}

void TPreviewBox::PrintPagesTo(QPrinter& printer, int from, int to) {
    from = std::max(from, 1);
    // Uses the recorded pages, not PageCount, which is 1 even for an empty document. With nothing
    // recorded, 1 > 0 returns before the printer is opened.
    to = std::min(to, printer_->RecordedPages());
    if (from > to)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("The printer could not be opened"));
    const TPrinterDeviceX& device = printer_->Device();
    // Recordings are in dots of the preview device: one made at 600 dpi is scaled by 2 on a
    // printer at 1200 dpi.
    const double sx = printer.logicalDpiX() / double(device.DpiX);
    const double sy = printer.logicalDpiY() / double(device.DpiY);
    for (int page = from; page <= to; ++page) {
        // Beginning the painter already opened the first sheet, so only the later pages ask for a
        // new one.
        if (page > from && !printer.newPage())
            throw Exception(QStringLiteral("The printer did not take page %1").arg(page));
        // Without save and restore the scales would multiply from page to page.
        painter.save();
        painter.scale(sx, sy);
        printer_->Page(page - 1).Play(painter, printer_->Fonts());
        painter.restore();
    }
    if (!painter.end())
        throw Exception(QStringLiteral("The printout could not be finished"));
}

void TPreviewBox::RunPrinterSetup() {
    if (PrinterSetupHandler) {
        // A copy: the handler may start a rendering that hands over a new one.
        const std::function<void()> handler = PrinterSetupHandler;
        handler();
        return;
    }
    // The dialog edits a copy, so cancelling leaves the preview's device as it was.
    TPrinterDeviceX device = printer_->Device();
    if (!RunPrinterSetupDialog(this, device))
        return;
    printer_->SetDevice(device);
    UpdateScrollBars();
    viewport()->update();
    if (AfterSetupHandler)
        AfterSetupHandler(this);
}

void TPreviewBox::SetZoomMode(TZoomModeX mode) {
    zoomMode_ = mode;
    UpdateScrollBars();
    viewport()->update();
}

void TPreviewBox::SetZoomPercent(int percent) {
    zoomPercent_ = std::clamp(percent, 10, 800);
    // Choosing a percentage also leaves the fit modes, or the value would have no effect.
    zoomMode_ = zmPercent;
    UpdateScrollBars();
    viewport()->update();
}

double TPreviewBox::Zoom() const {
    const TPrinterDeviceX& device = printer_->Device();
    // Leaves room for the grey margin on both sides of the sheet.
    const QSize area = viewport()->size() - QSize(2 * SheetMargin, 2 * SheetMargin);
    switch (zoomMode_) {
        case zmFitWidth:
            // A viewport 824 pixels wide leaves 800 for the sheet, so paper 5000 dots wide gets
            // 800 / 5000 = 0.16. The lower bound keeps the zoom positive when the viewport is
            // narrower than the margins.
            return std::max(0.01, area.width() / double(device.Paper.width()));
        case zmWholePage:
            return std::max(0.01, std::min(area.width() / double(device.Paper.width()),
                                           area.height() / double(device.Paper.height())));
        case zmPercent:
            break;
    }
    // On a 96 dpi screen with a 600 dpi device, 150 percent gives 96 / 600 * 1.5 = 0.24 pixels per
    // dot.
    return logicalDpiX() / double(device.DpiX) * zoomPercent_ / 100.0;
}

QSize TPreviewBox::SheetSize() const {
    const QSize paper = printer_->Device().Paper;
    const double z = Zoom();
    return QSize(int(paper.width() * z + 0.5), int(paper.height() * z + 0.5));
}

void TPreviewBox::UpdateScrollBars() {
    const QSize sheet = SheetSize() + QSize(2 * SheetMargin, 2 * SheetMargin);
    const QSize view = viewport()->size();
    // A sheet of 1024 pixels with its margins in a view of 800 scrolls by up to 224; one that fits
    // has the range 0.
    horizontalScrollBar()->setRange(0, std::max(0, sheet.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, sheet.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void TPreviewBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The fit modes follow the viewport size, so a resize can change the sheet and with it both
    // ranges.
    UpdateScrollBars();
}

void TPreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
    const QSize sheet = SheetSize();
    const QSize view = viewport()->size();
    // Centred while it fits, scrolled otherwise.
    const int left = sheet.width() + 2 * SheetMargin <= view.width()
                         ? (view.width() - sheet.width()) / 2
                         : SheetMargin - horizontalScrollBar()->value();
    // Only the horizontal position is centred; a low sheet stays at the top margin.
    const int top = SheetMargin - verticalScrollBar()->value();
    const QRect sheetRect(left, top, sheet.width(), sheet.height());
    painter.fillRect(sheetRect.translated(3, 3), QColor(64, 64, 64));
    painter.fillRect(sheetRect, Qt::white);
    painter.setPen(Qt::black);
    // Shifted by one pixel so that the outline lies just outside the white sheet.
    painter.drawRect(sheetRect.adjusted(-1, -1, 0, 0));
    // Until the page is recorded, the empty sheet is all there is to show.
    if (printer_->RecordedPages() < currentPage_)
        return;
    const TPrinterDeviceX& device = printer_->Device();
    const double z = Zoom();
    painter.setClipRect(sheetRect);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The order matters: first to the sheet's corner in screen pixels, then the scale, then the
    // offset of the printable area, which is in device dots.
    painter.translate(left, top);
    painter.scale(z, z * device.DpiX / double(device.DpiY));
    painter.translate(device.Printable.topLeft());
    printer_->Page(currentPage_ - 1).Play(painter, printer_->Fonts());
}

void TPreviewBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageDown:
            // Scrolls within the page first and turns it only from the bottom edge; Page Up does
            // the same from the top edge.
            if (verticalScrollBar()->value() < verticalScrollBar()->maximum())
                break;
            GoToPage(currentPage_ + 1);
            return;
        case Qt::Key_PageUp:
            if (verticalScrollBar()->value() > 0)
                break;
            GoToPage(currentPage_ - 1);
            return;
        case Qt::Key_Home:
            if (event->modifiers() & Qt::ControlModifier) {
                GoToPage(1);
                return;
            }
            break;
        case Qt::Key_End:
            if (event->modifiers() & Qt::ControlModifier) {
                GoToPage(PageCount());
                return;
            }
            break;
        default:
            break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
