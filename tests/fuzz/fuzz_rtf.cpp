// libFuzzer entry for the rich-text reader: any input ends with a document
// or the reader's own error, never a crash; the document is laid out and
// painted as a printout would be.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <cstdint>

#include "platform/core/Exceptions.h"
#include "platform/print/TRtfReaderX.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);  // never freed, as in the importers' targets
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTextDocument document;
    try {
        ReadRtf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), document);
    } catch (const Exception&) {
        return 0;
    }
    document.setTextWidth(400);
    QImage image(64, 64, QImage::Format_RGB32);
    QPainter painter(&image);
    document.drawContents(&painter, QRectF(0, 0, 64, 64));
    return 0;
}
