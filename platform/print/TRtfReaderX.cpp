/*
 * Parses RTF in one pass from bytes to a QTextDocument. ReadRtf checks the signature, then
 * Reader::Run scans the input and hands control words, symbols, characters and code page bytes to
 * their handlers. Group state lives on stack_: an opening brace copies the top State, a closing
 * one drops it, which restores the outer formatting. Text waits in two buffers, raw bytes in
 * bytes_ and decoded characters in text_, and must be flushed before the format changes, because
 * Format() reads the state current at that moment. New paragraphs wait too, until something needs
 * them.
 */
#include "platform/print/TRtfReaderX.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "platform/core/Exceptions.h"

namespace {
// Deeper groups are read as part of their host: no word processor nests
// this far, and the state stack stays bounded.
constexpr int MaxDepth = 200;
constexpr int MaxHalfPoints = 3276;  // 1638 pt, the largest size word processors allow

// Everything a group inherits from its host and loses at its closing brace, including skip and
// dest, so groups nested in a skipped one are skipped as well.
struct State {
    int font = -1;
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false;
    int color = 0;  // 0: automatic
    Qt::Alignment align = Qt::AlignLeft;
    int uc = 1;  // fallback characters after \uN
    bool skip = false;
    enum Dest { dText, dFontTable, dColorTable } dest = dText;
};

struct FontEntry {
    QString name;
    int codePage = 0;  // 0: the document's
};

// Maps the \fcharset number of a font to a Windows code page, 204 to 1251 for example. An unlisted
// charset gives 0, which sends FlushBytes to the document's code page.
int CharsetCodePage(int charset) {
    switch (charset) {
        case 0:
            return 1252;
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        default:
            return 0;
    }
}

// A destination written without \* has to be listed here, or its contents would show up as text.
// fldrslt is absent, so the visible result of a field is read while its fldinst is not.
bool IsSkippedDestination(const QByteArray& word) {
    static const char* const words[] = {
        "stylesheet",
        "info",
        "pict",
        "object",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "fldinst",
        "listtable",
        "listoverridetable",
        "rsidtbl",
        "themedata",
        "colorschememapping",
        "latentstyles",
        "datastore",
        "xmlnstbl",
        "mmathPr",
        "generator",
        "filetbl",
        "revtbl",
        "pgdsctbl",
        "annotation",
        "atnid",
        "atnauthor",
        "bkmkstart",
        "bkmkend",
        "xe",
        "tc",
        "private",
        "nonshppict",
        "shp",
        "blipuid",
        "userprops",
        "template",
    };
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

// Good for one Run: tables, buffers and flags start empty and are not reset. It keeps references
// to the input and the document, so both must outlive it.
class Reader {
  public:
    Reader(const QByteArray& rtf, QTextDocument& doc) : in_(rtf), doc_(doc), cursor_(&doc) {}
    void Run();

  private:
    void ControlWord(const QByteArray& word, bool hasParam, int param);
    void ControlSymbol(char c);
    void Text(QChar c);
    void Byte(char c);  // \'hh
    void FlushBytes();
    void FlushText();
    void Paragraph();
    void StartBlockIfPending();
    QTextCharFormat Format() const;
    State& S() { return stack_.back(); }

    const QByteArray& in_;
    QTextDocument& doc_;
    QTextCursor cursor_;
    std::vector<State> stack_;
    std::vector<FontEntry> fontTable_;
    QHash<int, int> fontIndex_;  // \fN -> fontTable_ position
    std::vector<QColor> colors_;
    QColor pendingColor_;
    bool colorSet_ = false;
    int docCodePage_ = 1252;
    int defaultFont_ = 0;
    int skipFallback_ = 0;  // fallback characters of \uN still to skip
    bool blockPending_ = false;
    bool firstBlock_ = true;
    QString text_;  // characters of the current run
    QByteArray bytes_;
    int bytesCodePage_ = 0;
    int fontEntry_ = -1;  // font table entry being read
};

// Builds the character format from the innermost group. A font number without a table entry or
// name sets no family, and a colour that is 0, out of range or invalid sets no foreground, so the
// document's defaults apply there.
QTextCharFormat Reader::Format() const {
    const State& s = stack_.back();
    QTextCharFormat f;
    const int font = s.font >= 0 ? s.font : defaultFont_;
    const auto it = fontIndex_.constFind(font);
    if (it != fontIndex_.constEnd() && !fontTable_[*it].name.isEmpty())
        f.setFontFamilies({fontTable_[*it].name});
    f.setFontPointSize(s.halfPoints / 2.0);
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setFontUnderline(s.underline);
    if (s.color > 0 && s.color < static_cast<int>(colors_.size()) && colors_[s.color].isValid())
        f.setForeground(colors_[s.color]);
    return f;
}

// Bytes are collected and decoded together because in code pages such as 932 one character can
// take two bytes.
void Reader::FlushBytes() {
    if (bytes_.isEmpty())
        return;
    const int cp = bytesCodePage_ ? bytesCodePage_ : docCodePage_;
    QStringDecoder decoder(QByteArray("windows-") + QByteArray::number(cp));
    // Without a codec for the code page, Latin-1 still gives one character per byte.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    text_ += decoder.decode(bytes_);
    bytes_.clear();
}

void Reader::FlushText() {
    FlushBytes();
    if (text_.isEmpty())
        return;
    cursor_.insertText(text_, Format());
    text_.clear();
}

void Reader::StartBlockIfPending() {
    if (!blockPending_)
        return;
    blockPending_ = false;
    cursor_.insertBlock();
}

void Reader::Text(QChar c) {
    if (S().skip || S().dest != State::dText)
        return;
    if (skipFallback_ > 0) {
        --skipFallback_;
        return;
    }
    // Order matters: pending bytes came earlier in the input, so they are decoded before c is
    // appended.
    FlushBytes();
    StartBlockIfPending();
    text_ += c;
}

void Reader::Byte(char c) {
    if (S().skip || S().dest != State::dText)
        return;
    if (skipFallback_ > 0) {
        --skipFallback_;
        return;
    }
    StartBlockIfPending();
    int cp = 0;
    const int font = S().font >= 0 ? S().font : defaultFont_;
    const auto it = fontIndex_.constFind(font);
    if (it != fontIndex_.constEnd())
        cp = fontTable_[*it].codePage;
    // A run of bytes is decoded with one code page, so a font with another one closes it first.
    if (!bytes_.isEmpty() && cp != bytesCodePage_)
        FlushBytes();
    bytesCodePage_ = cp;
    bytes_ += c;
}

void Reader::Paragraph() {
    FlushText();
    // With two \par in a row the first left a block pending, and opening it here gives the second
    // its own empty paragraph. In a\par\par b the three blocks are a, empty and b.
    StartBlockIfPending();
    // Paragraph properties in force at its end belong to it, and so does
    // the format of its mark, which sets an empty paragraph's height.
    QTextBlockFormat block = cursor_.blockFormat();
    block.setAlignment(S().align);
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(Format());
    // The next block is inserted only when text or another \par arrives, so a \par at the very end
    // leaves no empty paragraph behind.
    blockPending_ = true;
    firstBlock_ = false;
}

void Reader::ControlSymbol(char c) {
    switch (c) {
        case '\\':
        case '{':
        case '}':
            Text(QChar::fromLatin1(c));
            break;
        case '~':
            Text(QChar(0x00A0));
            break;
        case '_':
            Text(QChar(0x2011));
            break;
        case '*':
            S().skip = true;  // an optional destination we do not know
            break;
        // A backslash before a line end means \par. With \r\n the \r makes the paragraph and Run()
        // ignores the bare \n that remains.
        case '\r':
        case '\n':
            if (!S().skip && S().dest == State::dText)
                Paragraph();
            break;
        default:  // \- optional hyphen, \| and others: nothing to show
            break;
    }
}

void Reader::ControlWord(const QByteArray& w, bool hasParam, int param) {
    State& s = S();
    if (w == "fonttbl") {
        s.dest = State::dFontTable;
        return;
    }
    if (w == "colortbl") {
        s.dest = State::dColorTable;
        colors_.clear();
        colorSet_ = false;
        return;
    }
    if (IsSkippedDestination(w)) {
        s.skip = true;
        return;
    }
    if (w == "bin") {
        return;  // handled by the scanner
    }
    if (s.dest == State::dFontTable) {
        if (w == "f") {
            fontEntry_ = static_cast<int>(fontTable_.size());
            fontTable_.push_back({});
            fontIndex_.insert(param, fontEntry_);
        } else if (w == "fcharset" && fontEntry_ >= 0) {
            // \cpg wins over \fcharset in either order: here the charset fills in only a code page
            // still 0, while \cpg overwrites.
            if (!fontTable_[fontEntry_].codePage)
                fontTable_[fontEntry_].codePage = CharsetCodePage(param);
        } else if (w == "cpg" && fontEntry_ >= 0) {
            fontTable_[fontEntry_].codePage = param;
        }
        return;
    }
    if (s.dest == State::dColorTable) {
        const int v = std::clamp(param, 0, 255);
        // The first word after a semicolon starts from black, so components left out are 0.
        // colorSet_ also tells Run() whether the entry was empty.
        if (!colorSet_) {
            pendingColor_ = QColor(0, 0, 0);
            colorSet_ = true;
        }
        if (w == "red")
            pendingColor_.setRed(v);
        else if (w == "green")
            pendingColor_.setGreen(v);
        else if (w == "blue")
            pendingColor_.setBlue(v);
        return;
    }
    if (w == "ansicpg") {
        if (param > 0)
            docCodePage_ = param;
        return;
    }
    if (w == "deff") {
        defaultFont_ = param;
        return;
    }
    if (w == "u") {
        if (s.skip || s.dest != State::dText)
            return;
        skipFallback_ = 0;
        const int code = param < 0 ? param + 65536 : param;
        if (code > 0 && code < 65536)
            Text(QChar(static_cast<char16_t>(code)));
        skipFallback_ = s.uc;
        return;
    }
    // Character and paragraph formatting change the run: what came before
    // goes out in the old format.
    static const char* const formatWords[] = {"plain", "b",  "i",    "ul", "ulnone", "ul0", "f",
                                              "fs",    "cf", "pard", "ql", "qc",     "qr",  "qj"};
    if (std::any_of(std::begin(formatWords), std::end(formatWords),
                    [&](const char* f) { return w == f; }))
        FlushText();
    const bool on = !hasParam || param != 0;
    if (w == "plain") {
        s.font = -1;
        s.halfPoints = 24;
        s.bold = s.italic = s.underline = false;
        s.color = 0;
    } else if (w == "b") {
        s.bold = on;
    } else if (w == "i") {
        s.italic = on;
    } else if (w == "ul") {
        s.underline = on;
    } else if (w == "ulnone" || w == "ul0") {
        s.underline = false;
    } else if (w == "f") {
        s.font = param;
    } else if (w == "fs") {
        s.halfPoints = hasParam ? std::clamp(param, 2, MaxHalfPoints) : 24;
    } else if (w == "cf") {
        s.color = std::max(0, param);
    } else if (w == "uc") {
        s.uc = std::clamp(param, 0, 16);
    } else if (w == "pard") {
        s.align = Qt::AlignLeft;
    } else if (w == "ql") {
        s.align = Qt::AlignLeft;
    } else if (w == "qc") {
        s.align = Qt::AlignHCenter;
    } else if (w == "qr") {
        s.align = Qt::AlignRight;
    } else if (w == "qj") {
        s.align = Qt::AlignJustify;
    } else if (w == "par" || w == "sect") {
        if (!s.skip && s.dest == State::dText)
            Paragraph();
    } else if (w == "line") {
        Text(QChar::LineSeparator);
    } else if (w == "tab") {
        Text('\t');
    } else if (w == "emdash") {
        Text(QChar(0x2014));
    } else if (w == "endash") {
        Text(QChar(0x2013));
    } else if (w == "bullet") {
        Text(QChar(0x2022));
    } else if (w == "lquote") {
        Text(QChar(0x2018));
    } else if (w == "rquote") {
        Text(QChar(0x2019));
    } else if (w == "ldblquote") {
        Text(QChar(0x201C));
    } else if (w == "rdblquote") {
        Text(QChar(0x201D));
    }
    // Everything else (\lang, \viewkind, \deflang, ...) changes nothing we show.
}

void Reader::Run() {
    doc_.clear();
    cursor_ = QTextCursor(&doc_);
    // A base state below the first group, so S() is valid even outside all braces; the
    // closing-brace branch keeps it from being popped.
    stack_.push_back(State());
    const char* p = in_.constData();
    const char* end = p + in_.size();
    int depth = 0;  // groups beyond MaxDepth are not stacked
    int unstacked = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '{') {
            if (depth >= MaxDepth) {
                ++unstacked;
                continue;
            }
            ++depth;
            if (!S().skip && S().dest == State::dText)
                FlushText();  // the run so far keeps the outer format
            State next = S();
            stack_.push_back(next);
            skipFallback_ = 0;
        } else if (c == '}') {
            // Closing braces are matched to the unstacked groups first, as those are the
            // innermost; without the count the brace of a 201st level would end the 200th.
            if (unstacked > 0) {
                --unstacked;
                continue;
            }
            if (stack_.size() <= 1)
                continue;  // a stray closing brace
            if (S().dest == State::dFontTable)
                fontEntry_ = -1;
            if (!S().skip && S().dest == State::dText)
                FlushText();
            stack_.pop_back();
            --depth;
            skipFallback_ = 0;
        } else if (c == '\\') {
            if (p >= end)
                break;
            if (std::isalpha(static_cast<unsigned char>(*p))) {
                const char* start = p;
                while (p < end && std::isalpha(static_cast<unsigned char>(*p)) && p - start < 32)
                    ++p;
                const QByteArray word(start, p - start);
                bool negative = false, hasParam = false;
                long long value = 0;
                if (p < end && *p == '-') {
                    negative = true;
                    ++p;
                }
                int digits = 0;
                while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
                    // At most ten digits go into value, which fits long long however many follow;
                    // the clamp then brings it into int range. Eleven nines become 9999999999 and
                    // then 2147483647.
                    if (digits++ < 10)
                        value = value * 10 + (*p - '0');
                    hasParam = true;
                    ++p;
                }
                if (p < end && *p == ' ')
                    ++p;
                value = std::clamp(value, 0LL, 2147483647LL);
                const int param = static_cast<int>(negative ? -value : value);
                // \binN is followed by N raw bytes, which may contain braces and backslashes, so
                // they are jumped over, at most to the end of the input.
                if (word == "bin" && hasParam) {
                    p += std::min<long long>(value, end - p);
                    continue;
                }
                ControlWord(word, hasParam, param);
            } else if (*p == '\'') {
                ++p;
                // Takes up to two hex digits: \'e9 gives 14, then 14 * 16 + 9 = 233.
                int v = 0, n = 0;
                while (n < 2 && p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
                    const char h = *p++;
                    v = v * 16 + (std::isdigit(static_cast<unsigned char>(h))
                                      ? h - '0'
                                      : (std::tolower(static_cast<unsigned char>(h)) - 'a' + 10));
                    ++n;
                }
                if (n > 0)
                    Byte(static_cast<char>(v));
            } else {
                ControlSymbol(*p++);
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line ends are no break.
        } else if (S().dest == State::dFontTable) {
            if (c == ';')
                fontEntry_ = -1;
            else if (fontEntry_ >= 0 && !S().skip)
                fontTable_[fontEntry_].name += QChar::fromLatin1(c);
        } else if (S().dest == State::dColorTable) {
            if (c == ';') {
                // {\colortbl;\red255\green0\blue0;} gives an invalid colour at 0, which stands for
                // automatic, and red at 1, so \cf1 is red.
                colors_.push_back(colorSet_ ? pendingColor_ : QColor());
                colorSet_ = false;
            }
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            Byte(c);  // 8-bit text outside \'hh: the same code page
        } else {
            Text(QChar::fromLatin1(c));
        }
    }
    FlushText();
    if (!blockPending_ || firstBlock_) {
        QTextBlockFormat block = cursor_.blockFormat();
        block.setAlignment(S().align);
        cursor_.setBlockFormat(block);
    }
    for (FontEntry& font : fontTable_)
        font.name = font.name.trimmed();
}
}  // namespace

// The check runs before a Reader exists, so a refusal leaves the document as it was; Run() is what
// clears it. Taking 16 bytes leaves room for some white space before the brace.
void ReadRtf(const QByteArray& rtf, QTextDocument& document) {
    const QByteArray head = rtf.left(16).trimmed();
    if (!head.startsWith("{\\rtf"))
        throw Exception(QStringLiteral("The text is not in the rich text format"));
    Reader(rtf, document).Run();
}
