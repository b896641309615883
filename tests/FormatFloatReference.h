#pragma once
// FormatFloat as it first was: printf for the digits and the pattern taken
// apart for every value. The compiled patterns of DisplayFormat.cpp must give
// the same text for every pattern and value; the tests compare the two.
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdio>

#include "platform/db/DisplayFormat.h"

namespace reference {

// Splits a pattern at the ';' that are not inside quotes.
inline QStringList Sections(const QString& pattern) {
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

inline TNumberPattern Analyse(const QString& s) {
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

// Writes value through one section. The digits are laid over the pattern's
// placeholders from the point outwards; literal text stays where it is.
inline QString FormatSection(const QString& s, double value) {
    TNumberPattern p = Analyse(s);
    if (p.intPlaces == 0 && p.fracPlaces == 0 && p.expDigits < 0) {
        // A section without placeholders is literal text only.
        QString out;
        QChar quote;
        for (QChar c : s) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else
                    out += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else {
                out += c;
            }
        }
        return out;
    }
    int exponent = 0;
    double v = std::fabs(value);
    if (p.expDigits >= 0 && v != 0) {
        // Scientific: as many integer digits as the pattern has placeholders.
        int lead = std::max(1, p.intPlaces);
        exponent = static_cast<int>(std::floor(std::log10(v))) - (lead - 1);
        v /= std::pow(10.0, exponent);
        double rounded =
            std::round(v * std::pow(10.0, p.fracPlaces)) / std::pow(10.0, p.fracPlaces);
        if (rounded >= std::pow(10.0, lead)) {
            ++exponent;
            v /= 10;
        }
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", p.fracPlaces, v);
    QString digits = QString::fromLatin1(buf);
    QString intDigits = digits.section('.', 0, 0);
    QString fracDigits = p.fracPlaces > 0 ? digits.section('.', 1, 1) : QString();
    while (fracDigits.size() > p.fracZeros && fracDigits.endsWith('0'))
        fracDigits.chop(1);
    if (intDigits == "0")
        intDigits.clear();
    while (intDigits.size() < p.intZeros)
        intDigits.prepend('0');

    // Integer part: walk the placeholders before the point right to left.
    const int n = intDigits.size();
    QString out;
    QChar quote;
    int placeholder = 0;  // integer placeholders met so far
    bool afterPoint = false;
    int fracIndex = 0;
    bool inExponent = false;
    auto groupedDigit = [&](int index) {
        // Digit `index` of intDigits, followed by a separator where needed.
        QString r(intDigits[index]);
        int remaining = n - 1 - index;
        if (p.grouping && remaining > 0 && remaining % 3 == 0)
            r += ',';
        return r;
    };
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (inExponent) {
            if (c == '0')
                continue;  // written with the E
            out += c;
            continue;
        }
        if ((c == 'E' || c == 'e') && p.expDigits >= 0 && i + 1 < s.size() &&
            (s[i + 1] == '+' || s[i + 1] == '-')) {
            QString e = QString::number(std::abs(exponent));
            while (e.size() < p.expDigits)
                e.prepend('0');
            out += c;
            if (exponent < 0)
                out += '-';
            else if (p.expPlus)
                out += '+';
            out += e;
            ++i;
            inExponent = true;
            continue;
        }
        if (c == ',')
            continue;  // grouping is placed with the digits
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            if (!fracDigits.isEmpty())
                out += '.';
            continue;
        }
        if (c == '0' || c == '#') {
            if (afterPoint) {
                if (fracIndex < fracDigits.size())
                    out += fracDigits[fracIndex];
                ++fracIndex;
                continue;
            }
            // Placeholder k of intPlaces takes digit (n - intPlaces + k); the
            // first placeholder also takes every digit the pattern lacks room for.
            int k = placeholder++;
            int index = n - p.intPlaces + k;
            if (k == 0)
                for (int j = 0; j < index; ++j)
                    out += groupedDigit(j);
            if (index >= 0)
                out += groupedDigit(index);
            continue;
        }
        out += c;
    }
    return out;
}

// The general form as printf's "%.*G" gives it, trailing zeros and the
// exponent's '+' and leading zeros dropped.
inline QString FloatToStrG(double value, int precision = 15) {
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

inline QString FormatFloat(const QString& pattern, double value) {
    if (pattern.isEmpty())
        return FloatToStrG(value);
    if (std::isnan(value) || std::isinf(value))
        return FloatToStrG(value);
    QStringList sections = Sections(pattern);
    QString section = sections[0];
    bool useMinus = value < 0;
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        useMinus = false;
    }
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return FormatSection(sections[2], 0);
    QString text = FormatSection(section, value);
    if (useMinus) {
        // A value that rounds to zero loses its sign.
        bool nonZero = false;
        for (QChar c : text)
            nonZero = nonZero || (c >= '1' && c <= '9');
        if (nonZero)
            text.prepend('-');
    }
    return text;
}

}  // namespace reference
