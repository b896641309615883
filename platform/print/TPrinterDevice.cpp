/*
 * Measures a sheet and its printable area in dots, either from a configured QPrinter or from fixed
 * edges, and later turns that area back into page margins. Measuring falls back to the virtual
 * sheet when there is no default printer or the printer reports an empty printable area. Applying
 * goes the other way, so that pages laid out in these dots keep their place on paper.
 */
#include "platform/print/TPrinterDevice.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <utility>

namespace {
// The unprintable edge of the virtual printer, as a common laser printer
// has it: about 6 mm on every side.
constexpr int VirtualEdgeX = 142, VirtualEdgeY = 136;
}  // namespace

TPrinterDeviceX TPrinterDeviceX::Virtual(const QPageSize& pageSize,
                                         QPageLayout::Orientation orientation) {
    TPrinterDeviceX d;
    d.PageSize = pageSize;
    d.Orientation = orientation;
    const QSizeF mm = pageSize.size(QPageSize::Millimeter);
    // At 600 dpi, 210 mm rounds to 4961 dots, one more than the A4 width set below.
    QSize paper(int(std::lround(mm.width() * d.DpiX / 25.4)),
                int(std::lround(mm.height() * d.DpiY / 25.4)));
    if (pageSize.id() == QPageSize::A4)
        paper = QSize(4960, 7016);  // the sheet as printer drivers give it
    int edgeX = VirtualEdgeX, edgeY = VirtualEdgeY;
    if (orientation == QPageLayout::Landscape) {  // the sheet turns with its edges
        paper.transpose();
        std::swap(edgeX, edgeY);
    }
    d.Paper = paper;
    // An edge comes off both sides: portrait A4 keeps 4960 - 284 = 4676 by 7016 - 272 = 6744 dots.
    d.Printable = QRect(edgeX, edgeY, paper.width() - 2 * edgeX, paper.height() - 2 * edgeY);
    return d;
}

TPrinterDeviceX TPrinterDeviceX::Default() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return Virtual(QPageSize(QPageSize::A4), QPageLayout::Portrait);
    QPrinter printer(info, QPrinter::HighResolution);
    return FromPrinter(printer);
}

TPrinterDeviceX TPrinterDeviceX::FromPrinter(QPrinter& printer) {
    // PDF output and a nameless printer contribute only page size and orientation; resolution and
    // edges are the virtual ones.
    if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()) {
        const QPageLayout layout = printer.pageLayout();
        return Virtual(layout.pageSize(), layout.orientation());
    }
    TPrinterDeviceX d;
    d.PrinterName = printer.printerName();
    d.DpiX = printer.logicalDpiX();
    d.DpiY = printer.logicalDpiY();
    const QPageLayout layout = printer.pageLayout();
    d.PageSize = layout.pageSize();
    d.Orientation = layout.orientation();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    d.Paper = paper.size().toSize();
    d.Printable = page.toRect();
    if (d.Printable.isEmpty())
        return Virtual(d.PageSize, d.Orientation);
    return d;
}

void TPrinterDeviceX::ApplyTo(QPrinter& printer) const {
    // A printer name already set on the target wins over ours.
    if (!PrinterName.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat &&
        printer.printerName().isEmpty())
        printer.setPrinterName(PrinterName);
    printer.setFullPage(false);
    // Margins in points from the unprintable edges of our sheet.
    const auto pt = [](int dots, int dpi) { return dots * 72.0 / dpi; };
    // QRect::right() is the last dot inside, hence the extra 1: 4960 - 4817 - 1 = 142 dots, or
    // 17.04 points at 600 dpi.
    const QMarginsF margins(pt(Printable.left(), DpiX), pt(Printable.top(), DpiY),
                            pt(Paper.width() - Printable.right() - 1, DpiX),
                            pt(Paper.height() - Printable.bottom() - 1, DpiY));
    printer.setPageLayout(
        QPageLayout(PageSize, Orientation, margins, QPageLayout::Point, QMarginsF(0, 0, 0, 0)));
}
