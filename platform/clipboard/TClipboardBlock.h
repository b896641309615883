#pragma once
// A block of clipboard bytes, written as a stream. It starts in memory and
// moves to a temporary file once it would grow past the spill threshold, or
// once the blocks in memory together would pass the memory budget, so that
// the blocks of a huge copy do not all sit in memory at once while those
// that fit stay there. Bytes appended to a file are written by a thread of
// the block's own while the stream goes on. Readers get the bytes back from
// wherever they are; the file goes with the block.
#include <QByteArray>
#include <QIODevice>
#include <memory>
#include <vector>

class QTemporaryFile;
class TStripedFile;

// The bytes of a block for a reader on another thread: the block's memory,
// shared, or a descriptor of the block's file of its own, so the reader
// keeps what it reads alive even after the block has gone.
class TClipboardBlockReader {
  public:
    TClipboardBlockReader() = default;
    // False when the block's file could not be shared.
    bool Valid() const { return size_ >= 0; }
    qint64 Size() const { return size_; }
    // Copies up to length bytes from offset on to out; the count copied, or
    // -1 when the file cannot be read.
    qint64 Read(qint64 offset, char* out, qint64 length) const;

  private:
    friend class TClipboardBlock;
    QByteArray memory_;
    // The descriptors of the block's files, closed with the last reader.
    std::shared_ptr<const std::vector<int>> files_;
    qint64 size_ = -1;
};

class TClipboardBlock : public QIODevice {
  public:
    // An empty block, open for reading and writing.
    TClipboardBlock();
    // A block holding these bytes (shared, not copied).
    explicit TClipboardBlock(QByteArray bytes);
    ~TClipboardBlock() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

    // Whether the bytes are in a file rather than in memory.
    bool Spilled() const { return file_ != nullptr; }
    // The first length bytes (all of them when length is negative or larger
    // than the block). From memory they are shared, from the file read anew
    // on every call. Empty when the file cannot be read.
    QByteArray Bytes(qint64 length = -1) const;
    // The position of the first 0 byte, -1 when there is none.
    qint64 FirstZero() const;
    // Drops every byte from length on.
    void Truncate(qint64 length);
    // A reader of the block as it stands now.
    TClipboardBlockReader Reader() const;
    // Waits until every byte written is in the file and lets the buffers of
    // the writes go; false, with the error string set, when a write failed.
    bool WaitForWrites();
    // A block about to grow to about this size goes to a file now when that
    // size would take it there. From then on writes touch nothing but the
    // block, so one other thread at a time may make them while this one does
    // other work. True when the block is in a file afterwards.
    bool SpillFor(qint64 expectedSize);
    // The block now belongs to the platform's clipboard: it no longer counts
    // against the memory budget of the blocks still being made.
    void MarkHandedOver();

    // Blocks larger than this go to a file. Settable so that tests can make
    // small blocks spill. The limits and counts below belong to the
    // user-interface thread, as the clipboard does.
    static qint64 SpillThreshold();
    static void SetSpillThreshold(qint64 bytes);
    // The most bytes the blocks not yet handed over hold in memory together:
    // a block that would pass it goes to a file.
    static qint64 MemoryBudget();
    static void SetMemoryBudget(qint64 bytes);
    // The bytes blocks hold in memory now.
    static qint64 BytesInMemory();
    // How many blocks hold a file now.
    static int SpilledBlocks();

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    bool Spill();
    // Whether growing the block in memory to end bytes stays within the
    // threshold and the budget.
    bool FitsInMemory(qint64 end) const;
    // Keeps the memory count in step with the size of an unspilled block.
    void CountInMemory(qint64 size);
    void NoteWrite(qint64 at, const char* data, qint64 size);
    // Writes bytes to the file at a position, once the writes before are done.
    bool WriteToFileAt(qint64 at, const char* data, qint64 size);

    QByteArray memory_;
    std::unique_ptr<TStripedFile> file_;
    qint64 size_ = 0;
    qint64 counted_ = 0;  // bytes of this block in the memory count
    bool handedOver_ = false;
    // -1: no 0 byte; UnknownZero: to be searched again.
    mutable qint64 firstZero_ = -1;
    static constexpr qint64 UnknownZero = -2;
};
