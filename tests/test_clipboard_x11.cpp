// The clipboard seen by other programs on a real X server (run by
// run_under_xvfb.sh): what we copy reaches xclip with every MIME type and
// the right bytes, also from blocks kept in files, and text xclip puts there
// reaches us with CR LF.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "ClipboardFixture.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "platform/clipboard/TClipboard.h"
#include "platform/clipboard/TX11SelectionOwner.h"
#include "tests/ExportedBytes.h"

namespace {

// Waits for xclip while our event loop keeps serving the selection: a
// blocking wait would leave xclip waiting for us.
QByteArray Finish(QProcess& xclip) {
    QDeadlineTimer deadline(20000);
    while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return "<xclip timed out>";
    }
    return xclip.readAllStandardOutput();
}

QByteArray RunXclip(const QStringList& args, const QByteArray& input = {}) {
    QProcess xclip;
    xclip.start("xclip", QStringList({"-selection", "clipboard"}) + args);
    if (!xclip.waitForStarted(5000))
        return "<xclip did not start>";
    if (!input.isEmpty())
        xclip.write(input);
    xclip.closeWriteChannel();
    return Finish(xclip);
}

// Starts xclip reading a target; the caller collects it with Finish.
std::unique_ptr<QProcess> StartXclipOutput(const QString& target) {
    auto xclip = std::make_unique<QProcess>();
    xclip->start("xclip", {"-selection", "clipboard", "-o", "-t", target});
    return xclip;
}

// Bytes of every value, 0 included, in an order no piece boundary repeats.
QByteArray Pattern(qint64 size, char salt) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint8>(salt);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// The same without 0 bytes, as the text formats are.
QByteArray TextPattern(qint64 size, char salt) {
    QByteArray bytes = Pattern(size, salt);
    for (char& c : bytes)
        c = static_cast<char>('A' + static_cast<quint8>(c) % 26);
    return bytes;
}

int OpenDescriptors() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

QStringList Targets() {
    QStringList targets;
    for (const QByteArray& line : RunXclip({"-o", "-t", "TARGETS"}).split('\n'))
        if (!line.trimmed().isEmpty())
            targets << QString::fromUtf8(line.trimmed());
    return targets;
}

}  // namespace

