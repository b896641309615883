#include "platform/clipboard/TClipboardTextStream.h"

#include <algorithm>
#include <cstring>

namespace {
// Large enough that the allocator maps each piece on its own (its dynamic
// threshold stops at 32 MiB) and gives it back to the system when it goes;
// a smaller piece could stay resident in the heap after it is freed.
qsizetype pieceChars = qsizetype(32) << 20;
constexpr qint64 KeptBehind = 256 * 1024;
}  // namespace

qsizetype TClipboardTextStream::PieceChars() {
    return pieceChars;
}

void TClipboardTextStream::SetPieceChars(qsizetype chars) {
    pieceChars = std::max<qsizetype>(1, chars);
}

void AppendWithCrLfLineEnds(QByteArray& out, const char* bytes, qsizetype count, bool& afterCr) {
    const char* end = bytes + count;
    while (bytes < end) {
        const char* lf = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
        const char* stop = lf ? lf : end;
        if (stop > bytes) {
            out.append(bytes, stop - bytes);
            afterCr = stop[-1] == '\r';
        }
        if (!lf)
            return;
        if (!afterCr)
            out += '\r';
        out += '\n';
        afterCr = false;
        bytes = lf + 1;
    }
}

TClipboardTextStream::TClipboardTextStream(QStringView text) {
    bool afterCr = false;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = std::min(pieceChars, text.size() - at);
        // A surrogate pair stays in one piece, so each piece is whole UTF-8.
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            ++n;
        const QByteArray utf8 = text.mid(at, n).toUtf8();
        at += n;
        const qsizetype zero = utf8.indexOf('\0');
        QByteArray piece;
        piece.reserve(utf8.size() + utf8.size() / 16);
        AppendWithCrLfLineEnds(piece, utf8.constData(), zero >= 0 ? zero : utf8.size(), afterCr);
        if (!piece.isEmpty()) {
            pieces_.push_back({size_, piece});
            size_ += piece.size();
        }
        if (zero >= 0)
            break;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TClipboardTextStream::TClipboardTextStream(QByteArray bytes) {
    size_ = bytes.size();
    if (size_ > 0)
        pieces_.push_back({0, std::move(bytes)});
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TClipboardTextStream::TClipboardTextStream(TClipboardBlockReader block)
    : block_(std::move(block)), size_(std::max<qint64>(0, block_->Size())) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TClipboardTextStream::seek(qint64 pos) {
    if (pos < 0 || pos > size_)
        return false;
    if (!block_ && first_ < pieces_.size() && pos < pieces_[first_].start)
        return false;  // that piece is gone
    return QIODevice::seek(pos);
}

qint64 TClipboardTextStream::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    if (block_) {
        const qint64 got = block_->Read(at, data, std::min(maxSize, size_ - at));
        if (got < 0) {
            setErrorString(QStringLiteral("Cannot read the clipboard's text"));
            return got;
        }
        // Text ends at a 0 byte, as GetData cuts it.
        if (const void* zero = std::memchr(data, '\0', static_cast<size_t>(got))) {
            size_ = at + (static_cast<const char*>(zero) - data);
            return size_ - at;
        }
        return got;
    }
    qint64 copied = 0;
    size_t i = first_;
    while (i < pieces_.size() && pieces_[i].start + pieces_[i].bytes.size() <= at)
        ++i;
    for (; i < pieces_.size() && copied < maxSize; ++i) {
        const TPiece& piece = pieces_[i];
        const qint64 from = at + copied - piece.start;
        const qint64 n = std::min<qint64>(maxSize - copied, piece.bytes.size() - from);
        std::memcpy(data + copied, piece.bytes.constData() + from, static_cast<size_t>(n));
        copied += n;
    }
    // Pieces well behind the reader go; what a buffered reader fetched but
    // did not use can still be handed back.
    const qint64 now = at + copied;
    while (first_ < pieces_.size() &&
           pieces_[first_].start + pieces_[first_].bytes.size() + KeptBehind <= now) {
        pieces_[first_].bytes = QByteArray();
        ++first_;
    }
    return copied;
}
