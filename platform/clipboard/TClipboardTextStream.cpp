/*
 * Serves a text as a read-only, unbuffered QIODevice, backed by a live source, by pieces held in
 * memory or by a block reader. With a source, TakePiece fetches raw bytes and Convert turns them
 * into UTF-8 with CR LF line ends in current_, from which readData and ReadRest drain. current_
 * must be used up before the next TakePiece, because Convert overwrites it. In the other modes
 * pos() selects the bytes, and size_ may shrink when a block turns out to hold a 0 byte. Pieces
 * are freed as the reader moves on, so seeking back is limited there.
 */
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

// At least 1: with 0 the constructor from text would never advance. Streams already built keep
// their pieces.
void TClipboardTextStream::SetPieceChars(qsizetype chars) {
    pieceChars = std::max<qsizetype>(1, chars);
}

// afterCr carries the state from one call to the next: "a\r" followed by "\nb" in a second call
// gives "a\r\nb", with no second CR. A CR without LF stays as it is.
void AppendWithCrLfLineEnds(QByteArray& out, const char* bytes, qsizetype count, bool& afterCr) {
    const char* end = bytes + count;
    while (bytes < end) {
        const char* lf = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
        const char* stop = lf ? lf : end;
        // An empty run leaves afterCr alone, so a CR that ended the previous call still counts for
        // an LF that starts this one.
        if (stop > bytes) {
            out.append(bytes, stop - bytes);
            afterCr = stop[-1] == '\r';
        }
        if (!lf)
            return;
        if (!afterCr)
            out += '\r';
        out += '\n';
        // The next LF needs a CR of its own: "\n\n" becomes "\r\n\r\n".
        afterCr = false;
        bytes = lf + 1;
    }
}

namespace {

// The length of the longest start of bytes that ends with a whole
// character: a character cut off at the end waits for the next piece.
qsizetype WholeUtf8Characters(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    // A character has at most 4 bytes, so one that is cut off has its lead byte among the last
    // three.
    for (qsizetype i = n - 1; i >= 0 && i >= n - 3; --i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b < 0xC0)
            return n;
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // With 10 bytes ending in E2 82, i is 8 and need is 3, but only 2 bytes are there: 8 is
        // returned and both wait.
        return n - i < need ? i : n;
    }
    return n;
}

