// The clipboard seen by other programs on a real X server (run by
// run_under_xvfb.sh): what we copy reaches xclip with every MIME type and
// the right bytes, also from blocks kept in files, and text xclip puts there
// reaches us with CR LF, read by ourselves piece by piece.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#ifdef VELMAR_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "ClipboardFixture.h"
#include "exchange/DBGridXClipboard.h"
#include "exchange/DBGridXExportAsGRIDXIF.h"
#include "exchange/DBGridXExportAsRTF.h"
#include "exchange/DBGridXExportAsText.h"
#include "exchange/ImportProgress.h"
#include "platform/clipboard/TClipboard.h"
#include "platform/clipboard/TX11SelectionOwner.h"
#include "platform/clipboard/TX11SelectionReader.h"
#include "tests/ExportedBytes.h"
#include "tests/ScriptedTextSource.h"
#include "tests/ThreadRefusal.h"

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

// Text with characters of one to four bytes, tabs, lone LFs and CR LFs
// everywhere, so that every piece edge falls near one of them.
QByteArray Utf8Pattern(qint64 size) {
    static const char* const tokens[] = {
        "a",  "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\n", "\r\n",     "\t",           "\xe6\x97\xa5\xe6\x9c\xac",
        "Zz"};
    const QByteArray choice = Pattern(size, 'u');
    QByteArray text;
    text.reserve(size + 8);
    for (qint64 i = 0; text.size() < size; ++i)
        text += tokens[static_cast<quint8>(choice[i]) % std::size(tokens)];
    return text;
}

// Every byte but 0, as Latin-1 text has them.
QByteArray Latin1Pattern(qint64 size) {
    QByteArray bytes = Pattern(size, 'l');
    for (char& c : bytes)
        if (c == 0)
            c = '\n';
    return bytes;
}

// Makes the clipboard ours, so that the next owner is whoever takes it
// next. A large block goes through our own server, whose ownership carries
// the server's time; Qt's carries the time of the last event it saw, which
// can be older than another program's, and then fails.
bool TakeClipboardBack() {
    TClipboard& clipboard = TClipboard::Instance();
    // A failed ownership leaves Qt offering its own content, and nothing
    // would tell it otherwise: it lets it go first.
    QGuiApplication::clipboard()->clear();
    clipboard.SetData(GRIDXIFClipboardFormat,
                      TextPattern(TX11SelectionOwner::PieceSize() + 1, 'm'));
    QDeadlineTimer deadline(5000);
    while (!clipboard.ContentIsOurs() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return clipboard.ContentIsOurs();
}

// Puts bytes on the clipboard as xclip under a target; with quiet, xclip
// stays in the foreground (the returned process) serving them.
std::unique_ptr<QProcess> XclipOwns(QTemporaryFile& file, const QByteArray& bytes,
                                    const QString& target, bool quiet) {
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || !TakeClipboardBack())
        return nullptr;
    auto xclip = std::make_unique<QProcess>();
    QStringList args = {"-selection", "clipboard", "-t", target, "-i", file.fileName()};
    if (quiet)
        args.insert(2, "-quiet");
    xclip->start("xclip", args);
    if (!xclip->waitForStarted(5000))
        return nullptr;
    if (!quiet)
        Finish(*xclip);
    return xclip;
}

