/*
 * Records a document page by page and reports each step to the box. StartDocument must come first;
 * the other two document calls do nothing unless a rendering is running. The canvas draws into the
 * newest page until EndDocument detaches it.
 */
#include "platform/print/TPrinterPreview.h"

#include "platform/print/TPreviewBox.h"

TPrinterPreview::TPrinterPreview(TPreviewBox* box)
    : QObject(box), box_(box), device_(TPrinterDeviceX::Default()) {
    setObjectName("PrinterPreview");
    canvas_.fonts_ = &fonts_;
}

TPrinterPreview::~TPrinterPreview() = default;

void TPrinterPreview::OpenPage() {
    pages_.emplace_back();
    if (pages_.size() > 1)  // pages of one document are much alike
        pages_.back().ReserveLike(pages_[pages_.size() - 2]);
    // Growing a deque at its end leaves its elements in place, so this pointer holds while the
    // page is open.
    canvas_.page_ = &pages_.back();
    canvas_.font_ = 0;
    canvas_.textColor_ = 0xFF000000;
}

void TPrinterPreview::StartDocument(const QString& title) {
    pages_.clear();
    fonts_.Clear();
    fonts_.Add(QFont());  // number 0 is always valid
    closedPages_ = 0;
    title_ = title;
    ++serial_;
    rendering_ = true;
    stopRequested_ = false;
    OpenPage();
    box_->DocumentStarted();
}

void TPrinterPreview::StartNewPage() {
    if (!rendering_)
        return;
    pages_.back().Squeeze();
    // Counted before OpenPage adds the next page, so the open one is left out.
    closedPages_ = static_cast<int>(pages_.size());
    OpenPage();
    box_->PageClosed();
}

void TPrinterPreview::EndDocument() {
    if (!rendering_)
        return;
    if (!pages_.empty())
        pages_.back().Squeeze();
    closedPages_ = static_cast<int>(pages_.size());
    rendering_ = false;
    canvas_.page_ = nullptr;
    // The exchange empties the handler, so the next document does not inherit it.
    box_->DocumentEnded(std::exchange(PrinterSetupHandler, {}), PrintObject);
    PrintObject = nullptr;
}

void TPrinterPreview::RequestStop() {
    stopRequested_ = true;
}

std::size_t TPrinterPreview::MemoryBytes() const {
    std::size_t bytes = sizeof(*this);
    for (const TPreviewPageX& page : pages_)
        bytes += page.MemoryBytes();
    return bytes;
}
