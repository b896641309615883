// The display formats on any pattern and value: the text, in-place and UTF-8
// forms of each format agree, the general form reads back as the same
// number, and parsing takes a number or refuses with the conversion error.
#include <QTimeZone>
#include <cmath>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/Utf8Buffer.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

QString Utf8Text(const TUtf8Buffer& buffer) {
    return QString::fromUtf8(buffer.Data(), buffer.Size());
}

// The three forms of one format must give one text.
template <typename Text, typename InPlace, typename Utf8>
QString Agree(const char* what, Text text, InPlace inPlace, Utf8 utf8) {
    const QString expected = text();
    QString out = QStringLiteral("stale");
    inPlace(out);
    TUtf8Buffer buffer;
    buffer.Append("x", 1);
    utf8(buffer);
    if (out != expected || Utf8Text(buffer) != QLatin1Char('x') + expected)
        return QStringLiteral("%1 forms disagree: '%2', '%3', '%4'")
            .arg(QLatin1String(what), expected, out, Utf8Text(buffer).mid(1));
    return {};
}

QString Run(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t Head = 1 + sizeof(double);
    if (size < Head)
        return {};
    const int precision = 1 + data[0] % 18;
    double value;
    std::memcpy(&value, data + 1, sizeof value);
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(data + Head),
                                              static_cast<qsizetype>(size - Head));

    if (QString p = Agree(
            "FormatFloat", [&] { return FormatFloat(pattern, value); },
            [&](QString& out) { FormatFloat(pattern, value, out); },
            [&](TUtf8Buffer& out) { FormatFloatUtf8(pattern, value, out); });
        !p.isEmpty())
        return p;
    if (QString p = Agree(
            "FloatToStrG", [&] { return FloatToStrG(value, precision); },
            [&](QString& out) { FloatToStrG(value, precision, out); },
            [&](TUtf8Buffer& out) { FloatToStrGUtf8(value, precision, out); });
        !p.isEmpty())
        return p;
    if (QString p = Agree(
            "CurrToStrF", [&] { return CurrToStrF(value); },
            [&](QString& out) { CurrToStrF(value, out); },
            [&](TUtf8Buffer& out) { CurrToStrFUtf8(value, out); });
        !p.isEmpty())
        return p;

    // Past this, 15 digits round up beyond the largest double.
    constexpr double LargestReadable = 1.797693134862315e308;
    if (std::isfinite(value) && std::abs(value) < LargestReadable) {
        const QString general = FloatToStrG(value, 15);
        try {
            if (FloatToStrG(StrToFloat(general), 15) != general)
                return QStringLiteral("%1 reads back as another number").arg(general);
        } catch (const EConvertError&) {
            return QStringLiteral("%1 does not read back").arg(general);
        }
    }
    try {
        if (!std::isfinite(StrToFloat(pattern)))
            return QStringLiteral("'%1' reads as no finite number").arg(pattern);
    } catch (const EConvertError&) {
    }

    // Any moment of the years 1 to 9999.
    qint64 msecs;
    std::memcpy(&msecs, data + 1, sizeof msecs);
    constexpr qint64 First = -62135596800000LL, Span = 315537897600000LL;
    msecs = First + static_cast<qint64>(static_cast<quint64>(msecs) % quint64(Span));
    FormatDateTime(pattern, QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    return {};
}

}  // namespace

const TFuzzTarget FuzzFormats{"formats", [] {}, [] {}, Run};
