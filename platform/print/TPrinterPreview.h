#pragma once
// The preview printer: records a document as pages, each a drawing in
// printer dots, and tells the preview box it is bound to about every
// change. Whoever starts a rendering may leave a printer-setup handler and
// a print object with it; the box takes them over at EndDocument.
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

#include "platform/print/TPreviewPage.h"
#include "platform/print/TPrinterDevice.h"

class TPreviewBox;

// The drawing surface of the open page, in printer dots with the origin at
// the printable area's top left corner.
class TPageCanvasX {
  public:
    // Fonts are registered once per document and then chosen by number;
    // sizes are pixel sizes in dots.
    int FontIndex(const QFont& font) { return fonts_->Add(font); }
    void SelectFont(int index) { font_ = index; }
    void SetFont(const QFont& font) { font_ = FontIndex(font); }
    const QFont& Font() const { return fonts_->At(font_); }
    void SetTextColor(const QColor& color) { textColor_ = color.rgba(); }

    // Drawing outside a document goes nowhere.
    void FillRect(const QRect& r, const QColor& color) {
        if (page_)
            page_->Fill(r, color.rgba());
    }
    void FrameRect(const QRect& r, const QColor& color, int width = 1) {
        if (page_)
            page_->Frame(r, color.rgba(), width);
    }
    void DrawLine(QPoint a, QPoint b, const QColor& color, int width = 1) {
        if (page_)
            page_->Line(a, b, color.rgba(), width);
    }
    // Text in a rectangle with Qt alignment and wrap flags, in the current
    // font and text colour.
    void TextRect(const QRect& r, int flags, const QString& text) {
        if (page_)
            page_->Text(r, flags, text, font_, textColor_);
    }
    // An image stretched into a rectangle.
    void StretchDraw(const QRect& r, const QImage& image) {
        if (page_)
            page_->Image(r, image);
    }
    // The part `source` of a laid-out document drawn at `target`'s corner.
    void DrawDocument(const QRect& target, std::shared_ptr<const QTextDocument> document,
                      const QRectF& source) {
        if (page_)
            page_->Document(target, std::move(document), source);
    }
    // One factor for the whole page's drawing.
    void SetScale(double scale) {
        if (page_)
            page_->Scale = scale;
    }
    double Scale() const { return page_ ? page_->Scale : 1.0; }

  private:
    friend class TPrinterPreview;
    TPreviewPageX* page_ = nullptr;
    TPreviewFontsX* fonts_ = nullptr;
    int font_ = 0;
    QRgb textColor_ = 0xFF000000;
};

class TPrinterPreview : public QObject {
    Q_OBJECT
  public:
    explicit TPrinterPreview(TPreviewBox* box);
    ~TPrinterPreview() override;
    TPreviewBox* Box() const { return box_; }

    // Discards every page and opens page 1.
    void StartDocument(const QString& title = QString());
    // Closes the open page and opens the next.
    void StartNewPage();
    // Closes the last page; hands the pending handler and object to the box.
    void EndDocument();
    void RequestStop();
    bool IsRendering() const { return rendering_; }
    bool StopRequested() const { return stopRequested_; }
    QString Title() const { return title_; }
    // Changes with every StartDocument: a renderer that dispatches messages
    // sees whether its document is still the one being recorded.
    std::uint64_t DocumentSerial() const { return serial_; }

    TPageCanvasX& PageCanvas() { return canvas_; }
    int PrintableWidth() const { return device_.Printable.width(); }
    int PrintableHeight() const { return device_.Printable.height(); }
    int PixelsPerInchX() const { return device_.DpiX; }
    int PixelsPerInchY() const { return device_.DpiY; }
    const TPrinterDeviceX& Device() const { return device_; }
    // A new printer or paper; takes effect with the next document.
    void SetDevice(const TPrinterDeviceX& device) { device_ = device; }

    // Pending for the box, moved to it at EndDocument.
    std::function<void()> PrinterSetupHandler;
    QPointer<QObject> PrintObject;

    // The recorded pages: the closed ones and, while rendering, the open one.
    int RecordedPages() const { return static_cast<int>(pages_.size()); }
    int ClosedPages() const { return closedPages_; }
    const TPreviewPageX& Page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
    const TPreviewFontsX& Fonts() const { return fonts_; }
    std::size_t MemoryBytes() const;

  private:
    void OpenPage();
    TPreviewBox* box_;
    TPrinterDeviceX device_;
    std::deque<TPreviewPageX> pages_;
    TPreviewFontsX fonts_;
    TPageCanvasX canvas_;
    int closedPages_ = 0;
    bool rendering_ = false;
    bool stopRequested_ = false;
    QString title_;
    std::uint64_t serial_ = 0;
};
