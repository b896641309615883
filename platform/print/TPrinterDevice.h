#pragma once
// The real printer behind a preview printer: its resolution, its paper and
// the part of the paper it can print on, all in its dots. Without an
// installed printer it is a virtual 600 dpi printer with A4 paper.
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QSize>
#include <QString>

class QPrinter;

struct TPrinterDeviceX {
    QString PrinterName;  // empty: no installed printer
    int DpiX = 600;
    int DpiY = 600;
    QPageSize PageSize{QPageSize::A4};
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QSize Paper{4960, 7016};                // whole sheet
    QRect Printable{142, 136, 4676, 6744};  // within the sheet

    // The default printer of the system, else the virtual one.
    static TPrinterDeviceX Default();
    // The virtual printer with a paper size and orientation.
    static TPrinterDeviceX Virtual(const QPageSize& pageSize, QPageLayout::Orientation orientation);
    // What a configured printer offers.
    static TPrinterDeviceX FromPrinter(QPrinter& printer);
    // Paper, orientation and margins onto a printer about to print our
    // pages, so that its painter's origin is our printable area's corner.
    void ApplyTo(QPrinter& printer) const;
};
