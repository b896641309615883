/*
 * Keeps the RTF bytes and the QTextDocument built from them in step: LoadRtf stores the bytes only
 * after ReadRtf succeeds, and Reload feeds them through again.
 */
#include "platform/print/TRichTextX.h"

#include <QTextDocument>

#include "platform/print/TRtfReaderX.h"

TRichTextX::TRichTextX() : document_(std::make_unique<QTextDocument>()) {}

TRichTextX::~TRichTextX() = default;

void TRichTextX::LoadRtf(const QByteArray& rtf) {
    if (rtf.isEmpty()) {
        rtf_.clear();
        document_->clear();
        return;
    }
    ReadRtf(rtf, *document_);  // raises before touching the document
    rtf_ = rtf;
}

void TRichTextX::Reload() {
    LoadRtf(rtf_);
}

bool TRichTextX::HasLines() const {
    return !document_->isEmpty();
}
