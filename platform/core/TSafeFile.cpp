#include "platform/core/TSafeFile.h"

#include "platform/core/TWriteBehind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<qint64> writeLimit{-1};
std::atomic<qint64> syncNanoseconds{0};
std::atomic<qint64> fileSyncs{0};

// Adds the time from its start to its end to syncNanoseconds.
class TSyncTimer {
  public:
    TSyncTimer() { timer_.start(); }
    ~TSyncTimer() { syncNanoseconds += timer_.nsecsElapsed(); }
    TSyncTimer(const TSyncTimer&) = delete;
    TSyncTimer& operator=(const TSyncTimer&) = delete;

  private:
    QElapsedTimer timer_;
};

// Smaller files (the settings) are written by the stream's own thread.
constexpr qint64 WriteBehindFrom = 4 * 1024 * 1024;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The bytes this write may take under the test seam's limit.
qint64 Allowed(qint64 size) {
    qint64 left = writeLimit.load();
    while (left >= 0) {
        const qint64 take = std::min(left, size);
        if (writeLimit.compare_exchange_weak(left, left - take))
            return take;
    }
    return size;
}

}  // namespace

void TCheckedFile::SetWriteLimitForTesting(qint64 bytes) {
    writeLimit = bytes < 0 ? -1 : bytes;
}

TCheckedFile::~TCheckedFile() {
    // The thread's writes end before the file closes.
    WaitForWrites();
    writer_.reset();
}

bool TCheckedFile::WaitForWrites() {
    if (writer_ && !writer_->Wait() && !failed_)
        Fail(writer_->Error());
    return !failed_;
}

bool TCheckedFile::seek(qint64 position) {
    WaitForWrites();
    return QFile::seek(position);
}

qint64 TCheckedFile::size() const {
    const_cast<TCheckedFile*>(this)->WaitForWrites();
    return QFile::size();
}

void TCheckedFile::close() {
    WaitForWrites();
    writer_.reset();
    QFile::close();
}

void TCheckedFile::Fail(const QString& reason) {
    failed_ = true;
    setErrorString(reason);
}

qint64 TCheckedFile::writeData(const char* data, qint64 size) {
    if (failed_)
        return -1;
    const qint64 at = pos();
    const qint64 allowed = Allowed(size);
    if (!writer_ && writeBehind_ && (openMode() & Unbuffered) && at + size > WriteBehindFrom)
        writer_ = std::make_unique<TWriteBehind>(handle(), startDisk_);
    qint64 written;
    if (writer_)
        written =
            allowed <= 0 || writer_->Append(at, data, allowed) ? std::max<qint64>(allowed, 0) : -1;
    else
        written = allowed > 0 ? QFile::writeData(data, allowed) : 0;
    if (written > 0)
        expected_ = std::max(expected_, at + written);
    if (written == size)
        return size;
    // A short write is as bad as none: the file is not what was meant.
    if (written < 0)
        Fail(writer_ ? writer_->Error() : errorString());
    else
        Fail(QStringLiteral("%1 (%2 of %3 bytes written)")
                 .arg(SystemError(allowed < size ? ENOSPC : errno))
                 .arg(written)
                 .arg(size));
    return -1;
}

qint64 TCheckedFile::readData(char* data, qint64 maxSize) {
    // The thread writes at offsets and leaves the descriptor's own position
    // where the last write of this thread put it: reads start at ours.
    if (writer_ && (!WaitForWrites() || !QFile::seek(pos())))
        return -1;
    return QFile::readData(data, maxSize);
}

bool TCheckedFile::resize(qint64 size) {
    if (!WaitForWrites())
        return false;
    if (!QFile::resize(size)) {
        Fail(errorString());
        return false;
    }
    expected_ = size;
    return true;
}

bool TCheckedFile::FlushChecked() {
    if (!WaitForWrites())
        return false;
    if (!flush()) {
        Fail(errorString());
        return false;
    }
    struct stat info {};
    if (::fstat(handle(), &info) != 0) {
        Fail(SystemError(errno));
        return false;
    }
    if (info.st_size != expected_) {
        Fail(QStringLiteral("%1 of %2 bytes reached the file").arg(info.st_size).arg(expected_));
        return false;
    }
    return true;
}