bool OtherProgramsTextIsThere() {
    TClipboard& clipboard = TClipboard::Instance();
    return !clipboard.ContentIsOurs() && clipboard.HasFormat(CF_TEXT) &&
           !clipboard.HasFormat(GRIDXIFClipboardFormat);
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

#ifdef VELMAR_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Another client owning the clipboard that offers a target (UTF8_STRING),
// announces a size of its choosing and sends the pieces it is given, in the
// format (32: numbers, not text) and type it is given; or, not answering,
// lists the target and never answers a request for it.
class TIncrOwner {
  public:
    TIncrOwner(uint32_t announced, std::vector<QByteArray> pieces, uint8_t format = 8,
               bool answering = true, const char* target = "UTF8_STRING",
               const char* type = "UTF8_STRING")
        : announced_(announced),
          pieces_(std::move(pieces)),
          format_(format),
          answering_(answering),
          targetName_(target),
          typeName_(type) {}
    ~TIncrOwner() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (c_)
            xcb_disconnect(c_);
    }
    bool Start() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = Atom(c_, "CLIPBOARD");
        targets_ = Atom(c_, "TARGETS");
        target_ = Atom(c_, targetName_);
        type_ = Atom(c_, typeName_);
        incr_ = Atom(c_, "INCR");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

  private:
    void Serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->state == XCB_PROPERTY_DELETE && notify->window == requestor_ &&
                    notify->atom == property_ && next_ < pieces_.size()) {
                    const QByteArray& piece = pieces_[next_++];
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor_, property_, type_,
                                        format_, static_cast<uint32_t>(piece.size() * 8 / format_),
                                        piece.constData());
                    xcb_flush(c_);
                }
            }
            free(event);
        }
    }
    void Answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        if (request.target == targets_) {
            const xcb_atom_t list[2] = {targets_, target_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, 2, list);
        } else if (request.target == target_) {
            if (!answering_)
                return;
            requestor_ = request.requestor;
            property_ = request.property;
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c_, requestor_, XCB_CW_EVENT_MASK, &mask);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor_, property_, incr_, 32, 1,
                                &announced_);
        } else {
            notify.property = XCB_ATOM_NONE;
        }
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    const uint32_t announced_;
    const std::vector<QByteArray> pieces_;
    const uint8_t format_;
    const bool answering_;
    const char* const targetName_;
    const char* const typeName_;
    std::size_t next_ = 0;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_window_t requestor_ = XCB_WINDOW_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE, target_ = XCB_ATOM_NONE,
               type_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE, property_ = XCB_ATOM_NONE;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace
#endif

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
        // Taking the clipboard back ends the xclip that held it. Qt takes it
        // with the time of the last event it saw, which is xclip's only once
        // Qt has seen that it lost the clipboard; before that the server
        // ignores the request (a loaded machine, the sanitizer run), so ask
        // again while events come in.
        QTRY_VERIFY_WITH_TIMEOUT((clipboard.SetAsText("done"), RunXclip({"-o"}) == "done"), 30000);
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

    // Another program's text is read by ourselves as it arrives, in the
    // targets Qt would ask: whole or in pieces, UTF-8 or Latin-1.
    void otherProgramsTextArrivesAsItComes_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("size");
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
            for (const qint64 size : {qint64(5000), 3 * TX11SelectionOwner::PieceSize() + 5})
                QTest::addRow("%s, %lld bytes", target, static_cast<long long>(size))
                    << QString(target) << size;
    }
    void otherProgramsTextArrivesAsItComes() {
        QFETCH(QString, target);
        QFETCH(qint64, size);
        const bool latin1 = target == "STRING";
        const QByteArray bytes = latin1 ? Latin1Pattern(size) : Utf8Pattern(size);
        const QByteArray expected = WithCrLfLineEnds(
            (latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes)).toUtf8());
        QTemporaryFile file;
        QVERIFY(XclipOwns(file, bytes, target, false));
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        TClipboard& clipboard = TClipboard::Instance();
        {
            const std::unique_ptr<TClipboardTextStream> stream = clipboard.TextStream();
            QVERIFY(stream);
            QVERIFY(stream->isSequential());  // ours, not Qt's whole copy
            QByteArray read;
            QVERIFY2(ReadArriving(*stream, read, 64 * 1024), qPrintable(stream->errorString()));
            QVERIFY(read == expected);
            // xclip announces no size for a transfer in pieces.
            QCOMPARE(stream->SourceSize(),
                     size < TX11SelectionOwner::PieceSize() ? bytes.size() : 0);
        }
        QVERIFY(clipboard.GetData(CF_TEXT).value() == expected);
        clipboard.SetAsText("done");
    }

    // No thread to be had: another program's text comes through Qt, whole,
    // and a large copy is served by Qt.
    void threadsRefusedLeaveTheClipboardToQt() {
        const QByteArray bytes = TextPattern(3 * TX11SelectionOwner::PieceSize() + 5, 't');
        QTemporaryFile file;
        QVERIFY(XclipOwns(file, bytes, "UTF8_STRING", false));
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        TClipboard& clipboard = TClipboard::Instance();
        {
            const TThreadRefusal refusal;
            const std::unique_ptr<TClipboardTextStream> stream = clipboard.TextStream();
            QVERIFY(stream && !stream->isSequential());
            QVERIFY(stream->readAll() == bytes);
            QVERIFY(refusal.Refused() > 0);
        }
        // Qt takes the clipboard with the time of the last event it saw: ask
        // again until that is later than xclip's (as when taking it back).
        QTRY_VERIFY_WITH_TIMEOUT((clipboard.SetAsText("small"), RunXclip({"-o"}) == "small"),
                                 30000);
        const QByteArray large = TextPattern(2 * TX11SelectionOwner::PieceSize(), 'q');
        {
            const TThreadRefusal refusal;
            clipboard.SetData(gridxif, large);
            QVERIFY(refusal.Refused() > 0);
        }
        QVERIFY(RunXclip({"-o", "-t", "application/x-gridxif"}) == large);
        clipboard.SetAsText("done");
    }

    // Text Qt's clipboard holds for this process is Qt's to give: asking
    // it over X ourselves would wait for the thread that is waiting.
    void textQtHoldsInThisProcessIsQtsToGive() {
        QTRY_VERIFY_WITH_TIMEOUT((QGuiApplication::clipboard()->setText("Qt's own\ntext"),
                                  RunXclip({"-o"}) == "Qt's own\ntext"),
                                 10000);
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<TClipboardTextStream> stream = TClipboard::Instance().TextStream();
        QVERIFY(stream && !stream->isSequential());
        QCOMPARE(stream->readAll(), QByteArray("Qt's own\r\ntext"));
        QVERIFY(timer.elapsed() < TX11SelectionReader::StallTimeout() / 2);
    }

    // Pieces of a known size, from our own server running as another
    // client: edges inside a four- and a three-byte character and between
    // CR and LF.
    void pieceEdgesInsideCharactersAndLineEnds() {
        const qint64 piece = TX11SelectionOwner::PieceSize();
        QByteArray bytes = TextPattern(4 * piece, 'e');
        bytes.replace(piece - 2, 4, "\xf0\x9f\x98\x80");
        bytes.replace(2 * piece - 1, 2, "\r\n");
        bytes.replace(3 * piece - 1, 3, "\xe2\x82\xac");
        bytes[3 * piece + 7] = '\n';
        QVERIFY(TakeClipboardBack());
        const auto block = std::make_shared<TClipboardBlock>(bytes);
        const auto owner = TX11SelectionOwner::Start({{"text/plain", block->Reader()}}, {});
        QVERIFY(owner);
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        const std::unique_ptr<TClipboardTextStream> stream = TClipboard::Instance().TextStream();
        QVERIFY(stream && stream->isSequential());
        QByteArray read;
        QVERIFY2(ReadArriving(*stream, read, 4096), qPrintable(stream->errorString()));
        QVERIFY(read == WithCrLfLineEnds(bytes));
        TClipboard::Instance().SetAsText("done");
    }

    // The owner goes away or stops in the middle of a transfer in pieces:
    // the read fails with the reason, after the text that had come.
    void ownerGoneOrStalledMidTransferFailsTheRead_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("killed") << int(SIGKILL)
                                << "The program that held the clipboard closed before all of "
                                   "its text arrived";
        QTest::newRow("stopped") << int(SIGSTOP)
                                 << "The program that holds the clipboard stopped sending its "
                                    "text: nothing came for 1 second";
    }
    void ownerGoneOrStalledMidTransferFailsTheRead() {
        QFETCH(int, signal);
        QFETCH(QString, reason);
        const QByteArray bytes = Utf8Pattern(12 * TX11SelectionOwner::PieceSize());
        const QByteArray expected = WithCrLfLineEnds(bytes);
        QTemporaryFile file;
        const std::unique_ptr<QProcess> xclip = XclipOwns(file, bytes, "UTF8_STRING", true);
        QVERIFY(xclip);
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        const int defaultTimeout = TX11SelectionReader::StallTimeout();
        TX11SelectionReader::SetStallTimeout(500);
        const std::unique_ptr<TClipboardTextStream> stream = TClipboard::Instance().TextStream();
        QVERIFY(stream && stream->isSequential());
        QByteArray read;
        while (read.isEmpty()) {
            read += stream->read(1000);
            stream->waitForReadyRead(10);
        }
        ::kill(static_cast<pid_t>(xclip->processId()), signal);
        const bool complete = ReadArriving(*stream, read, 64 * 1024);
        TX11SelectionReader::SetStallTimeout(defaultTimeout);
        xclip->kill();
        xclip->waitForFinished();
        QVERIFY(!complete);
        QCOMPARE(stream->errorString(), reason);
        QVERIFY(read.size() < expected.size());
        QVERIFY(expected.startsWith(read));
        // Gone for good: the stream stays failed.
        QCOMPARE(stream->read(10), QByteArray());
        QVERIFY(!stream->atEnd());
    }

