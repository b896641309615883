#include "platform/db/DisplayFormat.h"
#include "platform/core/MessageText.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/TextSink.h"

namespace {

// Splits a pattern at the ';' that are not inside quotes.
QStringList Sections(const QString& pattern) {
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

struct TNumberPattern {
    int intPlaces = 0;   // '0' and '#' before the point
    int intZeros = 0;    // digits always shown before the point
    int fracZeros = 0;   // decimals always shown
    int fracPlaces = 0;  // decimals shown at most
    bool grouping = false;
    bool hasPoint = false;
    int expDigits = -1;  // scientific form when >= 0
    bool expPlus = false;
};

TNumberPattern Analyse(const QString& s) {
    TNumberPattern p;
    QChar quote;
    bool afterPoint = false;
    bool seenZero = false;
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (p.expDigits >= 0) {
            if (c == '0')
                ++p.expDigits;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            p.expPlus = s[i + 1] == '+';
            p.expDigits = 0;
            ++i;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++p.fracPlaces;
                if (c == '0')
                    p.fracZeros = p.fracPlaces;
            } else {
                ++p.intPlaces;
                if (c == '0')
                    seenZero = true;
                if (seenZero)
                    ++p.intZeros;
            }
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            p.hasPoint = true;
        } else if (c == ',') {
            p.grouping = true;
        }
    }
    return p;
}

// A section compiled once: the placeholders counted and the text cut into
// pieces, so that formatting a value only lays digits over the pieces.
struct TSectionPiece {
    enum Kind : std::uint8_t { Literal, IntPlaceholder, Point, FracPlaceholder, Exponent };
    Kind kind;
    int index = 0;    // placeholder number (integer or decimal)
    QString text;     // Literal: the text; Exponent: the E as written
    QByteArray utf8;  // Literal: the text as UTF-8
};

struct TCompiledSection {
    TNumberPattern p;
    bool literalOnly = false;  // no placeholders: the section's text stands alone
    QString literal;
    QByteArray literalUtf8;
    qsizetype literalSize = 0;      // UTF-16 units of literal pieces, for sizing the output
    qsizetype literalUtf8Size = 0;  // the same in UTF-8 bytes
    std::vector<TSectionPiece> pieces;
    // The common shape: a literal, integer placeholders, the point and its
    // decimals, a literal (each literal optional). The digits then go out
    // in one run, without walking the pieces.
    bool simple = false;
    int prefix = -1;  // piece numbers of the literals, -1: none
    int suffix = -1;
};

// Sets simple, prefix and suffix when the pieces have the common shape.
void FindSimpleShape(TCompiledSection& cs) {
    const std::vector<TSectionPiece>& pieces = cs.pieces;
    std::size_t i = 0;
    int prefix = -1;
    if (i < pieces.size() && pieces[i].kind == TSectionPiece::Literal)
        prefix = static_cast<int>(i++);
    const std::size_t firstInt = i;
    while (i < pieces.size() && pieces[i].kind == TSectionPiece::IntPlaceholder)
        ++i;
    if (i == firstInt)
        return;  // no integer placeholder: the integer digits are not shown
    if (i < pieces.size() && pieces[i].kind == TSectionPiece::Point) {
        ++i;
        while (i < pieces.size() && pieces[i].kind == TSectionPiece::FracPlaceholder)
            ++i;
    }
    int suffix = -1;
    if (i < pieces.size() && pieces[i].kind == TSectionPiece::Literal)
        suffix = static_cast<int>(i++);
    if (i != pieces.size())
        return;
    cs.simple = true;
    cs.prefix = prefix;
    cs.suffix = suffix;
}

