// The rich-text reader: the two print templates read paragraph by
// paragraph, and a table of ordinary and damaged inputs.
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "platform/core/Exceptions.h"
#include "platform/print/TRichTextX.h"
#include "platform/print/TRtfReaderX.h"
#include "print/PrintDBGridX1.h"

namespace {
// The expected lists fill this by position, so a new or moved field must change there and in
// Paragraphs() too.
struct Para {
    Qt::Alignment align;
    QString text;
    QString family;
    double points;
    bool bold, italic, underline;
};

// Each block with the format of its first character (its mark when empty).
std::vector<Para> Paragraphs(const QTextDocument& doc) {
    std::vector<Para> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCharFormat f = b.charFormat();
        // An empty block has no fragment to ask, so fragment() is reached only when the block
        // holds text.
        if (b.begin() != b.end())
            f = b.begin().fragment().charFormat();
        // A format that names no font gives an empty list here; it is reported as an empty family,
        // since first() needs an element.
        const QStringList families = f.fontFamilies().toStringList();
        // The mask drops vertical alignment bits, which would make the comparison with a plain
        // AlignLeft or AlignHCenter fail.
        out.push_back({b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, b.text(),
                       families.isEmpty() ? QString() : families.first(), f.fontPointSize(),
                       f.fontWeight() >= QFont::Bold, f.fontItalic(), f.fontUnderline()});
    }
    return out;
}

// A failing check returns from this helper only: the test is marked failed, but its caller runs
// on.
void CompareParagraphs(const QTextDocument& doc, const std::vector<Para>& expected) {
    const std::vector<Para> got = Paragraphs(doc);
    // The sizes must agree first, because the loop indexes both lists by the count of one.
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const QString where = QStringLiteral("paragraph %1").arg(i + 1);
        QVERIFY2(got[i].align == expected[i].align, qPrintable(where));
        QCOMPARE(got[i].text, expected[i].text);
        QCOMPARE(got[i].family, expected[i].family);
        QCOMPARE(got[i].points, expected[i].points);
        QVERIFY2(got[i].bold == expected[i].bold, qPrintable(where));
        QVERIFY2(got[i].italic == expected[i].italic, qPrintable(where));
        QVERIFY2(got[i].underline == expected[i].underline, qPrintable(where));
    }
}
}  // namespace

class TestRtfReader : public QObject {
    Q_OBJECT
  private slots:
    void beforeGridTemplate();
    void afterGridTemplate();
    void inputs_data();
    void inputs();
    void notRichText();
    void richTextKeepsOldTextOnError();
};

void TestRtfReader::beforeGridTemplate() {
    QTextDocument doc;
    ReadRtf(BeforeGridText_Data(), doc);
    const auto L = Qt::AlignLeft;
    CompareParagraphs(
        doc, {{Qt::AlignHCenter, "Rich text before grid.", "Arial", 14, true, false, false},
              {L, "", "Arial", 8, false, false, false},
              {L, "TPrintDBGridX component allows you to draw rich text before grid.", "Arial", 9,
               true, false, false},
              {L, "", "Arial", 8, false, false, false},
              {L, "Use BeforeGridText property to type text.", "Arial", 9, true, true, true},
              {L, "", "MS Sans Serif", 8, false, false, false}});
}

void TestRtfReader::afterGridTemplate() {
    QTextDocument doc;
    ReadRtf(AfterGridText_Data(), doc);
    const auto L = Qt::AlignLeft;
    // The %[Today] mark must come through as plain text, as the reader does not fill it in.
    CompareParagraphs(doc, {{L, "", "Arial", 10, true, false, false},
                            {L, "Rich text after grid", "Arial", 10, true, false, false},
                            {L, "", "Arial", 8, false, false, false},
                            {L, "%[Today]" + QString(8, '\t') + "Data from DEMODATA database",
                             "Arial", 8, true, false, false}});
    // The last paragraph's mark is regular MS Sans Serif.
    const QTextCharFormat mark = doc.lastBlock().charFormat();
    // This block has text, so Paragraphs() reported its first fragment and never looked at the
    // mark. value(0) gives an empty string if no family is set.
    QCOMPARE(mark.fontFamilies().toStringList().value(0), QString("MS Sans Serif"));
    QVERIFY(mark.fontWeight() < QFont::Bold);
}

