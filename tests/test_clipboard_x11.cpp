// The clipboard seen by other programs on a real X server (run by
// run_under_xvfb.sh): what we copy reaches xclip with every MIME type and
// the right bytes, also from blocks kept in files, and text xclip puts there
// reaches us with CR LF.
#include <QApplication>
#include <QProcess>
#include <QtTest>

#include "ClipboardFixture.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "platform/clipboard/TClipboard.h"
#include "tests/ExportedBytes.h"

namespace {

// Runs xclip while our event loop keeps serving the selection: a blocking
// wait would leave xclip waiting for us.
QByteArray RunXclip(const QStringList& args, const QByteArray& input = {}) {
    QProcess xclip;
    xclip.start("xclip", QStringList({"-selection", "clipboard"}) + args);
    if (!xclip.waitForStarted(5000))
        return "<xclip did not start>";
    if (!input.isEmpty())
        xclip.write(input);
    xclip.closeWriteChannel();
    QDeadlineTimer deadline(10000);
    while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return "<xclip timed out>";
    }
    return xclip.readAllStandardOutput();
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
