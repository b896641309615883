/*
 * Collects appended bytes into chunks and writes them at explicit file offsets on a second thread,
 * or on the caller's when that thread did not start. Append fills the current chunk, Submit queues
 * it and Run writes the queue in order. The mutex guards the queue, the spare buffer, the flags
 * and the first error, which sticks; the chunk being filled is the caller's alone. Call Wait
 * before destruction, since stopping drops whatever is still queued.
 */
#include "platform/core/TWriteBehind.h"

#include "platform/core/TryStartThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The errno of a failed write, 0 when all went in.
int WriteFileAt(int fd, qint64 offset, const char* data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, data + done, static_cast<std::size_t>(length - done),
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error counts as EIO, or the loop might never end.
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += put;
    }
    return 0;
}

TWriteBehind::TWriteBehind(int fd, bool startDisk) : fd_(fd), startDisk_(startDisk) {
    // Without a thread of its own each chunk is written as it fills.
    TryStartThread(thread_, [this] { Run(); });
}

TWriteBehind::~TWriteBehind() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool TWriteBehind::Append(qint64 offset, const char* data, qint64 size) {
    // The offset is read only while the chunk is empty, so each append must continue where the
    // last one ended; Wait empties the chunk and allows a jump.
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

bool TWriteBehind::Wait() {
    if (!current_.empty())
        Submit(false);
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: Run takes a chunk out before writing it, and writing_ covers
    // that time.
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    return error_ == 0;
}

void TWriteBehind::ReleaseBuffers() {
    std::lock_guard lock(mutex_);
    spare_.clear();
    spare_.shrink_to_fit();
    if (current_.empty())
        current_ = {};
}

QString TWriteBehind::Error() const {
    std::lock_guard lock(mutex_);
    return QString::fromLocal8Bit(std::strerror(error_));
}

bool TWriteBehind::Submit(bool waitForRoom) {
    if (!thread_.joinable()) {
        const int error = error_ == 0 ? WriteChunk(currentAt_, current_) : 0;
        std::lock_guard lock(mutex_);
        if (error && !error_)
            error_ = error;
        currentAt_ += static_cast<qint64>(current_.size());
        current_.clear();
        return true;
    }
    std::unique_lock lock(mutex_);
    // An error ends the wait too; the chunk is then still queued, and Run discards it unwritten.
    if (waitForRoom)
        changed_.wait(lock, [this] { return queue_.size() < MaxQueued || error_ != 0; });
    // Worked out before the move empties current_: 100 bytes at offset 400 make the next chunk
    // start at 500.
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

int TWriteBehind::WriteChunk(qint64 offset, const std::vector<char>& bytes) const {
    const auto size = static_cast<qint64>(bytes.size());
    const int error = WriteFileAt(fd_, offset, bytes.data(), size);
    // Only starts the writes; a failure shows at the sync, which is checked.
    if (startDisk_ && error == 0)
        ::sync_file_range(fd_, offset, size, SYNC_FILE_RANGE_WRITE);
    return error;
}

void TWriteBehind::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        TChunk chunk = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        const bool failed = error_ != 0;
        // Unlocked during the write, so the caller can queue more chunks meanwhile.
        lock.unlock();
        const int error = failed ? 0 : WriteChunk(chunk.offset, chunk.bytes);
        lock.lock();
        if (error && !error_)
            error_ = error;
        writing_ = false;
        chunk.bytes.clear();
        // Submit takes this buffer for its next chunk, which saves a fresh allocation.
        if (spare_.empty())
            spare_.push_back(std::move(chunk.bytes));
        changed_.notify_all();
    }
}