TCompiledSection CompileSection(const QString& s) {
    TCompiledSection cs;
    cs.p = Analyse(s);
    const TNumberPattern& p = cs.p;
    if (p.intPlaces == 0 && p.fracPlaces == 0 && p.expDigits < 0) {
        cs.literalOnly = true;
        QChar quote;
        for (QChar c : s) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else
                    cs.literal += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else {
                cs.literal += c;
            }
        }
        cs.literalUtf8 = cs.literal.toUtf8();
        return cs;
    }
    auto literal = [&](QChar c) {
        if (cs.pieces.empty() || cs.pieces.back().kind != TSectionPiece::Literal)
            cs.pieces.push_back({TSectionPiece::Literal, 0, QString(), QByteArray()});
        cs.pieces.back().text += c;
        ++cs.literalSize;
    };
    QChar quote;
    int placeholder = 0;
    int fracIndex = 0;
    bool afterPoint = false;
    bool inExponent = false;
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                literal(c);
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (inExponent) {
            if (c != '0')  // exponent digits are written with the E
                literal(c);
            continue;
        }
        if ((c == 'E' || c == 'e') && p.expDigits >= 0 && i + 1 < s.size() &&
            (s[i + 1] == '+' || s[i + 1] == '-')) {
            cs.pieces.push_back({TSectionPiece::Exponent, 0, QString(c), QByteArray()});
            ++i;
            inExponent = true;
            continue;
        }
        if (c == ',')
            continue;  // grouping is placed with the digits
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            cs.pieces.push_back({TSectionPiece::Point, 0, QString(), QByteArray()});
            continue;
        }
        if (c == '0' || c == '#') {
            if (afterPoint)
                cs.pieces.push_back(
                    {TSectionPiece::FracPlaceholder, fracIndex++, QString(), QByteArray()});
            else
                cs.pieces.push_back(
                    {TSectionPiece::IntPlaceholder, placeholder++, QString(), QByteArray()});
            continue;
        }
        literal(c);
    }
    for (TSectionPiece& piece : cs.pieces) {
        if (piece.kind == TSectionPiece::Literal) {
            piece.utf8 = piece.text.toUtf8();
            cs.literalUtf8Size += piece.utf8.size();
        }
    }
    FindSimpleShape(cs);
    return cs;
}

