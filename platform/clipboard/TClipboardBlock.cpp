#include "platform/clipboard/TClipboardBlock.h"

#include <cstring>

#include "platform/core/TSafeFile.h"

namespace {

// The blocks of one copy of a million rows (text, CSV and the interchange
// stream, some 70 MB each) stay in memory; the rich text of such a copy, well
// over a gigabyte, goes to a file.
qint64 spillThreshold = 256 * 1024 * 1024;
qint64 memoryBudget = 256 * 1024 * 1024;
qint64 bytesInMemory = 0;
// The bytes in memory of blocks not yet handed over: what the budget limits.
// A handed-over content goes at the next hand-over, so it never keeps a new
// copy's blocks out of memory; at most two budgets' worth are held at once.
qint64 bytesInBudget = 0;
int spilledBlocks = 0;

// Reads length bytes from the start of a file; empty on failure.
QByteArray ReadFromStart(QFile& file, qint64 length) {
    if (!file.flush() || !file.seek(0))
        return {};
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const qint64 got = file.read(bytes.data() + done, length - done);
        if (got <= 0)
            return {};
        done += got;
    }
    return bytes;
}

}  // namespace

TClipboardBlock::TClipboardBlock() {
    // Unbuffered: the exports write large chunks, and reads go straight to
    // memory or the file.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TClipboardBlock::TClipboardBlock(QByteArray bytes) : TClipboardBlock() {
    if (!FitsInMemory(bytes.size())) {
        write(bytes);
        return;
    }
    size_ = bytes.size();
    CountInMemory(size_);
    memory_ = std::move(bytes);
    firstZero_ = memory_.indexOf('\0');
}

TClipboardBlock::~TClipboardBlock() {
    CountInMemory(0);
    if (file_)
        --spilledBlocks;
}

bool TClipboardBlock::FitsInMemory(qint64 end) const {
    const qint64 own = handedOver_ ? 0 : counted_;
    return end <= spillThreshold && bytesInBudget - own + end <= memoryBudget;
}

void TClipboardBlock::CountInMemory(qint64 size) {
    bytesInMemory += size - counted_;
    if (!handedOver_)
        bytesInBudget += size - counted_;
    counted_ = size;
}

void TClipboardBlock::MarkHandedOver() {
    if (!handedOver_)
        bytesInBudget -= counted_;
    handedOver_ = true;
}

qint64 TClipboardBlock::SpillThreshold() {
    return spillThreshold;
}

void TClipboardBlock::SetSpillThreshold(qint64 bytes) {
    spillThreshold = bytes;
}

qint64 TClipboardBlock::MemoryBudget() {
    return memoryBudget;
}

void TClipboardBlock::SetMemoryBudget(qint64 bytes) {
    memoryBudget = bytes;
}

qint64 TClipboardBlock::BytesInMemory() {
    return bytesInMemory;
}

int TClipboardBlock::SpilledBlocks() {
    return spilledBlocks;
}

bool TClipboardBlock::Spill() {
    // An unnamed file that goes when the block goes; every write to it is
    // checked, so a full disk fails the copy instead of shortening it.
    auto file = std::make_unique<TCheckedFile>();
    if (!file->OpenTemporary()) {
        setErrorString(file->errorString());
        return false;
    }
    if (file->write(memory_) != memory_.size()) {
        setErrorString(file->errorString());
        return false;
    }
    file_ = std::move(file);
    ++spilledBlocks;
    memory_ = QByteArray();
    CountInMemory(0);
    return true;
}

qint64 TClipboardBlock::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    const qint64 count = std::min(maxSize, size_ - at);
    if (count <= 0)
        return 0;
    if (!file_) {
        std::memcpy(data, memory_.constData() + at, static_cast<std::size_t>(count));
        return count;
    }
    if (!file_->flush() || !file_->seek(at))
        return -1;
    return file_->read(data, count);
}

qint64 TClipboardBlock::writeData(const char* data, qint64 size) {
    const qint64 at = pos();
    if (!file_ && !FitsInMemory(std::max(size_, at + size)) && !Spill())
        return -1;
    if (file_) {
        // A file fills a gap before the position with zeros by itself.
        if (!file_->seek(at) || file_->write(data, size) != size) {
            setErrorString(file_->errorString());
            return -1;
        }
    } else {
        if (at > memory_.size())
            memory_.append(at - memory_.size(), '\0');
        if (at == memory_.size()) {
            memory_.append(data, size);
        } else {
            const qint64 end = std::max(memory_.size(), at + size);
            memory_.resize(end);
            std::memcpy(memory_.data() + at, data, static_cast<std::size_t>(size));
        }
    }
    NoteWrite(at, data, size);
    size_ = std::max(size_, at + size);
    if (!file_)
        CountInMemory(size_);
    return size;
}

void TClipboardBlock::NoteWrite(qint64 at, const char* data, qint64 size) {
    if (firstZero_ == UnknownZero)
        return;
    // A write past the end leaves a gap of zeros.
    if (firstZero_ < 0 && at > size_)
        firstZero_ = size_;
    // A 0 before this write stays the first.
    if (firstZero_ >= 0 && firstZero_ < at)
        return;
    if (const void* zero = std::memchr(data, 0, static_cast<std::size_t>(size))) {
        firstZero_ = at + (static_cast<const char*>(zero) - data);
        return;
    }
    // The first 0 was overwritten; a later one may remain.
    if (firstZero_ >= 0 && firstZero_ < at + size)
        firstZero_ = UnknownZero;
}

qint64 TClipboardBlock::FirstZero() const {
    if (firstZero_ != UnknownZero)
        return firstZero_;
    firstZero_ = -1;
    if (!file_) {
        firstZero_ = memory_.indexOf('\0');
        return firstZero_;
    }
    constexpr qint64 Piece = 1024 * 1024;
    if (!file_->flush() || !file_->seek(0))
        return -1;
    QByteArray piece(Piece, Qt::Uninitialized);
    for (qint64 done = 0; done < size_;) {
        const qint64 got = file_->read(piece.data(), std::min(Piece, size_ - done));
        if (got <= 0)
            break;
        if (const void* zero = std::memchr(piece.constData(), 0, static_cast<std::size_t>(got))) {
            firstZero_ = done + (static_cast<const char*>(zero) - piece.constData());
            break;
        }
        done += got;
    }
    return firstZero_;
}

void TClipboardBlock::Truncate(qint64 length) {
    if (length < 0 || length >= size_)
        return;
    if (file_) {
        if (!file_->flush() || !file_->resize(length))
            return;
    } else {
        memory_.truncate(length);
        CountInMemory(length);
    }
    size_ = length;
    if (firstZero_ >= length)
        firstZero_ = -1;
    if (pos() > size_)
        seek(size_);
}

QByteArray TClipboardBlock::Bytes(qint64 length) const {
    if (length < 0 || length > size_)
        length = size_;
    if (!file_)
        return length == memory_.size() ? memory_ : memory_.left(length);
    return ReadFromStart(*file_, length);
}