class TstClipboardX11 : public QObject {
    Q_OBJECT
    TClipboardFormat gridxif = GRIDXIFClipboardFormat;
    TClipboardFormat csv = CsvClipboardFormat;
    TClipboardFormat rtf = RichTextClipboardFormat;

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        InstallClipboardActions();
    }

    void otherProgramsSeeEveryFormatWithoutTerminator() {
        TClipboard& clipboard = TClipboard::Instance();
        const QByteArray text = QString::fromUtf8("Nr\tName\r\n1\tMüller").toUtf8();
        const QByteArray binary("GRIDXIF\1\1\0\0\0\1\0\3\xd2\4\0\0\0", 19);
        {
            TClipboardOpener opener;
            clipboard.SetData(CF_TEXT, text + '\0');
            clipboard.SetData(csv, "\"1\";\"M\"\0");
            clipboard.SetData(rtf, "{\\rtf1 x}\0");
            clipboard.SetData(gridxif, binary);
        }
        const QStringList targets = Targets();
        for (const char* mime : {"text/plain", "text/csv", "text/rtf", "application/x-gridxif"})
            QVERIFY2(targets.contains(mime), qPrintable(targets.join(' ')));
        QCOMPARE(RunXclip({"-o", "-t", "text/plain"}), text);
        QCOMPARE(RunXclip({"-o", "-t", "UTF8_STRING"}), text);
        QCOMPARE(RunXclip({"-o", "-t", "text/csv"}), QByteArray("\"1\";\"M\""));
        QCOMPARE(RunXclip({"-o", "-t", "text/rtf"}), QByteArray("{\\rtf1 x}"));
        QCOMPARE(RunXclip({"-o", "-t", "application/x-gridxif"}), binary);
    }

    void textFromAnotherProgramArrivesWithCrLf() {
        TClipboard& clipboard = TClipboard::Instance();
        clipboard.SetData(gridxif, "G");
        QTRY_VERIFY(clipboard.ContentIsOurs());
        // xclip stays in the background as the owner until someone else
        // takes the clipboard.
        RunXclip({"-i"}, "a\tb\nc\td\n");
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard.HasFormat(gridxif) && clipboard.HasFormat(CF_TEXT),
                                 5000);
        QVERIFY(!clipboard.ContentIsOurs());
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray("a\tb\r\nc\td\r\n"));
        // Taking the clipboard back ends the xclip that held it; on a loaded
        // machine (the sanitizer run) one xclip alone can take seconds.
        clipboard.SetAsText("done");
        QTRY_COMPARE_WITH_TIMEOUT(RunXclip({"-o"}), QByteArray("done"), 30000);
    }

    void copyFromAGridReachesOtherPrograms_data() {
        QTest::addColumn<qint64>("spillThreshold");
        QTest::newRow("in memory") << TClipboardBlock::SpillThreshold();
        QTest::newRow("in files") << qint64(0);
    }
    void copyFromAGridReachesOtherPrograms() {
        QFETCH(qint64, spillThreshold);
        const qint64 defaultThreshold = TClipboardBlock::SpillThreshold();
        TClipboardBlock::SetSpillThreshold(spillThreshold);
        TClipboardFixture f;
        f.grid->Selection().SelectAll();
        CopyGridSelection(f.grid.get(), false);
        const QStringList targets = Targets();
        for (const char* mime : {"text/plain", "text/csv", "text/rtf", "application/x-gridxif"})
            QVERIFY2(targets.contains(mime), qPrintable(targets.join(' ')));
        const QByteArray text = RunXclip({"-o", "-t", "text/plain"});
        QCOMPARE(text, Exported<TDBGridXExportAsText>(f.grid.get()));
        QVERIFY(text.startsWith("PartNo\tDescription\tPrice\tQty\r\n1\tBolt\t2.5\t10\r\n"));
        QVERIFY(!text.endsWith('\0'));
        QCOMPARE(RunXclip({"-o", "-t", "text/csv"}), Exported<TDBGridXExportAsCSV>(f.grid.get()));
        QCOMPARE(RunXclip({"-o", "-t", "text/rtf"}), Exported<TDBGridXExportAsRTF>(f.grid.get()));
        QCOMPARE(RunXclip({"-o", "-t", "application/x-gridxif"}),
                 Exported<TDBGridXExportAsGRIDXIF>(f.grid.get()));
        TClipboardBlock::SetSpillThreshold(defaultThreshold);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), spillThreshold == 0 ? 4 : 0);
    }

    void filesGoWhenAnotherProgramTakesTheClipboard() {
        const qint64 defaultThreshold = TClipboardBlock::SpillThreshold();
        TClipboardBlock::SetSpillThreshold(0);
        TClipboardFixture f;
        f.grid->Selection().SelectAll();
        CopyGridSelection(f.grid.get(), false);
        TClipboardBlock::SetSpillThreshold(defaultThreshold);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 4);
        RunXclip({"-i"}, "taken");
        QTRY_VERIFY_WITH_TIMEOUT(!TClipboard::Instance().ContentIsOurs(), 5000);
        QTRY_COMPARE(TClipboardBlock::SpilledBlocks(), 0);
    }

    // Blocks larger than one property go to other programs in pieces, from
    // memory or from their files, all formats together, several readers at
    // once; what we read ourselves comes straight from the blocks.
    void largeBlocksReachOtherProgramsInPieces_data() {
        QTest::addColumn<qint64>("spillThreshold");
        QTest::newRow("in memory") << TClipboardBlock::SpillThreshold();
        QTest::newRow("in files") << qint64(0);
    }
    void largeBlocksReachOtherProgramsInPieces() {
        QFETCH(qint64, spillThreshold);
        const qint64 defaultThreshold = TClipboardBlock::SpillThreshold();
        TClipboardBlock::SetSpillThreshold(spillThreshold);
        const qint64 piece = TX11SelectionOwner::PieceSize();
        const QByteArray text = TextPattern(3 * piece + 17, 't');
        const QByteArray csvText = TextPattern(piece + 1, 'c');
        const QByteArray rtfText = TextPattern(2 * piece, 'r');
        const QByteArray binary = Pattern(piece / 2, 'g');  // one piece, in the same content
        TClipboard& clipboard = TClipboard::Instance();
        const int descriptors = OpenDescriptors();
        {
            TClipboardOpener opener;
            clipboard.SetData(CF_TEXT, text + '\0');
            clipboard.SetData(csv, csvText + '\0');
            clipboard.SetData(rtf, rtfText + '\0');
            clipboard.SetData(gridxif, binary);
        }
        TClipboardBlock::SetSpillThreshold(defaultThreshold);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), spillThreshold == 0 ? 4 : 0);
        QVERIFY(clipboard.ContentIsOurs());
        const QStringList targets = Targets();
        for (const char* mime :
             {"text/plain", "UTF8_STRING", "text/csv", "text/rtf", "application/x-gridxif"})
            QVERIFY2(targets.contains(mime), qPrintable(targets.join(' ')));
        // Two readers of large blocks at the same time.
        auto rtfReader = StartXclipOutput("text/rtf");
        auto textReader = StartXclipOutput("UTF8_STRING");
        QVERIFY(Finish(*rtfReader) == rtfText);
        QVERIFY(Finish(*textReader) == text);
        QVERIFY(RunXclip({"-o", "-t", "text/plain"}) == text);
        QVERIFY(RunXclip({"-o", "-t", "text/csv"}) == csvText);
        QVERIFY(RunXclip({"-o", "-t", "application/x-gridxif"}) == binary);
        QVERIFY(clipboard.HasFormat(gridxif));
        QVERIFY(clipboard.GetData(gridxif).value() == binary);
        QVERIFY(clipboard.GetData(CF_TEXT).value() == text);
        QVERIFY(clipboard.GetData(csv).value() == csvText);

        // Another program takes the clipboard: our blocks, their files and
        // the server's connection go.
        RunXclip({"-i"}, "taken");
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard.ContentIsOurs(), 5000);
        QTRY_COMPARE(TClipboardBlock::SpilledBlocks(), 0);
        QTRY_COMPARE(OpenDescriptors(), descriptors);
        QTRY_VERIFY(clipboard.HasFormat(CF_TEXT) && !clipboard.HasFormat(gridxif));
        QCOMPARE(clipboard.AsText(), QString("taken"));
    }

    // A small content after a large one goes back to Qt's clipboard, and a
    // large one after it takes the clipboard from Qt again.
    void smallAndLargeContentsTakeTurns() {
        TClipboard& clipboard = TClipboard::Instance();
        const QByteArray large = TextPattern(TX11SelectionOwner::PieceSize() + 1, 'l');
        clipboard.SetData(gridxif, large);
        QVERIFY(RunXclip({"-o", "-t", "application/x-gridxif"}) == large);
        clipboard.SetAsText("small");
        QCOMPARE(RunXclip({"-o", "-t", "text/plain"}), QByteArray("small"));
        QVERIFY(!Targets().contains("application/x-gridxif"));
        clipboard.SetData(gridxif, large);
        QVERIFY(RunXclip({"-o", "-t", "application/x-gridxif"}) == large);
        QVERIFY(!Targets().contains("text/plain"));
        clipboard.SetAsText("done");
        QCOMPARE(RunXclip({"-o"}), QByteArray("done"));
    }

    void textWithLfFromAnotherProgramPastesAsRecords() {
        TClipboardFixture f;
        RunXclip({"-i"}, "Pin\t7.5\nClip\t0.25\n");
        // Whoever held the clipboard before, wait for this text to be there.
        QTRY_VERIFY_WITH_TIMEOUT(!TClipboard::Instance().HasFormat(GRIDXIFClipboardFormat) &&
                                     TClipboard::Instance().AsText().startsWith("Pin"),
                                 5000);
        f.grid->SetSelectedIndex(1);
        f.DataSet()->First();
        QVERIFY(f.grid->CanPaste());
        PasteIntoGrid(f.grid.get(), false);
        f.DataSet()->CheckBrowseMode();
        QCOMPARE(f.Values("Description"), QStringList({"Pin", "Clip", "Washer", "Screw"}));
        QCOMPARE(f.Values("Price"), QStringList({"7.5", "0.25", "0.5", "3"}));
        TClipboard::Instance().SetAsText("done");
    }
};

QTEST_MAIN(TstClipboardX11)
#include "test_clipboard_x11.moc"