static constexpr double Scales[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
static constexpr std::uint64_t IntScales[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000};

// v >= 0 with the given decimals as one integer, exactly rounded as printf's
// "%.*f" rounds (v x 10^decimals to the nearest, an exact half to the even
// neighbour): false when integer arithmetic cannot give it.
bool ScaledDigits(double v, int decimals, std::uint64_t& n) {
    if (decimals < 0 || decimals > 15 || !(v >= 0))
        return false;
    const std::uint64_t scale = IntScales[decimals];
    // A whole number below 2^53 is exact as an integer: no rounding to do.
    // (Compared through the integer: floor is a library call on this target.)
    if (v < 9007199254740992.0 && static_cast<double>(static_cast<std::uint64_t>(v)) == v) {
        const std::uint64_t whole = static_cast<std::uint64_t>(v);
        if (whole > std::numeric_limits<std::uint64_t>::max() / scale)
            return false;
        n = whole * scale;
        return true;
    }
    // Below 2^52 once scaled: fma gives the error of the scaled product, and
    // with it the side of the half the exact value lies on.
    const double scaled = v * Scales[decimals];
    if (!(scaled < 4503599627370496.0))
        return false;
    const double error = std::fma(v, Scales[decimals], -scaled);
    // Non-negative and below 2^52: the integer part is the floor.
    n = static_cast<std::uint64_t>(scaled);
    const double side = ((scaled - static_cast<double>(n)) - 0.5) + error;
    if (side > 0 || (side == 0 && (n & 1)))
        ++n;
    return true;
}

// The decimals digits of fraction (below 10^decimals) at out, leading
// zeros included; returns the end.
char* PutFraction(char* out, std::uint64_t fraction, int decimals) {
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + decimals;
}

// The digits of v with the given decimals, as printf's "%.*f" writes them
// (exactly rounded) into a buffer of the given size; returns the end of the
// text in buf.
char* FixedDigits(char* buf, std::size_t size, double v, int decimals) {
    char* const last = buf + size - 1;  // room for printf's terminating zero
    std::uint64_t n;
    if (size >= 48 && ScaledDigits(v, decimals, n)) {
        char* end = std::to_chars(buf, last, n / IntScales[decimals]).ptr;
        if (decimals > 0) {
            *end++ = '.';
            end = PutFraction(end, n % IntScales[decimals], decimals);
        }
        return end;
    }
    const std::to_chars_result r = std::to_chars(buf, last, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        return r.ptr;
    // Too long for the buffer: what printf keeps of it.
    const int n2 = std::snprintf(buf, size, "%.*f", decimals, v);
    return buf + std::min<std::size_t>(static_cast<std::size_t>(std::max(n2, 0)), size - 1);
}

// A value's digits worked out for one section, ready to be laid over it.
struct TSectionDigits {
    char buf[400];
    std::string_view intDigits;   // without the zeros the pattern pads with
    std::string_view fracDigits;  // trailing zeros beyond the shown ones dropped
    int pad = 0;                  // zeros before intDigits
    int n = 0;                    // integer digits written, pad included
    int exponent = 0;
};

void SectionDigits(const TCompiledSection& cs, double value, TSectionDigits& d) {
    const TNumberPattern& p = cs.p;
    double v = std::fabs(value);
    if (p.expDigits >= 0 && v != 0) {
        // Scientific: as many integer digits as the pattern has placeholders.
        int lead = std::max(1, p.intPlaces);
        d.exponent = static_cast<int>(std::floor(std::log10(v))) - (lead - 1);
        v /= std::pow(10.0, d.exponent);
        double rounded =
            std::round(v * std::pow(10.0, p.fracPlaces)) / std::pow(10.0, p.fracPlaces);
        if (rounded >= std::pow(10.0, lead)) {
            ++d.exponent;
            v /= 10;
        }
    }
    std::uint64_t n;
    if (p.expDigits < 0 && ScaledDigits(v, p.fracPlaces, n)) {
        // The integer digits and the decimals straight from the integer (a
        // lone 0 is no digit), without the text between.
        const std::uint64_t scale = IntScales[p.fracPlaces];
        const std::uint64_t whole = n / scale;
        char* o = whole != 0 ? std::to_chars(d.buf, d.buf + 24, whole).ptr : d.buf;
        d.intDigits = std::string_view(d.buf, static_cast<std::size_t>(o - d.buf));
        if (p.fracPlaces > 0) {
            PutFraction(o, n % scale, p.fracPlaces);
            int shown = p.fracPlaces;
            while (shown > p.fracZeros && o[shown - 1] == '0')
                --shown;
            d.fracDigits = std::string_view(o, static_cast<std::size_t>(shown));
        }
        d.pad = std::max(0, p.intZeros - static_cast<int>(d.intDigits.size()));
        d.n = static_cast<int>(d.intDigits.size()) + d.pad;
        return;
    }
    const char* end = FixedDigits(d.buf, sizeof d.buf, v, p.fracPlaces);
    const char* point = std::find(static_cast<const char*>(d.buf), end, '.');
    // Integer digits, left-padded with zeros to intZeros; a lone 0 is no digit.
    d.intDigits = std::string_view(d.buf, static_cast<std::size_t>(point - d.buf));
    if (d.intDigits == "0")
        d.intDigits = {};
    if (p.fracPlaces > 0 && point != end) {
        d.fracDigits = std::string_view(point + 1, static_cast<std::size_t>(end - point - 1));
        while (static_cast<int>(d.fracDigits.size()) > p.fracZeros && d.fracDigits.ends_with('0'))
            d.fracDigits.remove_suffix(1);
    }
    d.pad = std::max(0, p.intZeros - static_cast<int>(d.intDigits.size()));
    d.n = static_cast<int>(d.intDigits.size()) + d.pad;
}

// The most units a section writes for these digits, in UTF-16 units or
// UTF-8 bytes (literal pieces differ).
qsizetype SectionBound(const TCompiledSection& cs, const TSectionDigits& d, bool utf8) {
    return (utf8 ? cs.literalUtf8Size : cs.literalSize) + 2 * d.n + 1 +
           static_cast<qsizetype>(d.fracDigits.size()) + std::max(cs.p.expDigits, 0) + 16;
}

// Lays the digits over the section's pieces at o, as UTF-16 (char16_t) or
// UTF-8 (char); returns the end. The digits go from the point outwards;
// literal text stays where it is.
template <class Ch>
Ch* CopyLiteral(const TSectionPiece& piece, Ch* o) {
    if constexpr (sizeof(Ch) == 1) {
        std::memcpy(o, piece.utf8.constData(), piece.utf8.size());
        return o + piece.utf8.size();
    } else {
        std::memcpy(o, piece.text.utf16(), piece.text.size() * sizeof(char16_t));
        return o + piece.text.size();
    }
}

// Digits (ASCII) at o, widened for UTF-16; returns the end.
template <class Ch>
Ch* CopyDigits(std::string_view digits, Ch* o) {
    if constexpr (sizeof(Ch) == 1) {
        if (!digits.empty())  // an empty view may hold no pointer at all
            std::memcpy(o, digits.data(), digits.size());
        return o + digits.size();
    } else {
        for (const char c : digits)
            *o++ = static_cast<Ch>(c);
        return o;
    }
}

// The simple shape: every integer digit in one run (the placeholders
// together take them all), then the point and the decimals.
template <class Ch>
Ch* LayOutSimpleSection(const TCompiledSection& cs, const TSectionDigits& d, Ch* o) {
    if (cs.prefix >= 0)
        o = CopyLiteral(cs.pieces[cs.prefix], o);
    if (!cs.p.grouping) {
        for (int i = 0; i < d.pad; ++i)
            *o++ = Ch('0');
        o = CopyDigits(d.intDigits, o);
    } else {
        // A separator after each group of three counted from the point.
        int untilSeparator = d.n % 3 == 0 ? 3 : d.n % 3;
        for (int index = 0; index < d.n; ++index) {
            *o++ = index < d.pad ? Ch('0') : static_cast<Ch>(d.intDigits[index - d.pad]);
            if (--untilSeparator == 0 && index + 1 < d.n) {
                *o++ = Ch(',');
                untilSeparator = 3;
            }
        }
    }
    if (!d.fracDigits.empty()) {
        *o++ = Ch('.');
        o = CopyDigits(d.fracDigits, o);
    }
    if (cs.suffix >= 0)
        o = CopyLiteral(cs.pieces[cs.suffix], o);
    return o;
}

template <class Ch>
Ch* LayOutSection(const TCompiledSection& cs, const TSectionDigits& d, Ch* o) {
    if (cs.simple)
        return LayOutSimpleSection(cs, d, o);
    const TNumberPattern& p = cs.p;
    auto intDigit = [&](int index) -> Ch {
        return index < d.pad ? Ch('0') : static_cast<Ch>(d.intDigits[index - d.pad]);
    };
    auto groupedDigit = [&](int index) {
        // Digit `index` of the integer digits, followed by a separator where needed.
        *o++ = intDigit(index);
        const int remaining = d.n - 1 - index;
        if (p.grouping && remaining > 0 && remaining % 3 == 0)
            *o++ = Ch(',');
    };
    for (const TSectionPiece& piece : cs.pieces) {
        switch (piece.kind) {
            case TSectionPiece::Literal:
                o = CopyLiteral(piece, o);
                break;
            case TSectionPiece::Point:
                if (!d.fracDigits.empty())
                    *o++ = Ch('.');
                break;
            case TSectionPiece::FracPlaceholder:
                if (piece.index < static_cast<int>(d.fracDigits.size()))
                    *o++ = static_cast<Ch>(d.fracDigits[piece.index]);
                break;
            case TSectionPiece::IntPlaceholder: {
                // Placeholder k of intPlaces takes digit (n - intPlaces + k); the
                // first placeholder also takes every digit the pattern lacks room for.
                const int k = piece.index;
                const int index = d.n - p.intPlaces + k;
                if (k == 0)
                    for (int j = 0; j < index; ++j)
                        groupedDigit(j);
                if (index >= 0)
                    groupedDigit(index);
                break;
            }
            case TSectionPiece::Exponent: {
                *o++ = static_cast<Ch>(piece.text[0].unicode());
                if (d.exponent < 0)
                    *o++ = Ch('-');
                else if (p.expPlus)
                    *o++ = Ch('+');
                char e[16];
                const char* eEnd = std::to_chars(e, e + sizeof e, std::abs(d.exponent)).ptr;
                for (int z = static_cast<int>(eEnd - e); z < p.expDigits; ++z)
                    *o++ = Ch('0');
                for (const char* c = e; c != eEnd; ++c)
                    *o++ = static_cast<Ch>(*c);
                break;
            }
        }
    }
    return o;
}

// A pattern compiled into its sections.
struct TCompiledPattern {
    QString pattern;
    int count = 0;  // sections in the pattern (at most the three that are used)
    TCompiledSection sections[3];
    bool sectionEmpty[3] = {true, true, true};
};

std::unique_ptr<TCompiledPattern> CompilePattern(const QString& pattern) {
    auto cp = std::make_unique<TCompiledPattern>();
    cp->pattern = pattern;
    const QStringList sections = Sections(pattern);
    cp->count = static_cast<int>(std::min<qsizetype>(sections.size(), 3));
    for (int i = 0; i < cp->count; ++i) {
        cp->sections[i] = CompileSection(sections[i]);
        cp->sectionEmpty[i] = sections[i].isEmpty();
    }
    return cp;
}

// The compiled form of a pattern. A display runs through a handful of
// patterns for every value, so the last few compiled ones are kept (per
// thread: nothing is shared).
const TCompiledPattern& CompiledPattern(const QString& pattern) {
    constexpr std::size_t Kept = 16;
    thread_local std::vector<std::unique_ptr<TCompiledPattern>> kept;
    // A field's or column's pattern is mostly the very string compiled
    // before (shared, not copied): its characters need no comparing then.
    for (const auto& cp : kept)
        if (cp->pattern.constData() == pattern.constData() && cp->pattern.size() == pattern.size())
            return *cp;
    for (const auto& cp : kept)
        if (cp->pattern == pattern)
            return *cp;
    if (kept.size() == Kept)
        kept.erase(kept.begin());  // the oldest goes
    kept.push_back(CompilePattern(pattern));
    return *kept.back();
}

QString TwoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

}  // namespace

namespace {

// The section a value is written with, and whether a '-' goes before it.
const TCompiledSection& SectionFor(const TCompiledPattern& cp, double value, bool& useMinus) {
    useMinus = false;
    if (value == 0 && cp.count > 2 && !cp.sectionEmpty[2])
        return cp.sections[2];
    if (value < 0) {
        if (cp.count > 1 && !cp.sectionEmpty[1])
            return cp.sections[1];
        useMinus = true;
    }
    return cp.sections[0];
}

// FloatToStrG's text for a precision of at most 17 into buf (32 bytes);
// returns the end. printf's "%G" form, by to_chars (which promises the same
// text), with the exponent's '+' and leading zeros dropped: 1E20, 1.5E-7.
char* GeneralDigits(double value, int precision, char* buf) {
    char* end = std::to_chars(buf, buf + 32, value, std::chars_format::general, precision).ptr;
    char* e = std::find(buf, end, 'e');
    if (e == end)
        return end;
    *e = 'E';
    char* o = e + 1;
    const bool negative = *o == '-';
    const char* digits = o + 1;
    while (end - digits > 1 && *digits == '0')
        ++digits;
    if (negative)
        *o++ = '-';
    const std::size_t count = static_cast<std::size_t>(end - digits);
    std::memmove(o, digits, count);
    return o + count;
}

// The precisions GeneralDigits takes; others keep printf's own form.
bool GeneralDigitsServe(int precision) {
    return precision >= 0 && precision <= 17;
}

const QString& CurrencyPattern() {
    static const QString pattern = QStringLiteral("#,##0.00");
    return pattern;
}

}  // namespace

namespace {

bool HasNonZeroDigit(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// FloatToStrG's form where GeneralDigits does not serve: printf's "%G"
// with the mantissa's trailing zeros and the exponent's '+' and leading
// zeros dropped.
QString PrintfGeneral(double value, int precision) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", precision, value);
    QString s = QString::fromLatin1(buf);
    int e = s.indexOf('E');
    QString mantissa = e >= 0 ? s.left(e) : s;
    QString exp = e >= 0 ? s.mid(e + 1) : QString();
    if (mantissa.contains('.')) {
        while (mantissa.endsWith('0'))
            mantissa.chop(1);
        if (mantissa.endsWith('.'))
            mantissa.chop(1);
    }
    if (exp.isEmpty())
        return mantissa;
    bool negative = exp.startsWith('-');
    exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith('0'))
        exp.remove(0, 1);
    return mantissa + "E" + (negative ? "-" : "") + exp;
}

}  // namespace

