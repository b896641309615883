// The clipboard layer inside one process: nesting, emptying once per
// opening, the MIME mapping, terminators, foreign line ends, the cached
// format query, and blocks that move to temporary files.
#include <unistd.h>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/clipboard/TClipboard.h"
#include "platform/clipboard/TClipboardBlock.h"
#include "platform/clipboard/TClipboardTextStream.h"
#include "platform/clipboard/TCompoundTextDecoder.h"
#include "tests/ScriptedTextSource.h"

// Runs before any application object exists.
class TstClipboardWithoutApplication : public QObject {
    Q_OBJECT
  private slots:
    // With no QGuiApplication there is no platform clipboard to reach, so the singleton itself can
    // be had but opening it must throw. The case also pins that a failed opening leaves no trace
    // in the open state.
    void openFailsWithoutApplication() {
        TClipboard& clipboard = TClipboard::Instance();
        try {
            clipboard.Open();
            QFAIL("opened a clipboard that does not exist");
        } catch (const EClipboardError& e) {
            QCOMPARE(e.Message(), QString("Cannot open clipboard"));
        }
        QVERIFY(!clipboard.IsOpen());
        QVERIFY(!clipboard.HasFormat(CF_TEXT));
        // SetData on a closed clipboard opens it by itself for the one call, so it meets the same
        // failure as Open. The check after it makes sure that this inner opening is not left
        // counted either.
        QVERIFY_THROWS_EXCEPTION(EClipboardError, clipboard.SetData(CF_TEXT, "x"));
        QVERIFY(!clipboard.IsOpen());
    }
};

// Each case compares two views of the clipboard: what TClipboard answers and what Qt's own
// clipboard holds. The members register formats and read settings while the object is constructed,
// so it has to be created after the application object and before a case changes a setting.
class TstClipboard : public QObject {
    Q_OBJECT
    // The formats as their owner, the exchange code, registers them.
    TClipboardFormat gridxif = RegisterClipboardFormat("GRIDXIF", "application/x-gridxif");
    // ctZero marks a format whose data ends at its first 0 byte, so that byte and what follows are
    // cut off. GRIDXIF is registered without it because its data may contain 0 bytes that have to
    // survive.
    TClipboardFormat csv = RegisterClipboardFormat("Csv", "text/csv", ctZero);
    TClipboardFormat rtf = RegisterClipboardFormat("Rich Text Format", "text/rtf", ctZero);

    // Reads past TClipboard, straight from Qt, to show what another program would get. The object
    // belongs to the clipboard and is replaced with the content, so it is fetched anew for each
    // check instead of being kept.
    static const QMimeData* Platform() { return QGuiApplication::clipboard()->mimeData(); }
    // These three settings are static and shared by the whole process. They are read here, at
    // construction, so that cleanup() can put back the values that held before the first case.
    const qint64 DefaultSpillThreshold = TClipboardBlock::SpillThreshold();
    const qsizetype DefaultPieceChars = TClipboardTextStream::PieceChars();
    const qint64 DefaultMemoryBudget = TClipboardBlock::MemoryBudget();

    // Writes "pos:bytes" pieces into a block; '.' stands for a 0 byte.
    static void WritePieces(TClipboardBlock& block, const QStringList& pieces) {
        // Each piece is split at its first colon: "3:d.f." seeks to 3 and writes the four bytes d,
        // 0, f, 0. A position beyond the present end leaves a gap, which the block has to fill. A
        // failing check returns from this helper and not from its caller, though the case is still
        // recorded as failed.
        for (const QString& piece : pieces) {
            const qsizetype colon = piece.indexOf(':');
            QByteArray bytes = piece.mid(colon + 1).toLatin1();
            bytes.replace('.', '\0');
            QVERIFY(block.seek(piece.left(colon).toLongLong()));
            QCOMPARE(block.write(bytes), bytes.size());
        }
    }

  private slots:
    // Qt Test runs this before each case and again before each data row. Setting the text through
    // Qt also releases blocks that an earlier case left on the clipboard, which the cases that
    // count spilled blocks depend on.
    void init() {
        // Start every case from content that is not ours.
        QGuiApplication::clipboard()->setText("before");
    }

    void registrationByName() {
        // Names are matched without regard to case, so both spellings must give the number that
        // the member initialisers received.
        QCOMPARE(RegisterClipboardFormat("gridxif"), gridxif);
        QCOMPARE(RegisterClipboardFormat("CSV"), csv);
        QVERIFY(gridxif != csv && csv != rtf && gridxif != rtf);
        QVERIFY(gridxif != CF_TEXT && gridxif != CF_UNICODETEXT);
        const TClipboardFormat other = RegisterClipboardFormat("My Format 2");
        QCOMPARE(RegisterClipboardFormat("My Format 2"), other);

        // Both text formats share one MIME type, so on the platform they can occupy only one
        // entry. unicodeTextIsTheSameText() shows which of the two is used.
        QCOMPARE(ClipboardFormatMimeType(CF_TEXT), QString("text/plain"));
        QCOMPARE(ClipboardFormatMimeType(CF_UNICODETEXT), QString("text/plain"));
        QCOMPARE(ClipboardFormatMimeType(csv), QString("text/csv"));
        QCOMPARE(ClipboardFormatMimeType(rtf), QString("text/rtf"));
        QCOMPARE(ClipboardFormatMimeType(gridxif), QString("application/x-gridxif"));
        // With no MIME type given, one is built from the name: lower case, with each space turned
        // into a hyphen, behind a fixed prefix. It holds until a registration names a type.
        QCOMPARE(ClipboardFormatMimeType(other), QString("application/x-clipboard-my-format-2"));
        // A number that no registration here returned gives an empty type rather than an error.
        QVERIFY(ClipboardFormatMimeType(0xFFFF).isEmpty());
        // The clipboard knows no format of its own: its owner names the MIME
        // type, once; later names change nothing.
        QCOMPARE(RegisterClipboardFormat("my format 2", "application/x-mine"), other);
        QCOMPARE(ClipboardFormatMimeType(other), QString("application/x-mine"));
        // The format already has a named type from the registration above, so this second name has
        // no effect and the number stays the same.
        QCOMPARE(RegisterClipboardFormat("My Format 2", "text/other", ctZero), other);
        QCOMPARE(ClipboardFormatMimeType(other), QString("application/x-mine"));
        QCOMPARE(ClipboardFormatMimeType(RegisterClipboardFormat("Csv")), QString("text/csv"));
    }

