/*
 * Parsing takes bytes from the window between next_ and end_, and Refill replaces that window with
 * the next chunk once it is used up. Reads that the window cannot serve alternate copying and
 * refilling, so a value may straddle two chunks. A random-access device also lets ReadBytes check
 * a length before making room, while a sequential one is simply read as its data arrives.
 */
#include "exchange/ImportStreamReader.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Exceptions.h"

namespace {
constexpr qint64 ChunkSize = 64 * 1024;
// Short enough that the progress box stays alive while a device waits.
constexpr int WaitSlice = 50;
}  // namespace

TImportStreamReader::TImportStreamReader(QIODevice* device) : device_(device) {}

TImportStreamReader::~TImportStreamReader() {
    // The device stands after the whole chunk: with 100 bytes fetched from position 0 and 30 used,
    // 70 are unused and the seek goes back to 30.
    const qint64 unused = end_ - next_;
    if (device_ && unused > 0 && !device_->isSequential())
        device_->seek(device_->pos() - unused);
}

// Call this only when next_ equals end_, because the new chunk overwrites the buffer and unread
// bytes would be lost.
bool TImportStreamReader::Refill() {
    if (!device_)
        return false;
    buffer_.resize(ChunkSize);
    qint64 got;
    for (;;) {
        got = device_->read(buffer_.data(), ChunkSize);
        // A failed read is no end of the data: what follows would be lost.
        if (got < 0 && device_->isOpen())
            throw Exception(QStringLiteral("Stream read error. ") + device_->errorString());
        // Zero bytes from a sequential device mean the end only once it reports its end or is
        // closed.
        if (got > 0 || !device_->isSequential() || device_->atEnd() || !device_->isOpen())
            break;
        // More is on its way.
        device_->waitForReadyRead(WaitSlice);
        if (whileWaiting_)
            whileWaiting_();
    }
    if (got <= 0) {
        next_ = end_ = nullptr;
        return false;
    }
    // Keeps the remembered count in step with the device; a device that grew may deliver more than
    // was counted, hence the floor of 0.
    if (deviceLeft_ >= 0)
        deviceLeft_ = std::max<qint64>(0, deviceLeft_ - got);
    next_ = buffer_.constData();
    end_ = next_ + got;
    return true;
}

qint64 TImportStreamReader::BytesLeft() {
    if (!device_ || device_->isSequential())
        return -1;
    if (deviceLeft_ < 0)
        deviceLeft_ = std::max<qint64>(0, device_->size() - device_->pos());
    return (end_ - next_) + deviceLeft_;
}

bool TImportStreamReader::ReadExactSlow(void* dest, qint64 size) {
    char* out = static_cast<char*>(dest);
    while (size > 0) {
        if (next_ == end_ && !Refill())
            return false;
        const qint64 n = std::min<qint64>(size, end_ - next_);
        std::memcpy(out, next_, static_cast<size_t>(n));
        next_ += n;
        out += n;
        size -= n;
    }
    return true;
}

bool TImportStreamReader::ReadBytes(qint64 size, QByteArray& bytes) {
    if (end_ - next_ >= size) {  // all in the buffer: nothing to check further
        bytes.resize(static_cast<qsizetype>(size));
        std::memcpy(bytes.data(), next_, static_cast<size_t>(size));
        next_ += size;
        return true;
    }
    qint64 left = BytesLeft();
    if (left >= 0 && size > left) {
        deviceLeft_ = -1;  // the device may have grown: look once more
        left = BytesLeft();
    }
    if (left >= 0) {
        if (size > left)
            return false;
        bytes.resize(static_cast<qsizetype>(size));
        return ReadExact(bytes.data(), size);
    }
    // A sequential device cannot say how much follows: grow with what arrives.
    bytes.resize(0);
    // If the data ends early, bytes keeps the part that arrived.
    while (size > 0) {
        if (next_ == end_ && !Refill())
            return false;
        const qint64 n = std::min<qint64>(size, end_ - next_);
        bytes.append(next_, static_cast<qsizetype>(n));
        next_ += n;
        size -= n;
    }
    return true;
}

void TImportStreamReader::AppendUntil(QByteArray& out, char stop, char stop2) {
    for (;;) {
        if (next_ == end_ && !Refill())
            return;
        const char* p = next_;
        while (p < end_ && *p != stop && *p != stop2)
            ++p;
        out.append(next_, static_cast<qsizetype>(p - next_));
        const bool found = p < end_;
        // Without a stop byte next_ now equals end_, so the next round refills: "ab" ending one
        // chunk and "c;" starting the next append "abc" for the stop ';'.
        next_ = p;
        if (found)
            return;
    }
}
