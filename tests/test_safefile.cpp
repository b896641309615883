// Saving files safely: a finished save replaces the target in one step,
// anything less (an error, a short write, a full disk) leaves it as it was.
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "platform/core/TSafeFile.h"
#include "platform/storage/TIniFileX.h"
#include "tests/ThreadRefusal.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// A settings file of many sections, as a user's file may hold.
QByteArray OtherSections(int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray("[Section%1]\r\nKey=a value the user keeps\r\n")
                     .replace("%1", QByteArray::number(i));
    return bytes;
}

// A small file system of its own for a test, gone with the object; an empty
// path when none can be mounted here.
struct TSmallDisk {
    QString path;
    TSmallDisk(const QString& mount, const QString& size) {
        if (QDir().mkpath(mount) &&
            QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", mount}) == 0)
            path = mount;
    }
    ~TSmallDisk() {
        if (!path.isEmpty())
            QProcess::execute("umount", {path});
    }
};

}  // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

  private slots:
    void cleanup() {
        TCheckedFile::SetWriteLimitForTesting(-1);
        for (const QString& name : Files())
            QFile::remove(dir.filePath(name));
    }

    // Replaced on commit, with the old file's permissions; nothing beside it.
    void commitReplacesTheTarget() {
        const QString target = dir.filePath("target.txt");
        Write(target, "old");
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QFile::Permissions permissions = QFile::permissions(target);
        {
            TSafeFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("new contents"), 12);
            QCOMPARE(ReadAll(target), QByteArray("old"));  // not before the commit
            QVERIFY(file.Commit());
        }
        QCOMPARE(ReadAll(target), QByteArray("new contents"));
        QCOMPARE(QFile::permissions(target), permissions);
        QCOMPARE(Files(), QStringList{"target.txt"});
    }

    // A save that replaces a file waits until the new one is on the disk
    // before it takes the old one's place, also when the old one came while
    // the new one was written; a new file has nothing to lose and is not
    // waited for.
    void replacingSyncsFirst_data() {
        QTest::addColumn<bool>("oldAtOpen");
        QTest::addColumn<bool>("oldAtCommit");
        QTest::addColumn<bool>("synced");
        QTest::newRow("new file") << false << false << false;
        QTest::newRow("old file replaced") << true << true << true;
        QTest::newRow("old file came meanwhile") << false << true << true;
    }
    void replacingSyncsFirst() {
        QFETCH(bool, oldAtOpen);
        QFETCH(bool, oldAtCommit);
        QFETCH(bool, synced);
        const QString target = dir.filePath("target.txt");
        if (oldAtOpen)
            Write(target, "old");
        TSafeFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("new contents"), 12);
        if (oldAtCommit && !oldAtOpen)
            Write(target, "old");
        const qint64 before = TCheckedFile::FileSyncs();
        QVERIFY(file.Commit());
        QCOMPARE(TCheckedFile::FileSyncs() - before, synced ? 1 : 0);
        QCOMPARE(ReadAll(target), QByteArray("new contents"));
    }

    // A settings file that is a symbolic link (to a file in another folder,
    // through a second link, or to a file not made yet) stays a link: the
    // file it names gets the new contents, safely.
    void symbolicLinkIsWrittenThrough() {
        QTemporaryDir elsewhere;
        const QString real = elsewhere.filePath("real.ini");
        const QString missing = elsewhere.filePath("missing.ini");
        Write(real, "old");
        const QString link = dir.filePath("Velmar.Ini");
        const QString chain = dir.filePath("chain.ini");
        const QString dangling = dir.filePath("dangling.ini");
        QVERIFY(QFile::link(real, link));
        QVERIFY(::symlink("Velmar.Ini", QFile::encodeName(chain).constData()) == 0);  // relative
        QVERIFY(QFile::link(missing, dangling));
        for (const QString& name : {link, chain, dangling}) {
            TSafeFile file(name);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
            QCOMPARE(file.write(QFileInfo(name).fileName().toUtf8()),
                     qint64(QFileInfo(name).fileName().size()));
            QVERIFY2(file.Commit(), qPrintable(file.errorString()));
            QVERIFY(QFileInfo(name).isSymLink());
        }
        QCOMPARE(ReadAll(real), QByteArray("chain.ini"));
        QCOMPARE(ReadAll(missing), QByteArray("dangling.ini"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"missing.ini", "real.ini"}));
        for (const QString& name : {link, chain, dangling})
            QFile::remove(name);
    }

    // Links that name each other name no file: the save fails, and every
    // link stays as it was (three links: the 40th hop lands on another one).
    void symbolicLinkLoopIsRefused() {
        const QStringList loop = {dir.filePath("a.ini"), dir.filePath("b.ini"),
                                  dir.filePath("c.ini")};
        for (int i = 0; i < loop.size(); ++i)
            QVERIFY(QFile::link(loop[(i + 1) % loop.size()], loop[i]));
        TSafeFile file(loop[0]);
        QVERIFY(!file.open(QIODevice::WriteOnly));
        QVERIFY2(file.errorString().contains(loop[0]), qPrintable(file.errorString()));
        QVERIFY2(file.errorString().contains("symbolic links"), qPrintable(file.errorString()));
        for (int i = 0; i < loop.size(); ++i) {
            QVERIFY(QFileInfo(loop[i]).isSymLink());
            QCOMPARE(QFileInfo(loop[i]).symLinkTarget(), loop[(i + 1) % loop.size()]);
        }
        QCOMPARE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
        for (const QString& name : loop)
            QFile::remove(name);
    }

    // No commit, a failed write, a short write, a resize that leaves the
    // size unexpected: the target stays, absent or old, and nothing is left.
    void failuresLeaveTheTarget_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("large");
        // A large file is written by a thread of its own.
        for (const char* failure : {"no commit", "short write", "write after a short one"})
            for (bool existing : {false, true})
                for (bool large : {false, true})
                    QTest::newRow(qPrintable(QString("%1, %2%3")
                                                 .arg(failure, existing ? "old file" : "no file",
                                                      large ? ", large" : "")))
                        << QString(failure) << existing << large;
    }
    void failuresLeaveTheTarget() {
        QFETCH(QString, failure);
        QFETCH(bool, existing);
        QFETCH(bool, large);
        const QString target = dir.filePath("target.txt");
        if (existing)
            Write(target, "old bytes");
        {
            TSafeFile file(target);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray first = large ? QByteArray(5 * 1024 * 1024, 'f') : "first ";
            QCOMPARE(file.write(first), first.size());
            if (failure != "no commit") {
                TCheckedFile::SetWriteLimitForTesting(3);
                QCOMPARE(file.write("second"), -1);
                TCheckedFile::SetWriteLimitForTesting(-1);
                QVERIFY(file.Failed());
                if (failure == "write after a short one")
                    QCOMPARE(file.write("third"), -1);  // the failure sticks
                QVERIFY(!file.Commit());
                QVERIFY2(file.errorString().contains("No space left on device"),
                         qPrintable(file.errorString()));
            }
        }
        QCOMPARE(QFile::exists(target), existing);
        if (existing)
            QCOMPARE(ReadAll(target), QByteArray("old bytes"));
        QCOMPARE(Files(), existing ? QStringList{"target.txt"} : QStringList{});
    }

    // A large file written by a thread reads back where the stream stands,
    // and is cut and written on as a format that rewrites its head does;
    // the same when the system gives no thread and the writes happen here.
    void largeFileReadsBackAndIsCut_data() {
        QTest::addColumn<bool>("threadRefused");
        QTest::newRow("written behind") << false;
        QTest::newRow("no thread") << true;
    }
    void largeFileReadsBackAndIsCut() {
        QFETCH(bool, threadRefused);
        std::optional<TThreadRefusal> refusal;
        if (threadRefused)
            refusal.emplace();
        const QString target = dir.filePath("large.txt");
        QByteArray first(6 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < first.size(); ++i)
            first[i] = static_cast<char>('a' + i % 23);
        const QByteArray second(2 * 1024 * 1024 + 17, 'z');
        const qint64 cut = 3 * 1024 * 1024 + 5;
        {
            TSafeFile file(target);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(first), first.size());
            QCOMPARE(file.size(), first.size());
            // At the end, with no seek: nothing more to read.
            QCOMPARE(file.read(10), QByteArray());
            QVERIFY(file.seek(1000));
            QCOMPARE(file.read(100), first.mid(1000, 100));
            QVERIFY(file.resize(cut));
            QVERIFY(file.seek(cut));
            QCOMPARE(file.write(second), second.size());
            QCOMPARE(file.write(first.left(10)), 10);
            QVERIFY(file.Commit());
        }
        QCOMPARE(ReadAll(target), first.left(cut) + second + first.left(10));
        QCOMPARE(refusal && refusal->Refused() > 0, threadRefused);
    }

    // A target that is a directory, or in a directory that does not exist.
    void targetThatCannotBeCreated() {
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        for (const QString& target : {dir.filePath("sub"), dir.filePath("missing/target.txt")}) {
            TSafeFile file(target);
            QVERIFY(!file.open(QIODevice::WriteOnly));
            QVERIFY(!file.errorString().isEmpty());
        }
        QVERIFY(QFileInfo(dir.filePath("sub")).isDir());
        QVERIFY(QDir(dir.filePath("sub")).isEmpty());
    }

    // A real full file system: the settings file of 80 sections keeps every
    // byte when the new contents no longer fit, and the save says so. Needs
    // root to mount a small tmpfs; skipped elsewhere.
    void fullDiskKeepsTheSettingsFile() {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const TSmallDisk disk(dir.filePath("small"), "64k");
        if (disk.path.isEmpty())
            QSKIP("no tmpfs can be mounted here");
        const QString& mount = disk.path;

        const QString settings = mount + "/Velmar.Ini";
        const QByteArray old = OtherSections(80);
        Write(settings, old);
        // Fill the rest of the disk.
        {
            QFile filler(mount + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
        TIniFileX ini(settings);
        QVERIFY(ini.Load());
        for (int i = 0; i < 400; ++i)
            ini.WriteString("TForm1", QString("Line%1").arg(i), "'  a listing line of the window'");
        try {
            ini.UpdateFile();
            QFAIL("a save on a full disk succeeded");
        } catch (const EIniFileException& e) {
            QCOMPARE(e.Message(), "Unable to write to " + settings);
        }
        QCOMPARE(ReadAll(settings), old);
        QCOMPARE(QDir(mount).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"filler", "Velmar.Ini"}));

        // A new file fails the same way and does not appear.
        {
            TSafeFile file(mount + "/out.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray chunk(64 * 1024, 'e');
            QCOMPARE(file.write(chunk), -1);
            QVERIFY(!file.Commit());
        }
        QCOMPARE(QDir(mount).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"filler", "Velmar.Ini"}));
    }

    // A large export that no longer fits: the thread's failed write shows
    // at a later write or at the commit, and nothing appears. Without a
    // thread the write that fails says so.
    void fullDiskFailsALargeSave_data() {
        QTest::addColumn<bool>("threadRefused");
        QTest::newRow("written behind") << false;
        QTest::newRow("no thread") << true;
    }
    void fullDiskFailsALargeSave() {
        QFETCH(bool, threadRefused);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const TSmallDisk disk(dir.filePath("small"), "6m");
        if (disk.path.isEmpty())
            QSKIP("no tmpfs can be mounted here");
        const QString& mount = disk.path;
        {
            std::optional<TThreadRefusal> refusal;
            if (threadRefused)
                refusal.emplace();
            TSafeFile file(mount + "/export.htm");
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray chunk(1024 * 1024, 'h');
            bool refused = false;
            for (int i = 0; i < 12 && !refused; ++i)
                refused = file.write(chunk) != chunk.size();
            QVERIFY(!file.Commit());
            QVERIFY(file.Failed());
            QVERIFY2(file.errorString().contains("No space left on device"),
                     qPrintable(file.errorString()));
        }
        QCOMPARE(QDir(mount).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TestSafeFile)
#include "test_safefile.moc"