#ifdef VELMAR_HAVE_XCB
    // A reader that starts a transfer in pieces and never asks for a piece:
    // once the transfer is dropped, our server no longer watches its window.
    void staleTransferLetsTheReadersWindowGo() {
        const int defaultStale = TX11SelectionOwner::StaleTransferTimeout();
        TX11SelectionOwner::SetStaleTransferTimeout(300);
        QVERIFY(TakeClipboardBack());  // a block in pieces, served by our server
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(c));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        // No events of our own: whatever the window reports goes to others.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_convert_selection(c, window, Atom(c, "CLIPBOARD"), Atom(c, "application/x-gridxif"),
                              Atom(c, "STALE"), XCB_CURRENT_TIME);
        xcb_flush(c);
        bool answered = false;
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            answered = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            free(event);
            if (answered)
                break;
        }
        QVERIFY(answered);
        auto othersWatch = [c, window] {
            xcb_get_window_attributes_reply_t* reply =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
            const bool watched = reply && (reply->all_event_masks & XCB_EVENT_MASK_PROPERTY_CHANGE);
            free(reply);
            return watched;
        };
        QVERIFY(othersWatch());  // the transfer runs
        QTRY_VERIFY_WITH_TIMEOUT(!othersWatch(), 5000);
        TX11SelectionOwner::SetStaleTransferTimeout(defaultStale);
        xcb_disconnect(c);
    }

    // A piece that is not text fails the read with the reason.
    void pieceThatIsNoTextFailsTheRead() {
        QVERIFY(TakeClipboardBack());
        const uint32_t numbers[2] = {1, 2};
        TIncrOwner owner(1000, {QByteArray(reinterpret_cast<const char*>(numbers), 8)}, 32);
        QVERIFY(owner.Start());
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        const std::unique_ptr<TClipboardTextStream> stream = TClipboard::Instance().TextStream();
        QVERIFY(stream && stream->isSequential());
        QByteArray read;
        QVERIFY(!ReadArriving(*stream, read));
        QCOMPARE(stream->SourceSize(), 1000);
        QCOMPARE(stream->errorString(),
                 QString("The program that holds the clipboard sent a piece of its text that "
                         "is not text"));
        QVERIFY(read.isEmpty());
        QVERIFY_THROWS_EXCEPTION(EClipboardError, TClipboard::Instance().GetData(CF_TEXT));
    }

    // The size an owner announces is its word only: a few bytes announced
    // as 4 GB are read without memory set aside for 4 GB.
    void announcedSizeIsNotTakenOnTrust() {
        QVERIFY(TakeClipboardBack());
        TIncrOwner owner(UINT32_MAX, {"Pin\t7.5\n", QByteArray()});
        QVERIFY(owner.Start());
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        const std::optional<QByteArray> text = TClipboard::Instance().GetData(CF_TEXT);
        QVERIFY(text);
        QCOMPARE(*text, QByteArray("Pin\t7.5\r\n"));
        QVERIFY2(text->capacity() < 256 * 1024 * 1024,
                 qPrintable(QString::number(text->capacity())));
    }

    // TEXT answered as COMPOUND_TEXT, in pieces cut inside its escape
    // sequences, reads as the characters it holds; a character set that is
    // not read fails the read with the reason.
    void compoundTextFromAnotherProgram() {
        QVERIFY(TakeClipboardBack());
        {
            TIncrOwner owner(0, {"caf\xe9 \x1b%G\xe2\x82", "\xac\x1b%@ \x1b-", "A\xfc\n", {}}, 8,
                             true, "TEXT", "COMPOUND_TEXT");
            QVERIFY(owner.Start());
            QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
            const std::optional<QByteArray> text = TClipboard::Instance().GetData(CF_TEXT);
            QVERIFY(text);
            QCOMPARE(QString::fromUtf8(*text), QString::fromUtf8("caf\u00e9 \u20ac \u00fc\r\n"));
        }
        QVERIFY(TakeClipboardBack());
        TIncrOwner owner(0, {"ok \x1b-B\xe9", {}}, 8, true, "TEXT", "COMPOUND_TEXT");
        QVERIFY(owner.Start());
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        QString reason;
        try {
            TClipboard::Instance().GetData(CF_TEXT);
        } catch (const EClipboardError& e) {
            reason = e.Message();
        }
        QCOMPARE(reason, QString("The program that holds the clipboard sent its text in a form "
                                 "that cannot be read"));
    }

    // An owner that lists text and never gives it: the paste waits with its
    // progress box up, whose Cancel ends it; left alone, it fails once the
    // owner has been silent for the stall time, with the reason.
    void ownerThatNeverAnswersKeepsThePasteCancellable() {
        const int defaultTimeout = TX11SelectionReader::StallTimeout();
        TClipboardFixture f;
        const QStringList before = f.Values("Description");
        QVERIFY(TakeClipboardBack());
        TIncrOwner owner(0, {}, 8, false);
        QVERIFY(owner.Start());
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        f.grid->SetSelectedIndex(1);
        SetImportProgressDelay(0);
        // Long enough that only a Cancel ends the wait.
        TX11SelectionReader::SetStallTimeout(60000);
        int looks = 0;
        SetImportProgressHook([&](qint64 done, qint64) {
            ++looks;
            return done != 0;
        });
        QVERIFY_THROWS_EXCEPTION(EAbort, PasteIntoGrid(f.grid.get(), false));
        QVERIFY(looks > 0);
        SetImportProgressHook({});
        TX11SelectionReader::SetStallTimeout(500);
        QString message;
        try {
            PasteIntoGrid(f.grid.get(), false);
        } catch (const Exception& e) {
            message = e.Message();
        }
        SetImportProgressDelay(1000);
        TX11SelectionReader::SetStallTimeout(defaultTimeout);
        QCOMPARE(message, QString("Stream read error. The program that holds the clipboard did "
                                  "not answer within 1 second"));
        f.DataSet()->CheckBrowseMode();
        QCOMPARE(f.Values("Description"), before);
    }

    // The size an owner announces reaches the progress box once it has
    // answered, after the paste began.
    void announcedSizeReachesTheProgress() {
        TClipboardFixture f;
        QVERIFY(TakeClipboardBack());
        TIncrOwner owner(17, {"Pin\t7.5\nClip\t0.25", QByteArray()});
        QVERIFY(owner.Start());
        QTRY_VERIFY_WITH_TIMEOUT(OtherProgramsTextIsThere(), 5000);
        f.grid->SetSelectedIndex(1);
        f.DataSet()->First();
        SetImportProgressDelay(0);
        qint64 lastTotal = 0;
        SetImportProgressHook([&](qint64, qint64 total) {
            lastTotal = total;
            return true;
        });
        PasteIntoGrid(f.grid.get(), false);
        SetImportProgressHook({});
        SetImportProgressDelay(1000);
        f.DataSet()->CheckBrowseMode();
        QCOMPARE(f.Values("Description"), QStringList({"Pin", "Clip", "Washer", "Screw"}));
        QCOMPARE(lastTotal, 17);
    }
#endif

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