    // Open and Close count their depth. Blocks collect while the depth is above zero, and the
    // Close that brings it back to zero passes them to the platform together.
    void nestedOpeningHandsOverOnceAtTheOutermostClose() {
        TClipboard& clipboard = TClipboard::Instance();
        clipboard.Open();
        // The length is passed explicitly because a QByteArray made from a plain literal would
        // stop at the 0 byte. Here it is 4: a, tab, b and the terminator.
        clipboard.SetData(CF_TEXT, QByteArray("a\tb\0", 4));
        clipboard.Open();
        clipboard.SetData(csv, QByteArray("\"a\";\"b\"\0", 8));
        // This brings the depth from 2 to 1, so the clipboard is still open and nothing may be
        // handed over yet.
        clipboard.Close();
        // Nothing reaches the platform while the clipboard is open.
        QCOMPARE(Platform()->text(), QString("before"));
        // During an opening, HasFormat and GetData answer from the blocks collected so far, while
        // the platform still shows the older text. The text comes back without its terminator.
        QVERIFY(clipboard.HasFormat(csv));
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray("a\tb"));
        clipboard.SetData(gridxif, QByteArray("G\0\1", 3));
        clipboard.Close();
        QVERIFY(!clipboard.IsOpen());

        // All three together; the earlier content is gone, the second and
        // third hand-overs did not empty the first.
        QCOMPARE(Platform()->formats(),
                 QStringList({"text/plain", "text/csv", "application/x-gridxif"}));
        QCOMPARE(Platform()->data("text/plain"), QByteArray("a\tb"));
        QVERIFY(clipboard.ContentIsOurs());