template <class Sink>
void FormatFloatTo(const QString& pattern, double value, Sink& out) {
    using Ch = typename Sink::Ch;
    if (pattern.isEmpty() || std::isnan(value) || std::isinf(value)) {
        FloatToStrGTo(value, 15, out);
        return;
    }
    const TCompiledPattern& cp = CompiledPattern(pattern);
    bool useMinus;
    const TCompiledSection& cs = SectionFor(cp, value, useMinus);
    // With useMinus a '-' goes first, unless the value rounded to zero (no
    // digit 1-9 in the text): it loses its sign.
    if (cs.literalOnly) {
        if (useMinus && HasNonZeroDigit(cs.literalUtf8))
            out.AppendAscii("-", 1);
        out.AppendPiece(cs.literal, cs.literalUtf8);
        return;
    }
    TSectionDigits d;
    SectionDigits(cs, value, d);
    const qsizetype bound = SectionBound(cs, d, sizeof(Ch) == 1);
    if (!useMinus) {
        out.Commit(LayOutSection(cs, d, out.Reserve(bound)));
        return;
    }
    // Laid out after a place for the sign, which is kept or closed up.
    Ch* const start = out.Reserve(bound + 1);
    Ch* const end = LayOutSection(cs, d, start + 1);
    if (std::any_of(start + 1, end, [](Ch c) { return c >= Ch('1') && c <= Ch('9'); })) {
        *start = Ch('-');
        out.Commit(end);
    } else {
        std::memmove(start, start + 1, static_cast<std::size_t>(end - start - 1) * sizeof(Ch));
        out.Commit(end - 1);
    }
}

