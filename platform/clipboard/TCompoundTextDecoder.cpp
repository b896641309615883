#include "platform/clipboard/TCompoundTextDecoder.h"

namespace {
constexpr char Esc = '\x1b';
constexpr unsigned char Csi = 0x9b;
// Longer sequences are none that we read.
constexpr qsizetype SequenceMax = 8;
}  // namespace

qsizetype TCompoundTextDecoder::Sequence(const QByteArray& text, qsizetype at) {
    const bool csi = static_cast<unsigned char>(text[at]) == Csi;
    // ESC: intermediates 0x20-0x2F, then a final byte 0x30-0x7E; CSI:
    // parameters 0x30-0x3F and intermediates first, a final 0x40-0x7E.
    qsizetype end = at + 1;
    while (end < text.size() && end - at < SequenceMax) {
        const auto b = static_cast<unsigned char>(text[end]);
        if (b >= 0x20 && b <= 0x2f) {
            ++end;
        } else if (csi && b >= 0x30 && b <= 0x3f) {
            ++end;
        } else {
            break;
        }
    }
    if (end - at >= SequenceMax)
        return -1;
    if (end == text.size())
        return 0;
    const auto final = static_cast<unsigned char>(text[end]);
    const QByteArray body = text.mid(at + 1, end - at);
    ++end;
    if (csi) {
        // Direction marks only.
        return final == ']' && (body == "]" || body == "1]" || body == "2]") ? end - at : -1;
    }
    if (final < 0x30 || final > 0x7e)
        return -1;
    if (utf8_) {
        // Only the return from the segment.
        if (body != "%@")
            return -1;
        utf8_ = false;
    } else if (body == "%G") {
        utf8_ = true;
    } else if (body != "(B" && body != "-A" && body != "%@") {
        return -1;  // another character set
    }
    return end - at;
}

bool TCompoundTextDecoder::Decode(const char* bytes, qsizetype size, QByteArray& out) {
    QByteArray text = pending_ + QByteArray::fromRawData(bytes, size);
    pending_.clear();
    out.reserve(out.size() + text.size() + text.size() / 8);
    for (qsizetype at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (text[at] == Esc || (b == Csi && !utf8_)) {
            const qsizetype length = Sequence(text, at);
            if (length < 0)
                return false;
            if (length == 0) {
                pending_ = text.mid(at);
                return true;
            }
            at += length;
        } else if (utf8_ || b < 0x80) {
            out += text[at++];
        } else {
            // The Latin-1 right half (and the C1 codes, as Latin-1 reads them).
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
            ++at;
        }
    }
    return true;
}
