#include "platform/clipboard/TClipboardBlock.h"

#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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

// Reads length bytes at offset; the count read, -1 on failure.
qint64 ReadFileAt(int fd, qint64 offset, char* out, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out + done, static_cast<std::size_t>(length - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        done += got;
    }
    return done;
}

// The errno of a failed write, 0 when all went in.
int WriteFileAt(int fd, qint64 offset, const char* data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, data + done, static_cast<std::size_t>(length - done),
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += put;
    }
    return 0;
}

}  // namespace

// Writes the bytes appended to a file on a thread of its own, so that the
// stream that makes them goes on meanwhile. A few chunks at most wait, which
// bounds the memory; their buffers are used again, which spares the page
// faults of fresh memory.
class TBlockFileWriter {
  public:
    explicit TBlockFileWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~TBlockFileWriter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TBlockFileWriter(const TBlockFileWriter&) = delete;
    TBlockFileWriter& operator=(const TBlockFileWriter&) = delete;

    // Queues bytes to go at offset, which follows what was queued before
    // unless Wait came in between. False once a write has failed.
    bool Append(qint64 offset, const char* data, qint64 size) {
        if (current_.empty())
            currentAt_ = offset;
        while (size > 0) {
            const qint64 room = static_cast<qint64>(ChunkSize - current_.size());
            const qint64 take = std::min(room, size);
            current_.insert(current_.end(), data, data + take);
            data += take;
            size -= take;
            if (current_.size() >= ChunkSize && !Submit(true))
                return false;
        }
        std::lock_guard lock(mutex_);
        return error_ == 0;
    }

    // Waits until every byte queued is written; false when a write failed.
    bool Wait() {
        if (!current_.empty())
            Submit(false);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
        return error_ == 0;
    }

    // Gives the buffers back once no more writes are expected.
    void ReleaseBuffers() {
        std::lock_guard lock(mutex_);
        spare_.clear();
        spare_.shrink_to_fit();
        if (current_.empty())
            current_ = {};
    }

    QString Error() const {
        std::lock_guard lock(mutex_);
        return QString::fromLocal8Bit(std::strerror(error_));
    }

  private:
    static constexpr std::size_t ChunkSize = 2 * 1024 * 1024;
    static constexpr std::size_t MaxQueued = 3;

    struct TChunk {
        qint64 offset;
        std::vector<char> bytes;
    };

    // Hands the current chunk to the thread and takes a spare buffer.
    bool Submit(bool waitForRoom) {
        std::unique_lock lock(mutex_);
        if (waitForRoom)
            changed_.wait(lock, [this] { return queue_.size() < MaxQueued || error_ != 0; });
        const qint64 next = currentAt_ + static_cast<qint64>(current_.size());
        queue_.push_back({currentAt_, std::move(current_)});
        if (!spare_.empty()) {
            current_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            current_ = {};
            current_.reserve(ChunkSize);
        }
        currentAt_ = next;
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            TChunk chunk = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            const bool failed = error_ != 0;
            lock.unlock();
            const int error = failed ? 0
                                     : WriteFileAt(fd_, chunk.offset, chunk.bytes.data(),
                                                   static_cast<qint64>(chunk.bytes.size()));
            lock.lock();
            if (error && !error_)
                error_ = error;
            writing_ = false;
            chunk.bytes.clear();
            if (spare_.size() < 2)
                spare_.push_back(std::move(chunk.bytes));
            changed_.notify_all();
        }
    }

    const int fd_;
    // The producer's side: the chunk being filled and where it goes.
    std::vector<char> current_;
    qint64 currentAt_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TChunk> queue_;
    std::vector<std::vector<char>> spare_;
    bool writing_ = false;
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;  // last: starts once the rest is in place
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
    // The writer stops before its file goes.
    writer_.reset();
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
    // The file is never given a name here, so the platform may keep it
    // unnamed; either way it goes when the block goes.
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open()) {
        setErrorString(QStringLiteral("Cannot create a temporary file: ") + file->errorString());
        return false;
    }
    fd_ = file->handle();
    writer_ = std::make_unique<TBlockFileWriter>(fd_);
    if (!writer_->Append(0, memory_.constData(), memory_.size())) {
        setErrorString(writer_->Error());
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
    if (!writer_->Wait())
        return -1;
    return ReadFileAt(fd_, at, data, count);
}

bool TClipboardBlock::WaitForWrites() {
    if (!writer_)
        return true;
    if (writer_->Wait()) {
        writer_->ReleaseBuffers();
        return true;
    }
    setErrorString(writer_->Error());
    return false;
}

bool TClipboardBlock::WriteToFileAt(qint64 at, const char* data, qint64 size) {
    if (at == size_) {
        if (writer_->Append(at, data, size))
            return true;
    } else if (writer_->Wait()) {
        // A file fills a gap before the position with zeros by itself.
        if (const int error = WriteFileAt(fd_, at, data, size); error == 0)
            return true;
        else
            setErrorString(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    setErrorString(writer_->Error());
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
    if (!writer_->Wait())
        return -1;
    QByteArray piece(Piece, Qt::Uninitialized);
    for (qint64 done = 0; done < size_;) {
        const qint64 got = ReadFileAt(fd_, done, piece.data(), std::min(Piece, size_ - done));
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
        if (!writer_->Wait() || ::ftruncate(fd_, static_cast<off_t>(length)) != 0)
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
    if (!writer_->Wait() || ReadFileAt(fd_, 0, bytes.data(), length) != length)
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
    if (!writer_->Wait())
        return reader;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return reader;
    reader.file_ = std::shared_ptr<const int>(new int(fd), [](const int* descriptor) {
        ::close(*descriptor);
        delete descriptor;
    });
    reader.size_ = size_;
    return reader;
}

qint64 TClipboardBlockReader::Read(qint64 offset, char* out, qint64 length) const {
    length = std::min(length, size_ - offset);
    if (length <= 0)
        return 0;
    if (!file_) {
        std::memcpy(out, memory_.constData() + offset, static_cast<std::size_t>(length));
        return length;
    }
    return ReadFileAt(*file_, offset, out, length);
}