template <class Sink>
void FloatToStrGTo(double value, int precision, Sink& out) {
    if (std::isnan(value) || std::isinf(value) || !GeneralDigitsServe(precision)) {
        out.AppendUtf16(PrintfGeneral(value, precision));
        return;
    }
    out.WriteAscii([&](char* buf) { return GeneralDigits(value, precision, buf); });
}

template <class Sink>
void CurrToStrFTo(double value, Sink& out) {
    FormatFloatTo(CurrencyPattern(), value, out);
}

template void FormatFloatTo(const QString&, double, TQStringSink&);
template void FormatFloatTo(const QString&, double, TUtf8Sink&);
template void FloatToStrGTo(double, int, TQStringSink&);
template void FloatToStrGTo(double, int, TUtf8Sink&);
template void CurrToStrFTo(double, TQStringSink&);
template void CurrToStrFTo(double, TUtf8Sink&);

// The thin entry points of each sink.

void FormatFloat(const QString& pattern, double value, QString& out) {
    TQStringSink sink(out);
    FormatFloatTo(pattern, value, sink);
}
QString FormatFloat(const QString& pattern, double value) {
    QString out;
    FormatFloat(pattern, value, out);
    return out;
}
void FormatFloatUtf8(const QString& pattern, double value, TUtf8Buffer& out) {
    TUtf8Sink sink(out);
    FormatFloatTo(pattern, value, sink);
}