        // A new opening empties again, once.
        {
            // The opener opens in its constructor and closes at the end of the scope. The first
            // SetData inside empties the old content and the second adds to the new one, so
            // exactly these two formats remain.
            TClipboardOpener opener;
            clipboard.SetData(rtf, "{\\rtf1}");
            clipboard.SetData(csv, "x");
        }
        QCOMPARE(Platform()->formats(), QStringList({"text/rtf", "text/csv"}));
        // An opening that hands nothing over leaves the content alone.
        { TClipboardOpener opener; }
        // Emptying is tied to the first SetData and not to Open, which is why the RTF from the
        // previous opening is still there.
        QVERIFY(clipboard.HasFormat(rtf));
        // Close without Open is harmless.
        clipboard.Close();
        QVERIFY(!clipboard.IsOpen());
    }

    // Qt Test also runs this after a case that failed or returned early, so a small threshold or
    // budget cannot leak into the next case. Cases may therefore change the settings without
    // restoring them.
    void cleanup() {
        TClipboardTextStream::SetPieceChars(DefaultPieceChars);
        TClipboardBlock::SetSpillThreshold(DefaultSpillThreshold);
        TClipboardBlock::SetMemoryBudget(DefaultMemoryBudget);
    }

    void textBlocksLoseTheirTerminatorBinaryBlocksStayExact_data() {
        QTest::addColumn<qint64>("spillThreshold");
        QTest::newRow("in memory") << DefaultSpillThreshold;
        // All four blocks of the case are longer than two bytes, so each goes to a file. Cutting
        // at the terminator has to work there just as it does in memory.
        QTest::newRow("in files") << qint64(2);
    }
    void textBlocksLoseTheirTerminatorBinaryBlocksStayExact() {
        QFETCH(qint64, spillThreshold);
        TClipboardBlock::SetSpillThreshold(spillThreshold);
        TClipboard& clipboard = TClipboard::Instance();
        // Seven letters, a 1 and five 0 bytes make 13. If this format were cut like text,
        // everything from the ninth byte on would be lost.
        const QByteArray binary("GRIDXIF\1\0\0\0\0\0", 13);
        {
            TClipboardOpener opener;
            clipboard.SetData(CF_TEXT, QByteArray("r1\r\nr2\0", 7));
            clipboard.SetData(csv, QByteArray("\"v\"\0", 4));
            // What the platform may add after the terminator goes with it.
            clipboard.SetData(rtf, QByteArray("{\\rtf1 }\0junk", 13));
            clipboard.SetData(gridxif, binary);
        }
        QCOMPARE(Platform()->data("text/plain"), QByteArray("r1\r\nr2"));
        QCOMPARE(Platform()->data("text/csv"), QByteArray("\"v\""));
        QCOMPARE(Platform()->data("text/rtf"), QByteArray("{\\rtf1 }"));
        QCOMPARE(Platform()->data("application/x-gridxif"), binary);
        QCOMPARE(clipboard.GetData(gridxif).value(), binary);
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray("r1\r\nr2"));
        // An empty text block is present and empty.
        clipboard.SetData(CF_TEXT, QByteArray("\0", 1));
        // The SetData above is an opening of its own, so it replaced all four formats, which the
        // missing GRIDXIF below confirms. A block holding just a terminator counts as present with
        // empty data, which differs from a format that is absent.
        QVERIFY(clipboard.HasFormat(CF_TEXT));
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray());
        QVERIFY(!clipboard.GetData(gridxif).has_value());
    }

    void unicodeTextIsTheSameText() {
        TClipboard& clipboard = TClipboard::Instance();
        const QString text = QString::fromUtf8("Größe\t€ 5\r\n");
        // size() counts UTF-16 units of two bytes each, hence the doubling. The copy leaves out
        // the terminator, which is added below as two 0 bytes because one unit is that wide.
        QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        clipboard.SetData(CF_UNICODETEXT, utf16 + QByteArray(2, '\0'));
        QCOMPARE(Platform()->text(), text);
        // Unicode text alone also serves CF_TEXT, converted to UTF-8. Reading it back as
        // CF_UNICODETEXT gives the same UTF-16 bytes without the terminator.
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), text.toUtf8());
        QCOMPARE(clipboard.GetData(CF_UNICODETEXT).value(), utf16);
        // Given both, the ANSI text is what travels.
        {
            TClipboardOpener opener;
            clipboard.SetData(CF_TEXT, text.toUtf8() + '\0');
            clipboard.SetData(CF_UNICODETEXT, utf16 + QByteArray(2, '\0'));
            // While the clipboard is open, a request for Unicode text is answered with the same
            // UTF-16 bytes although CF_TEXT was set as well.
            QCOMPARE(clipboard.GetData(CF_UNICODETEXT).value(), utf16);
        }
        QCOMPARE(Platform()->formats(), QStringList({"text/plain"}));
        QCOMPARE(Platform()->text(), text);
    }

    void foreignTextGetsCrLfOwnTextPassesUnchanged() {
        TClipboard& clipboard = TClipboard::Instance();
        QGuiApplication::clipboard()->setText("a\tb\nc\td\r\ne\n");
        QVERIFY(!clipboard.ContentIsOurs());
        // The two lone LFs gain a CR, while the CR LF after "d" stays as it is instead of becoming
        // CR CR LF. AsText applies the same conversion.
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray("a\tb\r\nc\td\r\ne\r\n"));
        QCOMPARE(clipboard.AsText(), QString("a\tb\r\nc\td\r\ne\r\n"));

        clipboard.SetAsText("memo\nline");
        QVERIFY(clipboard.ContentIsOurs());
        // Text this process put on the clipboard is returned byte for byte, so its lone LF stays.
        // ContentIsOurs tells the two situations apart.
        QCOMPARE(clipboard.GetData(CF_TEXT).value(), QByteArray("memo\nline"));
        QCOMPARE(Platform()->formats(), QStringList({"text/plain"}));
    }

    void lineEndConversion_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("none") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("lf") << QByteArray("a\nb") << QByteArray("a\r\nb");
        // The LF is the first byte, so there is no earlier byte to inspect and it has to count as
        // a lone one.
        QTest::newRow("leading lf") << QByteArray("\nb") << QByteArray("\r\nb");
        QTest::newRow("crlf kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("mixed") << QByteArray("a\r\nb\nc\n\n") << QByteArray("a\r\nb\r\nc\r\n\r\n");
        QTest::newRow("lone cr kept") << QByteArray("a\rb") << QByteArray("a\rb");
        // The first LF already has its CR. The second follows an LF and not a CR, so it gets one
        // of its own, which gives two complete line ends.
        QTest::newRow("cr then lf lf") << QByteArray("\r\n\n") << QByteArray("\r\n\r\n");
    }
    void lineEndConversion() {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(WithCrLfLineEnds(in), out);
    }

    // The paste reads the text as a stream of pieces: piece edges inside a
    // multi-byte character, a surrogate pair or between CR and LF, and a 0
    // byte, must give exactly the bytes GetData gives.
    void textStreamGivesWhatGetDataGives_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qsizetype>("pieceChars");
        // Three sources and five piece lengths give 15 rows. Length 1 puts an edge at every place
        // where one can fall, including the middle of a surrogate pair, and the default length
        // covers ordinary use.
        for (const char* source : {"another program", "ours in memory", "ours in a file"})
            for (const qsizetype chars :
                 {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), DefaultPieceChars})
                QTest::addRow("%s, pieces of %lld", source, static_cast<long long>(chars))
                    << QString(source) << chars;
    }
    void textStreamGivesWhatGetDataGives() {
        QFETCH(QString, source);
        QFETCH(qsizetype, pieceChars);
        TClipboardTextStream::SetPieceChars(pieceChars);
        TClipboard& clipboard = TClipboard::Instance();
        const QString text = QString::fromUtf8(
            "Süß\t€\r\n日本\n\n😀x\r\n\ra\tb\n"
            "\xf0\x9f\x98\x80\n");
        const QString withZero = text + QChar(0) + QStringLiteral("junk\n");
        if (source == "another program") {
            QGuiApplication::clipboard()->setText(withZero);
        } else {
            // A threshold of 0 sends even this short text to a file, while the default keeps it in
            // memory. The opener closes at the end of this branch, so the text has been handed
            // over before it is read below.
            TClipboardBlock::SetSpillThreshold(source == "ours in a file" ? 0
                                                                          : DefaultSpillThreshold);
            TClipboardOpener opener;
            clipboard.Clear();
            clipboard.SetData(CF_TEXT, withZero.toUtf8());
        }
        // The expected bytes come from GetData because they depend on the source: another
        // program's lone LFs become CR LF, our own stay. In both cases the text ends before the 0
        // byte, so "junk" must be missing.
        const QByteArray expected = clipboard.GetData(CF_TEXT).value();
        QVERIFY(!expected.contains('\0'));
        // Only this beginning can be spelled out for all sources, since its line end is already CR
        // LF. The line ends after it differ between foreign and own text.
        QVERIFY(expected.startsWith("Süß\t€\r\n"));
        const std::unique_ptr<TClipboardTextStream> stream = clipboard.TextStream();
        QVERIFY(stream);
        // Here the stream must give its full size before anything has been read, counted in
        // converted UTF-8 bytes and not in characters of the source.
        QCOMPARE(stream->size(), expected.size());
        // Read in small steps, as across the pieces, then hand some back.
        QByteArray read;
        while (!stream->atEnd()) {
            const QByteArray part = stream->read(4);
            // An empty read before the end would keep this loop running forever, so it fails the
            // case at once.
            QVERIFY(!part.isEmpty());
            read += part;
        }
        QCOMPARE(read, expected);
        // Going back must work after the end has been reached. Three bytes from the end lies
        // inside the last four-byte character, so the stream has to resume at a byte position and
        // not merely at the start of a character.
        QVERIFY(stream->seek(expected.size() - 3));
        QCOMPARE(stream->readAll(), expected.right(3));
    }

    // Another program's text as it arrives: any edge between two pieces
    // (inside a multi-byte character, between CR and LF, inside bytes that
    // are no UTF-8) gives what converting the whole text gives, and the text
    // ends at a 0 byte.
    void arrivingTextIsConvertedPieceByPiece_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("latin1");
        // After ordinary text come malformed sequences: a lone 0xFF, a three-byte character cut
        // short before "z", an encoded surrogate, an overlong form and a stray continuation byte.
        // The CR right before the 0 byte must still come out, although a stream may have to hold a
        // CR back until it knows whether an LF follows.
        QTest::newRow("utf-8") << QByteArray(
                                      "S\xc3\xbc\xc3\x9f\t\xe2\x82\xac\r\n\xe6\x97\xa5\n\n"
                                      "\xf0\x9f\x98\x80x\r\n\ra\tb\n"
                                      "\xff\xe2\x82z\xed\xa0\x80\xc0\xaf\x80"
                                      "end\r\0junk\n",
                                      48)
                               << false;
        // The literal is split before the "e" because that letter is a hex digit and would
        // otherwise be read as part of the escape before it. Each byte from 0xA0 up becomes two
        // bytes of UTF-8.
        QTest::newRow("latin-1") << QByteArray(
                                        "Gr\xfc\xdf"
                                        "e\n\xe9\r\n\xa0\xff\r\0x",
                                        14)
                                 << true;
    }
    void arrivingTextIsConvertedPieceByPiece() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, latin1);
        const QByteArray text = bytes.left(bytes.indexOf('\0'));
        // The reference converts the whole text in one go. Malformed bytes must therefore yield
        // the same replacement characters from the stream as from QString, wherever the pieces are
        // cut.
        const QByteArray expected = WithCrLfLineEnds(
            (latin1 ? QString::fromLatin1(text) : QString::fromUtf8(text)).toUtf8());
        QVERIFY(expected.contains("\r\n"));
        const auto encoding =
            latin1 ? TClipboardTextSource::teLatin1 : TClipboardTextSource::teUtf8;
        // Both ends are included, so an empty piece at the start or at the end is tried as well.
        // An empty piece must not be taken for the end of the text.
        for (qsizetype edge = 0; edge <= bytes.size(); ++edge) {
            for (const bool everyByte : {false, true}) {
                std::deque<TScriptedTextSource::TStep> steps;
                if (everyByte)
                    for (qsizetype i = edge; i < bytes.size(); ++i)
                        steps.push_back({bytes.mid(i, 1), 1});
                else
                    steps = TScriptedTextSource::Cut(bytes, {edge}, 1);
                // The part before the edge goes in front of the single bytes queued above. With an
                // edge of 5 the source gives five bytes at once and then one byte at a time.
                if (everyByte)
                    steps.push_front({bytes.left(edge), 0});
                TClipboardTextStream stream(
                    std::make_unique<TScriptedTextSource>(std::move(steps), encoding));
                // Text that is still arriving has no known size and cannot be sought in, unlike
                // the stream in textStreamGivesWhatGetDataGives().
                QVERIFY(stream.isSequential());
                QByteArray read;
                QVERIFY(ReadArriving(stream, read));
                QVERIFY2(
                    read == expected,
                    qPrintable(
                        QString("edge %1%2").arg(edge).arg(everyByte ? ", then every byte" : "")));
            }
        }
    }

    // COMPOUND_TEXT as another program answers TEXT: the forms that are
    // read give their characters wherever the pieces are cut; any other
    // character set, or a text that ends inside an escape sequence, fails.
    void compoundTextIsDecodedOrRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");  // null: refused
        QTest::newRow("ascii") << QByteArray("plain\ttext\n") << QString("plain\ttext\n");
        // Without any escape sequence, compound text starts with ASCII in the lower half and
        // Latin-1 in the upper half, so these bytes are read directly.
        QTest::newRow("latin-1, initial sets") << QByteArray("caf\xe9 \xfc\xa0\xff")
                                               << QString::fromUtf8("caf\u00e9 \u00fc\u00a0\u00ff");
        QTest::newRow("latin-1, designated")
            << QByteArray("\x1b(B\x1b-Aa\xe9") << QString::fromUtf8("a\u00e9");
        // ESC % G starts UTF-8 and ESC % @ returns to the earlier sets, so the last 0xE9 is
        // Latin-1 again. The byte 0x9B before the return is the second half of a character. Taken
        // as the control byte it is outside UTF-8, it would spoil the text.
        QTest::newRow("utf-8 segment")
            << QByteArray("a\x1b%G\xe2\x82\xac\xf0\x9f\x98\x80\xc3\x9b\x1b%@\xe9")
            << QString::fromUtf8("a\u20ac\U0001F600\u00db\u00e9");
        // 0x9B followed by "1]" or "2]" starts a run in one direction, and 0x9B followed by "]"
        // ends it. The marks carry no characters, so they are dropped and the text between them
        // stays.
        QTest::newRow("direction marks")
            << QByteArray("\x9b\x31]ab\x9b\x32]c\x9b]") << QString("abc");
        QTest::newRow("latin-2") << QByteArray("a\x1b-B\xe9") << QString();
        QTest::newRow("two-byte set") << QByteArray("\x1b$(B\x30\x21") << QString();
        QTest::newRow("extended segment")
            << QByteArray("\x1b%/1\x80\x8aiso8859-15\x02x") << QString();
        QTest::newRow("escape inside utf-8") << QByteArray("\x1b%G\x1b-A") << QString();
        QTest::newRow("other control sequence") << QByteArray("a\x9b\x33m") << QString();
        // No single byte here is wrong; the text simply stops before the sequence is finished.
        // That is known only at the end, which is what Complete is for.
        QTest::newRow("ends inside an escape") << QByteArray("abc\x1b(") << QString();
        QTest::newRow("endless escape") << QByteArray("\x1b%%%%%%%%%%%%G") << QString();
    }
    void compoundTextIsDecodedOrRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        for (qsizetype edge = 0; edge <= bytes.size(); ++edge) {
            for (const bool everyByte : {false, true}) {
                // The decoder keeps its state between calls, such as a half-read escape or the
                // current set, so each way of cutting needs a fresh one.
                TCompoundTextDecoder decoder;
                QByteArray utf8;
                bool read = decoder.Decode(bytes.constData(), edge, utf8);
                if (everyByte)
                    for (qsizetype i = edge; i < bytes.size() && read; ++i)
                        read = decoder.Decode(bytes.constData() + i, 1, utf8);
                else if (read)
                    read = decoder.Decode(bytes.constData() + edge, bytes.size() - edge, utf8);
                // Success takes both: each piece was accepted and the last one did not stop in the
                // middle of something. For a refused row it does not matter which of the two turns
                // false.
                read = read && decoder.Complete();
                const QString where =
                    QString("edge %1%2").arg(edge).arg(everyByte ? ", then every byte" : "");
                QVERIFY2(read == !expected.isNull(), qPrintable(where));
                // A refused text may already have produced some characters, so the output is
                // compared only when the decoder accepted everything.
                if (read)
                    QVERIFY2(QString::fromUtf8(utf8) == expected, qPrintable(where));
            }
        }
    }

    void arrivingTextThatFailsFailsTheRead() {
        // The text is cut after its fourth byte, giving "a\tb\n" and "c", and then the source
        // reports the error. What arrived before the failure is still converted and delivered.
        TClipboardTextStream stream(std::make_unique<TScriptedTextSource>(
            TScriptedTextSource::Cut("a\tb\nc", {4}), TClipboardTextSource::teUtf8,
            "The owner went away"));
        QByteArray read;
        QVERIFY(!ReadArriving(stream, read));
        QCOMPARE(read, QByteArray("a\tb\r\nc"));
        QCOMPARE(stream.errorString(), QString("The owner went away"));
        // atEnd stays false after the error, so a caller that loops until the end cannot mistake
        // the cut text for a complete one. Further reads give nothing, and ReadRest reports the
        // failure too.
        QVERIFY(!stream.atEnd());
        QCOMPARE(stream.read(1), QByteArray());
        QByteArray rest;
        QVERIFY(!stream.ReadRest(rest));
    }

    void formatsAreAskedOnlyAfterAChange() {
        TClipboard& clipboard = TClipboard::Instance();
        QVERIFY(clipboard.HasFormat(CF_TEXT));
        // The HasFormat call above has filled the cache by now, so the 2000 calls in the loop must
        // not raise this count, whether the format is present or absent.
        const int queries = clipboard.FormatQueries();
        for (int i = 0; i < 1000; ++i) {
            QVERIFY(clipboard.HasFormat(CF_TEXT));
            QVERIFY(!clipboard.HasFormat(gridxif));
        }
        QCOMPARE(clipboard.FormatQueries(), queries);

        // A change by someone else is seen at the next query.
        auto* data = new QMimeData;
        data->setData("application/x-gridxif", "G");
        // setMimeData takes ownership of the object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        QVERIFY(clipboard.HasFormat(gridxif));
        QVERIFY(!clipboard.HasFormat(CF_TEXT));
        // The two HasFormat calls since the change cost one query between them: the first
        // refreshed the cache and the second used it.
        QCOMPARE(clipboard.FormatQueries(), queries + 1);
        QGuiApplication::clipboard()->clear();
        QVERIFY(!clipboard.HasFormat(gridxif));

        // Our own hand-over is seen too.
        clipboard.SetData(csv, "x");
        QVERIFY(clipboard.HasFormat(csv));
        QVERIFY(!clipboard.HasFormat(gridxif));
    }

    void blockStreamMovesToAFileAndReadsBack() {
        TClipboardBlock::SetSpillThreshold(10);
        TClipboardBlock block;
        QCOMPARE(block.write("abcdefgh"), 8);
        QVERIFY(!block.Spilled());
        // Eight bytes stay below the threshold of 10, but 16 pass it. The first eight have to move
        // into the file along with the new ones.
        QCOMPARE(block.write("ijklmnop"), 8);
        QVERIFY(block.Spilled());
        // The count covers the whole process. One is right only because init() replaced any
        // earlier content of ours on the clipboard and thereby released its files.
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 1);
        QCOMPARE(block.size(), 16);
        // Overwriting inside, then reading back through the stream and whole.
        QVERIFY(block.seek(2));
        QCOMPARE(block.write("CD"), 2);
        // Reading starts wherever the last seek or write left the position. After read(5) the
        // following readAll continues at byte 5, whereas Bytes gives the content from the start
        // regardless of the position.
        QVERIFY(block.seek(0));
        QCOMPARE(block.read(5), QByteArray("abCDe"));
        QCOMPARE(block.readAll(), QByteArray("fghijklmnop"));
        QCOMPARE(block.Bytes(), QByteArray("abCDefghijklmnop"));
        QCOMPARE(block.Bytes(3), QByteArray("abC"));
        block.Truncate(12);
        QCOMPARE(block.size(), 12);
        QCOMPARE(block.Bytes(), QByteArray("abCDefghijkl"));
        // Bytes given whole go to a file as well when they are too many.
        TClipboardBlock given(QByteArray("0123456789abc"));
        QVERIFY(given.Spilled());
        QCOMPARE(given.Bytes(), QByteArray("0123456789abc"));
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 2);
    }

    // A file block of many megabytes written in pieces of odd sizes, with
    // writes inside and past the end among the appends, reads back as the
    // same bytes in memory would; a reader made meanwhile sees all of it.
    void writePastTheEndAcrossStripesReadsZeros() {
        // A gap of several stripes: some stripe files never reach it.
        TClipboardBlock::SetSpillThreshold(1000);
        TClipboardBlock block;
        QByteArray expected(2 * 1024 * 1024 + 5, 'a');
        QCOMPARE(block.write(expected), expected.size());
        QVERIFY(block.Spilled());
        const qint64 far = 6 * 1024 * 1024 + 17;
        QVERIFY(block.seek(far));
        QCOMPARE(block.write("end"), 3);
        // The gap from 2 MiB + 5 to 6 MiB + 17 is 4194316 bytes long and must read as zeros,
        // although nothing was ever written there.
        expected += QByteArray(far - expected.size(), '\0') + "end";
        // Writing to the file may still be under way after write returns. This waits for it to
        // finish and reports whether it succeeded.
        QVERIFY(block.WaitForWrites());
        QCOMPARE(block.size(), expected.size());
        QVERIFY(block.Bytes() == expected);
        const TClipboardBlockReader reader = block.Reader();
        QByteArray read(expected.size(), Qt::Uninitialized);
        QCOMPARE(reader.Read(0, read.data(), read.size()), expected.size());
        QVERIFY(read == expected);
    }

    void largeFileBlockKeepsEveryByte() {
        TClipboardBlock::SetSpillThreshold(1000);
        TClipboardBlock block;
        QByteArray expected;
        // The fixed start value gives the same pieces and positions on every run, so a failure can
        // be repeated. The generator drops its low eight bits because they repeat after short
        // periods.
        quint32 x = 12345;
        const auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return x >> 8;
        };
        while (expected.size() < 15 * 1024 * 1024) {
            QByteArray piece(static_cast<qsizetype>(next() % 300000), Qt::Uninitialized);
            // Only letters are written, and the later overwrites use digits. The gap made at the
            // end is thus the only source of 0 bytes, which the FirstZero check needs.
            for (char& c : piece)
                c = static_cast<char>('a' + next() % 26);
            QCOMPARE(block.write(piece), piece.size());
            expected += piece;
            if (next() % 40 == 0) {
                const qint64 at = next() % expected.size();
                QVERIFY(block.seek(at));
                QCOMPARE(block.write("0123"), 4);
                // An overwrite near the end also extends the block. At one byte before the end,
                // one byte is replaced and the content grows by three; the minimum keeps the
                // reference in step with that.
                expected.replace(at, std::min<qint64>(4, expected.size() - at), "0123");
                // The overwrite left the position inside the block, so it must return to the end
                // or the next piece would overwrite instead of append.
                QVERIFY(block.seek(block.size()));
            }
        }
        QVERIFY(block.Spilled());
        QVERIFY(block.seek(expected.size() + 3));
        QCOMPARE(block.write("end"), 3);
        expected += QByteArray(3, '\0') + "end";
        // The reader is made before the wait on purpose: it must also see bytes that were still on
        // their way to the file at this moment.
        const TClipboardBlockReader reader = block.Reader();
        QVERIFY(block.WaitForWrites());
        QCOMPARE(block.size(), expected.size());
        QVERIFY(block.Bytes() == expected);
        QCOMPARE(block.FirstZero(), expected.indexOf('\0'));
        QByteArray read(expected.size(), Qt::Uninitialized);
        QCOMPARE(reader.Read(0, read.data(), read.size()), expected.size());
        QVERIFY(read == expected);
        // The six bytes cut off are the three zeros of the gap and "end". With them goes the only
        // 0 byte, so a remembered FirstZero must not outlive the cut.
        block.Truncate(expected.size() - 6);
        QCOMPARE(block.FirstZero(), -1);
        QVERIFY(block.seek(0));
        QVERIFY(block.readAll() == expected.left(expected.size() - 6));
    }

    // A spill file on a full disk fails the copy instead of leaving a
    // shorter block: a real small file system, so root only.
    void spillFileOnFullDiskFails() {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mount = dir.filePath("small");
        QVERIFY(QDir().mkpath(mount));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", mount}) != 0)
            QSKIP("no tmpfs can be mounted here");
        // Puts TMPDIR back and unmounts on every way out, including a failed check. TMPDIR is
        // saved when the object is created, before it is changed below, and a null value means it
        // was unset. Being declared after the directory object, this one is destroyed first, so
        // the mount is gone before the directory is removed.
        struct TUnmount {
            QString path;
            QByteArray tmp = qgetenv("TMPDIR");
            ~TUnmount() {
                tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
                QProcess::execute("umount", {path});
            }
        } unmount{mount};
        qputenv("TMPDIR", mount.toLocal8Bit());
        TClipboardBlock::SetSpillThreshold(10);
        bool failed = false;
        {
            // The inner scope destroys the block, and with it the files on the small disk, before
            // the unmount takes place.
            TClipboardBlock block;
            const QByteArray piece(64 * 1024, 'x');
            // Sixteen pieces of 64 KiB make 1 MiB, four times what the file system holds, so the
            // error must appear at some point.
            for (int i = 0; i < 16 && !failed; ++i)
                failed = block.write(piece) != piece.size();
            // The failure may show up in a later write or only once the outstanding writes have
            // finished, so both places count.
            failed = failed || !block.WaitForWrites();
            QVERIFY(block.Spilled());
            QVERIFY(failed);
            QVERIFY(!block.errorString().isEmpty());
        }
    }

    // The blocks in memory share one budget: a block that would pass it goes
    // to a file, and what a block frees is there for the next.
    void blocksShareTheMemoryBudget() {
        // Other blocks in the process may hold memory already, so the budget and all later checks
        // are relative to this amount.
        const qint64 before = TClipboardBlock::BytesInMemory();
        TClipboardBlock::SetMemoryBudget(before + 10);
        auto first = std::make_unique<TClipboardBlock>();
        QCOMPARE(first->write("abcdef"), 6);
        TClipboardBlock second;
        QCOMPARE(second.write("ghij"), 4);
        QVERIFY(!first->Spilled() && !second.Spilled());
        // Six and four bytes use up the ten exactly. Reaching the budget is allowed; only passing
        // it moves a block to a file.
        QCOMPARE(TClipboardBlock::BytesInMemory(), before + 10);
        // One byte more than the budget: this block moves, with all it holds.
        QCOMPARE(second.write("k"), 1);
        QVERIFY(second.Spilled());
        QCOMPARE(second.Bytes(), QByteArray("ghijk"));
        // All five bytes of the second block have left memory, not just the one that did not fit,
        // so only the six of the first remain.
        QCOMPARE(TClipboardBlock::BytesInMemory(), before + 6);
        // Bytes given whole count the same way.
        QVERIFY(TClipboardBlock(QByteArray("12345")).Spilled());
        first->Truncate(2);
        QVERIFY(!TClipboardBlock(QByteArray("12345678")).Spilled());
        first.reset();
        QCOMPARE(TClipboardBlock::BytesInMemory(), before);
        TClipboardBlock third;
        QCOMPARE(third.write("0123456789"), 10);
        QVERIFY(!third.Spilled());
        QCOMPARE(third.Bytes(), QByteArray("0123456789"));
    }

    // Emptying the clipboard for a new content lets go of our old blocks at
    // once: a copy's blocks never wait for memory the old copy still holds.
    void emptyingDropsOurOldBlocks() {
        TClipboard& clipboard = TClipboard::Instance();
        clipboard.SetData(CF_TEXT, QByteArray(1000, 'a'));
        QCOMPARE(Platform()->formats(), QStringList{"text/plain"});
        const qint64 held = TClipboardBlock::BytesInMemory();
        QVERIFY(held >= 1000);
        {
            TClipboardOpener opener;
            // Opening alone empties nothing, so the old text is still there until the SetData
            // below.
            QCOMPARE(Platform()->formats(), QStringList{"text/plain"});
            clipboard.SetData(csv, QByteArray("b"));
            // The old 1000 bytes are already gone during the opening and just the new byte is
            // counted. The platform shows no formats at this point, because the new block is
            // handed over only at the close.
            QCOMPARE(TClipboardBlock::BytesInMemory(), held - 1000 + 1);
            QCOMPARE(Platform()->formats(), QStringList());
            QVERIFY(!clipboard.HasFormat(CF_TEXT));
        }
        QCOMPARE(Platform()->formats(), QStringList{"text/csv"});
        QCOMPARE(clipboard.GetData(csv).value(), QByteArray("b"));
    }

    void blockFindsItsFirstZero_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<qint64>("firstZero");
        QTest::newRow("none") << QStringList{"0:abc", "3:def"} << qint64(-1);
        // The second piece puts 0 bytes at 4 and 6, and the earlier one is the answer.
        QTest::newRow("in a later write") << QStringList{"0:abc", "3:d.f."} << qint64(4);
        QTest::newRow("earlier one stays") << QStringList{"0:a.c", "3:.", "0:a"} << qint64(1);
        // Byte 1 was the first zero and is overwritten by "b", so a remembered position is no
        // longer valid and the one at 3 has to be found.
        QTest::newRow("overwritten, a later one remains")
            << QStringList{"0:a.c.e", "1:b"} << qint64(3);
        QTest::newRow("overwritten, none remains") << QStringList{"0:a.c", "1:b"} << qint64(-1);
        QTest::newRow("overwritten by an earlier one") << QStringList{"0:abc.", "1:."} << qint64(1);
        // Bytes 2 and 3 were never written but read as zeros, so the gap counts from its first
        // byte.
        QTest::newRow("gap past the end") << QStringList{"0:ab", "4:cd"} << qint64(2);
    }
    void blockFindsItsFirstZero() {
        QFETCH(QStringList, pieces);
        QFETCH(qint64, firstZero);
        // Each row holds more than one byte in total, so a threshold of 1 always ends in a file
        // and the default stays in memory. Both must give the same answer, which is also compared
        // with a plain search through the bytes.
        for (const qint64 threshold : {DefaultSpillThreshold, qint64(1)}) {
            TClipboardBlock::SetSpillThreshold(threshold);
            TClipboardBlock block;
            WritePieces(block, pieces);
            QCOMPARE(block.Spilled(), threshold == 1);
            QCOMPARE(block.FirstZero(), firstZero);
            QCOMPARE(block.FirstZero(), block.Bytes().indexOf('\0'));
        }
    }

    void filesLastAsLongAsTheClipboardHoldsThem() {
        TClipboard& clipboard = TClipboard::Instance();
        TClipboardBlock::SetSpillThreshold(4);
        const QByteArray binary("GRIDXIF\1\0\0\3", 11);
        {
            TClipboardOpener opener;
            // The block is shared because the clipboard keeps using it after SetData, and its file
            // must last as long as either side still holds it.
            auto text = std::make_shared<TClipboardBlock>();
            text->write("a\tb\r\nc\td");
            // The length is needed here, since a plain literal would end at its 0 byte and nothing
            // would be written.
            text->write("\0", 1);
            clipboard.SetData(CF_TEXT, text);
            // Handed over: the block takes no more bytes.
            QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QIODevice): device not open");
            // Handing the block over closes it for writing, so this gives -1 and the warning
            // expected above. Its bytes can therefore no longer change under a reader.
            QCOMPARE(text->write("more"), -1);
            clipboard.SetData(gridxif, binary);
        }
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 2);
        QCOMPARE(Platform()->formats(), QStringList({"text/plain", "application/x-gridxif"}));
        QCOMPARE(Platform()->text(), QString("a\tb\r\nc\td"));
        // Read again for every reader, the same bytes each time.
        QCOMPARE(Platform()->data("application/x-gridxif"), binary);
        QCOMPARE(Platform()->data("application/x-gridxif"), binary);
        QCOMPARE(clipboard.GetData(gridxif).value(), binary);
        // Another content replaces ours: the files go.
        QGuiApplication::clipboard()->setText("other");
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 0);
        clipboard.SetData(gridxif, binary);
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 1);
        clipboard.SetData(gridxif, "short");
        // "short" has five bytes, one above the threshold, so it gets a file while the old block's
        // file goes: the count stays at one. "tiny" has exactly four and stays in memory, which
        // brings it to zero.
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 1);
        clipboard.SetData(gridxif, "tiny");
        QCOMPARE(TClipboardBlock::SpilledBlocks(), 0);
    }

    void clearEmpties() {
        TClipboard& clipboard = TClipboard::Instance();
        clipboard.SetData(csv, "x");
        clipboard.Clear();
        QVERIFY(!clipboard.HasFormat(csv));
        QVERIFY(!clipboard.HasFormat(CF_TEXT));
        // After Clear the text is absent, not empty, so GetData holds no value. AsText has no way
        // to tell the two apart and gives an empty string.
        QVERIFY(!clipboard.GetData(CF_TEXT).has_value());
        QCOMPARE(clipboard.AsText(), QString());
    }
};

int main(int argc, char** argv) {
    int status = 0;
    {
        // The inner scope ends this set of tests before the application object is created, since
        // its checks hold only without one.
        TstClipboardWithoutApplication early;
        status |= QTest::qExec(&early, argc, argv);
    }
    QGuiApplication app(argc, argv);
    TstClipboard tc;
    // The results are combined with OR, so a failure in either set makes the exit status nonzero
    // and the second cannot hide the first.
    status |= QTest::qExec(&tc, argc, argv);
    return status;
}

#include "test_clipboard.moc"