void TestRtfReader::inputs_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // The typed parameters turn literals into exactly the column types that QFETCH asks for in
    // inputs().
    const auto row = [](const char* name, const QByteArray& rtf, const QString& text) {
        QTest::newRow(name) << rtf << text;
    };
    row("unicode with fallback", R"({\rtf1 \u1055?\u1088?x})", "Прx");
    // The number is a signed 16-bit value: -3913 + 65536 = 61623, which is 0xF0B7.
    row("negative unicode", R"({\rtf1 \u-3913?})", QString(QChar(0xF0B7)));
    row("no fallback", R"({\rtf1\uc0 \u8364 x})", "€x");
    row("two fallbacks", R"({\rtf1\uc2 \u8364\'80\'80x})", "€x");
    row("code page 1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "café");
    // Charset 204 reads CF F0 as Cyrillic; back in \f0, E9 is é again, so the code page follows
    // the current font.
    row("font charset", R"({\rtf1{\fonttbl{\f0 A;}{\f1\fcharset204 B;}}\f1 \'cf\'f0\f0 \'e9})",
        "Пр" + QString(QChar(0xE9)));
    // Two hex escapes form one Shift-JIS character, so bytes have to be gathered before decoding.
    row("double byte", R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 M;}}\f0 \'82\'a0})", "あ");
    row("escapes and breaks", R"({\rtf1 \{a\}\\b\tab c\line d\~e})",
        "{a}\\b\tc" + QString(QChar::LineSeparator) + "d" + QChar(0xA0) + "e");
    row("raw line feed is no break", "{\\rtf1 a\r\nb\\par c}", "ab\nc");
    row("unknown destinations", R"({\rtf1 a{\*\foo x{y}}{\stylesheet{s;}}{\info{\title t}}b})",
        "ab");
    // The number and one space belong to the control word, so neither reaches the text.
    row("unknown control word", R"({\rtf1 a\foobar12 b\zzz c})", "abc");
    row("unbalanced open braces", R"({\rtf1 {\b bold {\i both)", "bold both");
    row("stray closing braces", R"({\rtf1 a}}}b})", "ab");
    row("huge font size", R"({\rtf1\fs999999999999 x})", "x");
    row("truncated unicode", R"({\rtf1 x\u)", "x");
    row("truncated unicode value", R"({\rtf1 x\u12)", "x" + QString(QChar(12)));
    row("truncated hex", R"({\rtf1 x\'e)", "x" + QString(QChar(0xE)));
    // \bin3 makes the next three bytes data to skip, the brace among them included; text resumes
    // at z.
    row("binary data", QByteArray("{\\rtf1 a\\bin3 \x01}\x02z}", 18), "az");
    // None of the 100000 groups is closed; a reader that called itself for each could run out of
    // stack.
    row("deep nesting", "{\\rtf1 " + QByteArray(100000, '{') + "deep", "deep");
    row("empty", "{\\rtf1}", "");
}

void TestRtfReader::inputs() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    ReadRtf(rtf, doc);
    // Raw text keeps line separators and no-break spaces; paragraphs as lines.
    QCOMPARE(doc.toRawText().replace(QChar::ParagraphSeparator, '\n'), text);
}

void TestRtfReader::notRichText() {
    QTextDocument doc;
    doc.setPlainText("kept");
    // The refusal has to come before the document is cleared or written to.
    QVERIFY_THROWS_EXCEPTION(Exception, ReadRtf("plain text", doc));
    QCOMPARE(doc.toPlainText(), QString("kept"));
}

void TestRtfReader::richTextKeepsOldTextOnError() {
    TRichTextX text;
    text.LoadRtf(R"({\rtf1 old})");
    QVERIFY_THROWS_EXCEPTION(Exception, text.LoadRtf("garbage"));
    QCOMPARE(text.Document().toPlainText(), QString("old"));
    QCOMPARE(text.Rtf(), QByteArray(R"({\rtf1 old})"));
    // This edit goes to the document alone; Reload() brings back the text of the last RTF that
    // loaded.
    text.Document().setPlainText("changed");
    text.Reload();
    QCOMPARE(text.Document().toPlainText(), QString("old"));
    QVERIFY(text.HasLines());
    // Empty input is accepted, unlike "garbage", and replaces the old text with none.
    text.LoadRtf(QByteArray());
    QVERIFY(!text.HasLines());
}

QTEST_MAIN(TestRtfReader)
#include "test_rtf_reader.moc"
