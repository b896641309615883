#pragma once
// The preview box: shows the pages its preview printer recorded, one at a
// time, as a sheet of paper on a grey background, and prints them.
#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>

#include "platform/ui/Events.h"

class QPrinter;
class TPrinterPreview;

class TPreviewBox : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TPreviewBox(QWidget* parent = nullptr);
    ~TPreviewBox() override;

    TPrinterPreview* PrinterPreview() const { return printer_; }

    int CurrentPage() const { return currentPage_; }  // 1-based
    int PageCount() const;
    // "Page n of m", as every preview window shows it.
    QString PageInfoText() const;
    // Clamps into 1 .. PageCount; redraws and raises OnPrinterPreviewChanged
    // only when the page changes.
    void GoToPage(int page);
    // The system print dialog with the page range, then the chosen pages
    // on the chosen printer (or PDF file), one sheet per page.
    void PrintPages();
    // Prints pages from .. to (1-based, inclusive) on a printer set up by
    // the caller; raises when the printer cannot be written.
    void PrintPagesTo(QPrinter& printer, int from, int to);
    // The box's printer-setup handler when it has one; else the printer
    // setup dialog, and on confirmation a new layout and AfterSetupHandler.
    void RunPrinterSetup();

    // Taken over from the preview printer at the end of every rendering.
    std::function<void()> PrinterSetupHandler;
    QPointer<QObject> PrintObject;
    TNotifyEvent AfterSetupHandler;

    TNotifyEvent OnPrinterPreviewChanged;
    TNotifyEvent OnOpenPreviewer;

    // How the page is fitted into the box.
    enum TZoomModeX { zmFitWidth, zmWholePage, zmPercent };
    TZoomModeX ZoomMode() const { return zoomMode_; }
    void SetZoomMode(TZoomModeX mode);
    int ZoomPercent() const { return zoomPercent_; }  // of the real size, for zmPercent
    void SetZoomPercent(int percent);
    // Screen pixels per printer dot as shown now.
    double Zoom() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class TPrinterPreview;
    // Called by the preview printer.
    void DocumentStarted();
    void PageClosed();
    void DocumentEnded(std::function<void()> setupHandler, QObject* printObject);
    void Changed();
    void UpdateScrollBars();
    QSize SheetSize() const;  // on screen, in pixels

    TPrinterPreview* printer_;
    int currentPage_ = 1;
    TZoomModeX zoomMode_ = zmFitWidth;
    int zoomPercent_ = 100;
};
