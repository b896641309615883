#include "platform/clipboard/TClipboardBlock.h"

#include "platform/core/TWriteBehind.h"

#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Small blocks stay in memory; the blocks of a large copy go to files as
// they grow, so that neither they nor the memory they would have grown
// through cost the copy anything worth counting.
qint64 spillThreshold = 16 * 1024 * 1024;
qint64 memoryBudget = 64 * 1024 * 1024;
qint64 bytesInMemory = 0;
// The bytes in memory of blocks not yet handed over: what the budget limits.
// A handed-over content goes at the next hand-over, so it never keeps a new
// copy's blocks out of memory; at most two budgets' worth are held at once.
qint64 bytesInBudget = 0;
int spilledBlocks = 0;

// Reads length bytes at offset; the count read, -1 on failure. Callers read
// within the block's size only, so bytes past a stripe file's end are a gap
// a write past the end left: zeros, as in memory.
qint64 ReadFileAt(int fd, qint64 offset, char* out, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out + done, static_cast<std::size_t>(length - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0) {
            std::memset(out + done, 0, static_cast<std::size_t>(length - done));
            return length;
        }
        done += got;
    }
    return done;
}

// A file block is striped over a few files, each written by a writer of its
// own: one file takes buffered writes one at a time, which would leave the
// writing behind the export.
constexpr std::size_t StripeFiles = 3;
constexpr qint64 Stripe = 1024 * 1024;

// Calls part(file, offset in the file, offset into the range, length) for
// each stripe's piece of [offset, offset + length), in order, while it
// returns true.
template <class Part>
bool ForEachStripe(qint64 offset, qint64 length, Part part) {
    for (qint64 done = 0; done < length;) {
        const qint64 at = offset + done;
        const qint64 stripe = at / Stripe;
        const qint64 within = at % Stripe;
        const qint64 take = std::min(Stripe - within, length - done);
        const qint64 rounds = stripe / static_cast<qint64>(StripeFiles);
        const auto file = static_cast<std::size_t>(stripe % static_cast<qint64>(StripeFiles));
        if (!part(file, rounds * Stripe + within, done, take))
            return false;
        done += take;
    }
    return true;
}

qint64 ReadStriped(const std::vector<int>& fds, qint64 offset, char* out, qint64 length) {
    const bool read =
        ForEachStripe(offset, length, [&](std::size_t file, qint64 at, qint64 done, qint64 take) {
            return ReadFileAt(fds[file], at, out + done, take) == take;
        });
    return read ? length : -1;
}

}  // namespace

// The files of a block and their writers.
class TStripedFile {
  public:
    bool Open(QString& error) {
        for (std::size_t i = 0; i < StripeFiles; ++i) {
            // The files are never given a name here, so the platform may
            // keep them unnamed; either way they go with the block.
            auto file = std::make_unique<QTemporaryFile>();
            if (!file->open()) {
                error = QStringLiteral("Cannot create a temporary file: ") + file->errorString();
                return false;
            }
            fds_.push_back(file->handle());
            files_.push_back(std::move(file));
        }
        for (int fd : fds_)
            writers_.push_back(std::make_unique<TWriteBehind>(fd));
        return true;
    }
    ~TStripedFile() {
        // The writers stop before their files go.
        writers_.clear();
    }