void FloatToStrG(double value, int precision, QString& out) {
    TQStringSink sink(out);
    FloatToStrGTo(value, precision, sink);
}
QString FloatToStrG(double value, int precision) {
    QString out;
    FloatToStrG(value, precision, out);
    return out;
}
void FloatToStrGUtf8(double value, int precision, TUtf8Buffer& out) {
    TUtf8Sink sink(out);
    FloatToStrGTo(value, precision, sink);
}

void CurrToStrF(double value, QString& out) {
    TQStringSink sink(out);
    CurrToStrFTo(value, sink);
}
QString CurrToStrF(double value) {
    QString out;
    CurrToStrF(value, out);
    return out;
}
void CurrToStrFUtf8(double value, TUtf8Buffer& out) {
    TUtf8Sink sink(out);
    CurrToStrFTo(value, sink);
}

QString WithoutDigitGrouping(const QString& text) {
    if (!text.contains(u','))
        return text;
    // The first group starts with a digit other than 0, as grouping writes it:
    // "0,500" is a decimal comma, not five hundred.
    static const QRegularExpression grouped(R"(^\s*[+-]?[1-9]\d{0,2}(,\d{3})+(\.\d*)?\s*$)");
    if (!grouped.match(text).hasMatch())
        return text;
    return QString(text).remove(u',');
}