bool TCheckedFile::SyncChecked() {
    if (!FlushChecked())
        return false;
    const TSyncTimer timer;
    if (::fsync(handle()) != 0) {
        Fail(SystemError(errno));
        return false;
    }
    ++fileSyncs;
    return true;
}

qint64 TCheckedFile::FileSyncs() {
    return fileSyncs.load();
}

double TCheckedFile::SyncSeconds() {
    return static_cast<double>(syncNanoseconds.load()) / 1e9;
}

bool TCheckedFile::OpenTemporary() {
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = dir + "/velmar-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            setErrorString(
                QStringLiteral("Cannot create a temporary file: %1").arg(SystemError(errno)));
            return false;
        }
        ::unlink(name.constData());
    }
    if (!QFile::open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

TSafeFile::TSafeFile(QString targetName) : target_(std::move(targetName)) {}

TSafeFile::~TSafeFile() {
    if (!committed_)
        Discard();
}

QString TSafeFile::UnableToWrite(const QString& fileName) {
    return QStringLiteral("Unable to write to %1").arg(fileName);
}

bool TSafeFile::open(OpenMode mode) {
    if (isOpen() || committed_)
        return false;
    mode = (mode & (ReadOnly | WriteOnly)) | WriteOnly | Unbuffered;
    // A symbolic link stays a link: the file it names is the one replaced.
    path_ = target_;
    for (int hops = 0; hops < 40 && QFileInfo(path_).isSymLink(); ++hops)
        path_ = QFileInfo(path_).symLinkTarget();
    const QFileInfo info(path_);
    replaces_ = info.exists();
    SetWriteBehind(true, replaces_);
    // Links that go round name no file; replacing one of them would be a
    // save nobody asked for.
    if (info.isSymLink()) {
        setErrorString(QStringLiteral("%1: %2").arg(target_, SystemError(ELOOP)));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        setErrorString(QStringLiteral("%1 is not a file").arg(target_));
        return false;
    }
    // Hidden beside the target, so that the rename stays on one file system.
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + '.';
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString temp =
            stem + QString::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        setFileName(temp);
        if (QFile::open(mode | NewOnly)) {
            if (info.exists())
                setPermissions(QFile::permissions(path_));
            return true;
        }
        if (!QFile::exists(temp))
            break;
    }
    const QString reason = errorString();
    setFileName(QString());
    if (directFallback_ && info.isFile() && info.isWritable()) {
        setFileName(path_);
        // Not truncated: the old bytes go only once the new ones are written.
        if (QFile::open(mode | ReadOnly)) {
            direct_ = true;
            return true;
        }
        setFileName(QString());
    }
    setErrorString(reason);
    return false;
}

bool TSafeFile::Commit() {
    if (!isOpen() || committed_)
        return false;
    bool ok = !direct_ || ExpectedSize() == size() || QFile::resize(ExpectedSize());
    if (!ok)
        Fail(errorString());
    // A file that came in the target's place meanwhile is an old one too.
    replaces_ = replaces_ || direct_ || QFileInfo::exists(path_);
    ok = ok && (replaces_ ? SyncChecked() : FlushChecked());
    const QString temp = fileName();
    if (ok) {
        close();
        if (!direct_ && ::rename(QFile::encodeName(temp).constData(),
                                 QFile::encodeName(path_).constData()) != 0) {
            Fail(SystemError(errno));
            ok = false;
        }
    }
    if (!ok) {
        const QString reason = errorString();
        Discard();
        setErrorString(reason);
        return false;
    }
    committed_ = true;
    if (!replaces_)
        return true;
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const TSyncTimer timer;
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void TSafeFile::Discard() {
    const QString temp = fileName();
    if (isOpen())
        close();
    if (!direct_ && !temp.isEmpty())
        QFile::remove(temp);
    setFileName(QString());
}
