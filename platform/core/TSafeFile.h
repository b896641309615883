#pragma once
// Files whose every write is checked, and files saved so that the old
// contents stay whole until the new ones are safely on disk.
//
// A write that the system takes only in part (a full disk, a quota) is an
// error that sticks: Failed() stays true and Commit() refuses, so a short
// file never counts as written.
#include <QFile>
#include <QString>
#include <memory>

#include "platform/core/TWriteBehind.h"

class TCheckedFile : public QFile {
  public:
    using QFile::QFile;
    ~TCheckedFile() override;

    // True once any write went wrong (in whole or in part).
    bool Failed() const { return failed_; }
    // The size the file must have after the writes so far.
    qint64 ExpectedSize() const { return expected_; }
    bool resize(qint64 size) override;
    // Seeks (and so reads), size and close wait for writes a thread still
    // makes.
    bool seek(qint64 position) override;
    qint64 size() const override;
    void close() override;
    // Flushes and compares the size on disk with ExpectedSize().
    bool FlushChecked();
    // FlushChecked, then syncs to disk.
    bool SyncChecked();

    // An unnamed read-write file in the system's temporary folder that goes
    // when it is closed; false with the reason in errorString() otherwise.
    bool OpenTemporary();

    // Test seam: after this many more bytes every write is cut short, as on
    // a full disk; a negative number lifts the limit.
    static void SetWriteLimitForTesting(qint64 bytes);
    // The seconds this process has waited for syncs to disk so far (files
    // and folders), for benchmarks that show the wait beside the work.
    static double SyncSeconds();
    // The files this process has synced to disk so far.
    static qint64 FileSyncs();

  protected:
    qint64 writeData(const char* data, qint64 size) override;
    qint64 readData(char* data, qint64 maxSize) override;
    void Fail(const QString& reason);
    // A large file opened unbuffered: past its first megabytes its writes go
    // to a thread of their own, so that the stream goes on meanwhile; for a
    // file that will be synced (startDisk) the thread starts the disk on each
    // piece, so that the sync at the end has little left to wait for. A
    // failed write shows at the next write, seek, size or sync.
    void SetWriteBehind(bool enabled, bool startDisk) {
        writeBehind_ = enabled;
        startDisk_ = startDisk;
    }

  private:
    // False (and failed) when a write of the thread failed.
    bool WaitForWrites();
    bool failed_ = false;
    bool writeBehind_ = false;
    bool startDisk_ = false;
    qint64 expected_ = 0;
    std::unique_ptr<TWriteBehind> writer_;
};

// Saves a file through a temporary file beside it that replaces it only on
// Commit(), after every write, the flush and the written size have been
// checked, and, when an old file is replaced, after the new one has reached
// the disk: a power loss then leaves the old file or the new one, whole. A
// new file has nothing to lose and is not waited for. Until the commit, and
// whenever anything fails, the target stays as it was (absent, or the old
// file byte for byte); the temporary file goes when the object does.
class TSafeFile : public TCheckedFile {
  public:
    explicit TSafeFile(QString targetName);
    ~TSafeFile() override;

    QString TargetName() const { return target_; }
    // A directory that takes no new file may still hold a writable target:
    // then the target is rewritten in place (it cannot stay whole then).
    void SetDirectWriteFallback(bool enabled) { directFallback_ = enabled; }

    // Opens the temporary file (WriteOnly or ReadWrite; the target's old
    // contents are never read).
    bool open(OpenMode mode) override;
    // Puts the written file in the target's place. False on any failure,
    // with the reason in errorString(); the target is then untouched.
    bool Commit();
    // Drops what was written; the target stays as it was.
    void Discard();

    // "Unable to write to <file name>": the message of a failed save.
    static QString UnableToWrite(const QString& fileName);

  private:
    QString target_;
    QString path_;  // the file written: the target, or the file its links name
    bool direct_ = false;
    bool directFallback_ = false;
    bool replaces_ = false;  // an old file was there when the save began
    bool committed_ = false;
};
