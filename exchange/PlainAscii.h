#pragma once
// The fast path of the writers that escape text in one pass: the leading
// characters that stand as they are, narrowed to bytes.
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies the leading characters of u[0, n) that are ASCII and none of the
// four specials to out, one byte each, and returns how many there were.
template <char A, char B, char C, char D>
qsizetype PutPlainAscii(char* out, const char16_t* u, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight characters at a time while all are ASCII and none is special.
    const __m128i beyondAscii = _mm_set1_epi16(static_cast<short>(0xFF80)),
                  zero = _mm_setzero_si128(), a = _mm_set1_epi8(A), b = _mm_set1_epi8(B),
                  c = _mm_set1_epi8(C), d = _mm_set1_epi8(D);
    for (; i + 8 <= n; i += 8) {
        const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(wide, beyondAscii), zero)) != 0xFFFF)
            break;
        const __m128i narrow = _mm_packus_epi16(wide, wide);  // exact: all are below 0x80
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(narrow, a), _mm_cmpeq_epi8(narrow, b)),
                         _mm_or_si128(_mm_cmpeq_epi8(narrow, c), _mm_cmpeq_epi8(narrow, d)));
        if (_mm_movemask_epi8(special) != 0)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), narrow);
    }
#endif
    for (; i < n; ++i) {
        const char16_t ch = u[i];
        if (ch >= 0x80 || ch == A || ch == B || ch == C || ch == D)
            break;
        out[i] = static_cast<char>(ch);
    }
    return i;
}

// Which bytes end a plain run: those beyond ASCII and the four specials.
template <char A, char B, char C, char D>
struct TPlainStops {
    static constexpr std::array<bool, 256> Table = [] {
        std::array<bool, 256> stops{};
        for (int ch = 0x80; ch < 256; ++ch)
            stops[ch] = true;
        for (char special : {A, B, C, D})
            stops[static_cast<unsigned char>(special)] = true;
        return stops;
    }();
};

// The same over UTF-8 bytes: copies the leading bytes of s[0, n) that are
// ASCII and none of the four specials, and returns how many there were.
// Bytes after them up to out + n may be written as well: the caller's
// room holds n bytes at least.
template <char A, char B, char C, char D>
qsizetype PutPlainAsciiUtf8(char* out, const char* s, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A), b = _mm_set1_epi8(B), c = _mm_set1_epi8(C),
                  d = _mm_set1_epi8(D);
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, c), _mm_cmpeq_epi8(bytes, d)));
        // The top bit of a byte beyond ASCII counts as special too.
        if (_mm_movemask_epi8(_mm_or_si128(special, bytes)) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
#endif
    // The rest, the whole of most cells: copied at once, then measured.
    std::memcpy(out + i, s + i, static_cast<std::size_t>(n - i));
    const auto& stops = TPlainStops<A, B, C, D>::Table;
    while (i < n && !stops[static_cast<unsigned char>(s[i])])
        ++i;
    return i;
}

// The character that starts at s[i] of valid UTF-8 text s[0, n); i moves
// past it.
inline char32_t NextUtf8Character(const char* s, qsizetype n, qsizetype& i) {
    const unsigned char lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80)
        return lead;
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code = lead & (0x3F >> more);
    for (int k = 0; k < more && i < n; ++k)
        code = (code << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return code;
}

// A cell's text in either of the forms the export engine hands it over in,
// read the same way by writers that escape text in one pass: the plain
// leading run, then one character at a time. Each writer's escaping is one
// body over these two.
struct TUtf16Text {
    QStringView text;
    qsizetype Size() const { return text.size(); }
    template <char A, char B, char C, char D>
    qsizetype PutPlain(char* out) const {
        return PutPlainAscii<A, B, C, D>(out, text.utf16(), text.size());
    }
    // The character at i, i moved past it. A surrogate without its partner
    // comes as it stands.
    char32_t Next(qsizetype& i) const {
        const char16_t c = text[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[i++].unicode());
        return c;
    }
    // The text as UTF-16, for writers without a one-pass form.
    QStringView Utf16() const { return text; }
};

struct TUtf8Text {
    std::string_view text;
    qsizetype Size() const { return static_cast<qsizetype>(text.size()); }
    template <char A, char B, char C, char D>
    qsizetype PutPlain(char* out) const {
        return PutPlainAsciiUtf8<A, B, C, D>(out, text.data(), Size());
    }
    char32_t Next(qsizetype& i) const { return NextUtf8Character(text.data(), Size(), i); }
    QString Utf16() const { return QString::fromUtf8(text.data(), Size()); }
};