// Strict: no overlong forms, surrogates or values past U+10FFFF, so bytes it
// passes are what decoding and encoding again would give.
bool IsValidUtf8(const char* text, qsizetype count) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + count;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned int low = 0x80, high = 0xBF;  // bounds of the second byte
        // C0 and C1 could only begin overlong forms, so they fall through to the rejection.
        if (*p >= 0xC2 && *p <= 0xDF) {
            more = 1;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            more = 2;
            if (*p == 0xE0)
                low = 0xA0;
            else if (*p == 0xED)
                high = 0x9F;
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            more = 3;
            if (*p == 0xF0)
                low = 0x90;
            else if (*p == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so p[1] and the bytes after it are read only when the whole
        // character lies before end.
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

QByteArray Latin1ToUtf8(const QByteArray& latin1) {
    QByteArray utf8;
    utf8.reserve(latin1.size() + latin1.size() / 8);
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            // E9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // second.
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

TClipboardTextStream::TClipboardTextStream(std::unique_ptr<TClipboardTextSource> source)
    : source_(std::move(source)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TClipboardTextStream::~TClipboardTextStream() = default;

qint64 TClipboardTextStream::SourceSize() const {
    return source_ ? source_->AnnouncedSize() : 0;
}

qint64 TClipboardTextStream::bytesAvailable() const {
    if (!source_)
        return QIODevice::bytesAvailable();
    return current_.size() - currentAt_ + QIODevice::bytesAvailable();
}

bool TClipboardTextStream::atEnd() const {
    if (!source_)
        return QIODevice::atEnd();
    // After a failure this stays false, so that a reader asks once more and gets -1 from readData
    // instead of taking a cut text for a whole one.
    return sourceDone_ && !failed_ && currentAt_ == current_.size();
}

bool TClipboardTextStream::waitForReadyRead(int msecs) {
    if (!source_)
        return QIODevice::waitForReadyRead(msecs);
    // A piece can convert to nothing, for instance when it holds just the start of a character, so
    // one piece may not be enough.
    while (currentAt_ == current_.size() && !sourceDone_)
        if (!TakePiece(msecs))
            break;
    return currentAt_ < current_.size();
}

// True means the source moved on, not that current_ has bytes. False means nothing came yet or the
// source failed; failed_ tells which.
bool TClipboardTextStream::TakePiece(int milliseconds) {
    QByteArray raw;
    switch (source_->Next(raw, milliseconds)) {
        case TClipboardTextSource::tnPiece:
            sourceTaken_ += raw.size();
            Convert(std::move(raw), false);
            return true;
        case TClipboardTextSource::tnEnd:
            // Flushes carry_: a character still incomplete at the end is converted as it stands.
            Convert(QByteArray(), true);
            sourceDone_ = true;
            return true;
        case TClipboardTextSource::tnError:
            setErrorString(source_->ErrorString());
            // sourceDone_ keeps the source from being asked again, while failed_ tells this end
            // from a proper one.
            failed_ = sourceDone_ = true;
            return false;
        case TClipboardTextSource::tnWaiting:
            break;
    }
    return false;
}

void TClipboardTextStream::Convert(QByteArray raw, bool last) {
    current_.clear();
    currentAt_ = 0;
    QByteArray utf8;
    if (source_->Encoding() == TClipboardTextSource::teLatin1) {
        utf8 = Latin1ToUtf8(raw);
    } else {
        if (!carry_.isEmpty()) {
            // The bytes held back last time go in front: E2 82, then AC, make one character.
            raw.prepend(carry_);
            carry_.clear();
        }
        const qsizetype whole = last ? raw.size() : WholeUtf8Characters(raw);
        carry_ = raw.mid(whole);
        raw.truncate(whole);
        // Bytes that are no UTF-8 become what Qt's decoding makes of them.
        if (!IsValidUtf8(raw.constData(), raw.size()))
            raw = QString::fromUtf8(raw).toUtf8();
        utf8 = std::move(raw);
    }
    qsizetype length = utf8.size();
    if (const qsizetype zero = utf8.indexOf('\0'); zero >= 0) {
        // The text ends there: what follows is not asked for.
        length = zero;
        sourceDone_ = true;
        carry_.clear();
    }
    // Room for some added CRs; a text with more short lines makes the array grow.
    current_.reserve(length + length / 16);
    AppendWithCrLfLineEnds(current_, utf8.constData(), length, afterCr_);
}

// Blocks until the source is done. On false, out still holds what came before the failure.
bool TClipboardTextStream::ReadRest(QByteArray& out) {
    if (!source_) {
        out += readAll();
        return true;
    }
    for (;;) {
        out.append(current_.constData() + currentAt_, current_.size() - currentAt_);
        current_.clear();
        currentAt_ = 0;
        if (sourceDone_)
            return !failed_;
        // The result is not needed: an error sets sourceDone_, and a wait without a piece goes
        // round again.
        TakePiece(1000);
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
            // start is the offset in converted bytes. With pieceChars 4, "ab\ncdef" gives
            // "ab\r\nc" at 0 and "def" at 5.
            pieces_.push_back({size_, piece});
            size_ += piece.size();
        }
        if (zero >= 0)
            break;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The bytes are served unchanged, with neither line ends converted nor a cut at a 0 byte.
TClipboardTextStream::TClipboardTextStream(QByteArray bytes) {
    size_ = bytes.size();
    if (size_ > 0)
        pieces_.push_back({0, std::move(bytes)});
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// An invalid reader has size -1 and gives an empty text. block_ must be declared before size_,
// whose initializer reads it.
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
    if (source_) {
        // What has arrived, without waiting: the reader waits itself.
        qint64 copied = 0;
        while (copied < maxSize) {
            if (currentAt_ == current_.size()) {
                if (sourceDone_ || !TakePiece(0))
                    break;
                continue;
            }
            const qint64 n = std::min<qint64>(maxSize - copied, current_.size() - currentAt_);
            std::memcpy(data + copied, current_.constData() + currentAt_, static_cast<size_t>(n));
            currentAt_ += n;
            copied += n;
        }
        if (currentAt_ == current_.size() && currentAt_ > 0) {
            current_ = QByteArray();  // its memory goes before the next piece comes
            currentAt_ = 0;
        }
        // Bytes copied before a failure are delivered first; the next call reports -1. A 0 may
        // just mean that nothing has arrived yet.
        return copied == 0 && failed_ ? -1 : copied;
    }
    const qint64 at = pos();
    if (block_) {
        const qint64 got = block_->Read(at, data, std::min(maxSize, size_ - at));
        if (got < 0) {
            setErrorString(QStringLiteral("Cannot read the clipboard's text"));
            return got;
        }
        // Text ends at a 0 byte, as GetData cuts it.
        if (const void* zero = std::memchr(data, '\0', static_cast<size_t>(got))) {
            // Shrinking size_ makes the end lasting: a 0 found 7 bytes after position 100 sets it
            // to 107, and the next read gets nothing.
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
        // With pieces of 5 and 3 bytes, reading 4 bytes at 3 takes 2 from offset 3 of the first,
        // then 2 from offset 0 of the second.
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
        // The entry stays, so indices hold; first_ keeps later reads and seeks off it.
        pieces_[first_].bytes = QByteArray();
        ++first_;
    }
    return copied;
}