    // Queues bytes appended at offset; false once a write has failed.
    bool Append(qint64 offset, const char* data, qint64 size) {
        return ForEachStripe(offset, size,
                             [&](std::size_t file, qint64 at, qint64 done, qint64 take) {
                                 return writers_[file]->Append(at, data + done, take);
                             });
    }
    // Waits for every writer; false when a write failed.
    bool Wait() {
        bool written = true;
        for (auto& writer : writers_)
            written = writer->Wait() && written;
        return written;
    }
    void ReleaseBuffers() {
        for (auto& writer : writers_)
            writer->ReleaseBuffers();
    }
    QString Error() const {
        for (const auto& writer : writers_)
            if (!writer->Wait())
                return writer->Error();
        return {};
    }
    // Reads and writes once the queued writes are done.
    qint64 ReadAt(qint64 offset, char* out, qint64 length) {
        return Wait() ? ReadStriped(fds_, offset, out, length) : -1;
    }
    int WriteAt(qint64 offset, const char* data, qint64 length) {
        if (!Wait())
            return EIO;
        int error = 0;
        ForEachStripe(offset, length, [&](std::size_t file, qint64 at, qint64 done, qint64 take) {
            error = WriteFileAt(fds_[file], at, data + done, take);
            return error == 0;
        });
        return error;
    }
    bool Truncate(qint64 length) {
        if (!Wait())
            return false;
        // Each file keeps its whole stripes below length, and the one holding
        // the end keeps its part.
        const qint64 whole = length / Stripe;
        const qint64 files = static_cast<qint64>(StripeFiles);
        for (std::size_t i = 0; i < StripeFiles; ++i) {
            const auto file = static_cast<qint64>(i);
            qint64 kept = (whole / files + (file < whole % files ? 1 : 0)) * Stripe;
            if (file == whole % files)
                kept += length % Stripe;
            if (::ftruncate(fds_[i], static_cast<off_t>(kept)) != 0)
                return false;
        }
        return true;
    }
    // Descriptors of the files of their own, closed with the last holder.
    std::shared_ptr<const std::vector<int>> Descriptors() {
        if (!Wait())
            return nullptr;
        auto fds = std::make_unique<std::vector<int>>();
        for (int fd : fds_) {
            const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                break;
            fds->push_back(copy);
        }
        const bool complete = fds->size() == fds_.size();
        std::shared_ptr<const std::vector<int>> shared(fds.release(),
                                                       [](const std::vector<int>* descriptors) {
                                                           for (int fd : *descriptors)
                                                               ::close(fd);
                                                           delete descriptors;
                                                       });
        return complete ? shared : nullptr;
    }

  private:
    std::vector<std::unique_ptr<QTemporaryFile>> files_;
    std::vector<int> fds_;
    std::vector<std::unique_ptr<TWriteBehind>> writers_;
};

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
    auto file = std::make_unique<TStripedFile>();
    QString error;
    if (!file->Open(error)) {
        setErrorString(error);
        return false;
    }
    if (!file->Append(0, memory_.constData(), memory_.size())) {
        setErrorString(file->Error());
        return false;
    }
    file_ = std::move(file);
    ++spilledBlocks;
    memory_ = QByteArray();
    CountInMemory(0);
    return true;
}

bool TClipboardBlock::SpillFor(qint64 expectedSize) {
    if (!file_ && !FitsInMemory(expectedSize))
        Spill();
    return file_ != nullptr;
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
    return file_->ReadAt(at, data, count);
}

bool TClipboardBlock::WaitForWrites() {
    if (!file_)
        return true;
    if (file_->Wait()) {
        file_->ReleaseBuffers();
        return true;
    }
    setErrorString(file_->Error());
    return false;
}

bool TClipboardBlock::WriteToFileAt(qint64 at, const char* data, qint64 size) {
    if (at == size_) {
        if (file_->Append(at, data, size))
            return true;
    } else if (file_->Wait()) {
        // A file fills a gap before the position with zeros by itself.
        if (const int error = file_->WriteAt(at, data, size); error == 0)
            return true;
        else
            setErrorString(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    setErrorString(file_->Error());
    return false;
}

qint64 TClipboardBlock::writeData(const char* data, qint64 size) {
    const qint64 at = pos();
    if (!file_ && !FitsInMemory(std::max(size_, at + size)) && !Spill())
        return -1;
    if (file_) {
        if (!WriteToFileAt(at, data, size))
            return -1;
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
    QByteArray piece(Piece, Qt::Uninitialized);
    for (qint64 done = 0; done < size_;) {
        const qint64 got = file_->ReadAt(done, piece.data(), std::min(Piece, size_ - done));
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
        if (!file_->Truncate(length))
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
    QByteArray bytes(length, Qt::Uninitialized);
    if (file_->ReadAt(0, bytes.data(), length) != length)
        return {};
    return bytes;
}

TClipboardBlockReader TClipboardBlock::Reader() const {
    TClipboardBlockReader reader;
    if (!file_) {
        reader.memory_ = memory_;
        reader.size_ = size_;
        return reader;
    }
    reader.files_ = file_->Descriptors();
    if (!reader.files_)
        return reader;
    reader.size_ = size_;
    return reader;
}

qint64 TClipboardBlockReader::Read(qint64 offset, char* out, qint64 length) const {
    length = std::min(length, size_ - offset);
    if (length <= 0)
        return 0;
    if (!files_) {
        std::memcpy(out, memory_.constData() + offset, static_cast<std::size_t>(length));
        return length;
    }
    return ReadStriped(*files_, offset, out, length);
}