double StrToFloat(const QString& text) {
    QString t = WithoutDigitGrouping(text).trimmed();
    bool ok = !t.isEmpty();
    double v = 0;
    if (ok) {
        // Only the plain edit form: sign, digits, one point, an exponent.
        static const QRegularExpression re(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
        ok = re.match(t).hasMatch();
        if (ok)
            v = t.toDouble(&ok);
    }
    if (!ok)
        throw EConvertError(
            QString("'%1' is not a valid floating point value").arg(MessageValue(text)));
    return v;
}

QString FormatDateTime(const QString& pattern, const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    const QString p = pattern;
    QString out;
    bool lastWasHour = false;
    // Is there an am/pm marker? Then hours are 12-hour.
    const QString lower = p.toLower();
    const bool twelve = lower.contains("am/pm") || lower.contains("a/p") || lower.contains("ampm");
    int hour = time.hour();
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    auto run = [&](int i, QChar c) {
        int n = 0;
        while (i + n < p.size() && p[i + n].toLower() == c)
            ++n;
        return n;
    };
    for (int i = 0; i < p.size();) {
        QChar c = p[i];
        QChar lc = c.toLower();
        if (c == '"' || c == '\'') {
            int end = p.indexOf(c, i + 1);
            if (end < 0)
                end = p.size();
            out += p.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (lower.mid(i, 5) == "am/pm") {
            QString s = hour < 12 ? "am" : "pm";
            out += c.isUpper() ? s.toUpper() : s;
            i += 5;
            continue;
        }
        if (lower.mid(i, 4) == "ampm") {
            out += hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        if (lower.mid(i, 3) == "a/p") {
            QString s = hour < 12 ? "a" : "p";
            out += c.isUpper() ? s.toUpper() : s;
            i += 3;
            continue;
        }
        if (lc == 'y') {
            int n = run(i, 'y');
            out += n <= 2 ? TwoDigits(date.year() % 100) : QString::number(date.year());
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == 'm') {
            int n = run(i, 'm');
            if (lastWasHour && n <= 2) {
                out += n == 2 ? TwoDigits(time.minute()) : QString::number(time.minute());
            } else if (n >= 4) {
                out += QLocale::c().monthName(date.month());
            } else if (n == 3) {
                out += QLocale::c().monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += n == 2 ? TwoDigits(date.month()) : QString::number(date.month());
            }
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == 'd') {
            int n = run(i, 'd');
            if (n >= 4)
                out += QLocale::c().dayName(date.dayOfWeek());
            else if (n == 3)
                out += QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += n == 2 ? TwoDigits(date.day()) : QString::number(date.day());
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == 'h') {
            int n = run(i, 'h');
            int h = twelve ? hour12 : hour;
            out += n >= 2 ? TwoDigits(h) : QString::number(h);
            i += n;
            lastWasHour = true;
            continue;
        }
        if (lc == 'n') {
            int n = run(i, 'n');
            out += n >= 2 ? TwoDigits(time.minute()) : QString::number(time.minute());
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == 's') {
            int n = run(i, 's');
            out += n >= 2 ? TwoDigits(time.second()) : QString::number(time.second());
            i += n;
            lastWasHour = false;
            continue;
        }
        if (lc == 'z') {
            int n = run(i, 'z');
            out += n >= 3 ? QString::number(time.msec()).rightJustified(3, '0')
                          : QString::number(time.msec());
            i += n;
            continue;
        }
        if (lc == 'c' && run(i, 'c') == 1) {
            out +=
                FormatDateTime(time == QTime(0, 0) ? "mm/dd/yyyy" : "mm/dd/yyyy hh:nn:ss", value);
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
