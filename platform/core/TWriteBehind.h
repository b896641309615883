#pragma once
// Writes the bytes appended to a file on a thread of its own, so that the
// stream that makes them goes on meanwhile. A few chunks at most wait, which
// bounds the memory; their buffers are used again, which spares the page
// faults of fresh memory.
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TWriteBehind {
  public:
    // startDisk: each chunk written is handed on to the disk at once, for a
    // file that will be synced: the sync then has little left to wait for.
    explicit TWriteBehind(int fd, bool startDisk = false);
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Queues bytes to go at offset, which follows what was queued before
    // unless Wait came in between. False once a write has failed.
    bool Append(qint64 offset, const char* data, qint64 size);
    // Waits until every byte queued is written; false when a write failed.
    bool Wait();
    // Gives the buffers back once no more writes are expected.
    void ReleaseBuffers();
    QString Error() const;

  private:
    static constexpr std::size_t ChunkSize = 1024 * 1024;
    static constexpr std::size_t MaxQueued = 2;

    struct TChunk {
        qint64 offset;
        std::vector<char> bytes;
    };

    // Hands the current chunk to the thread and takes a spare buffer; with
    // no thread, writes it here.
    bool Submit(bool waitForRoom);
    // The errno of writing one chunk, 0 when it all went in.
    int WriteChunk(qint64 offset, const std::vector<char>& bytes) const;
    void Run();

    const int fd_;
    const bool startDisk_;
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
    std::thread thread_;  // none when the system refused one
};

// The errno of a failed write, 0 when all went in.
int WriteFileAt(int fd, qint64 offset, const char* data, qint64 length);
