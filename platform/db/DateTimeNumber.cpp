/*
 * Turns dates and times into a count of days held in a double, turns that count back, and reads
 * typed text into it. NumberToDateAndTime does the splitting for the other functions that start
 * from a number. The parsers cut the text into integers with Digits and ParseTimeParts, then pass
 * them to MakeNumber, which checks the ranges and encodes the result. The caller's number is
 * written only there, so a failed parse leaves it as it was.
 */
#include "platform/db/DateTimeNumber.h"

#include <QDate>
#include <cmath>

namespace {
constexpr std::int64_t kJulianOf18991230 = 2415019;
constexpr double kMsPerDay = 86400000.0;
}  // namespace

double DateTimeToNumber(const QDateTime& dt) {
    return DateTimeToNumber(dt.date(), dt.time());
}

double DateTimeToNumber(QDate date, QTime time) {
    double days = static_cast<double>(date.toJulianDay() - kJulianOf18991230);
    // 06:00 on 1899-12-29 is day -1 with 0.25, so it becomes -1.25 and not -0.75.
    // NumberToDateAndTime relies on this form when it truncates towards zero.
    double frac = time.msecsSinceStartOfDay() / kMsPerDay;
    // Negative dates keep the time as a positive fraction away from zero.
    return days < 0 ? days - frac : days + frac;
}

void NumberToDateAndTime(double v, QDate& date, QTime& time) {
    double days = std::trunc(v);
    double frac = std::fabs(v - days);
    qint64 ms = std::llround(frac * kMsPerDay);
    // Rounding to milliseconds can reach a full day: 1.9999999999 gives 86400000, which is past
    // the last time a QTime can hold.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += v < 0 ? -1 : 1;
    }
    date = QDate::fromJulianDay(static_cast<qint64>(days) + kJulianOf18991230);
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

QString DateTimeNumberText(double v, TFieldType type) {
    QDate date;
    QTime time;
    NumberToDateAndTime(v, date, time);
    const QString t = time.toString(time.msec() != 0 ? "HH:mm:ss.zzz" : "HH:mm:ss");
    return type == ftDate   ? date.toString("yyyy-MM-dd")
           : type == ftTime ? t
                            : date.toString("yyyy-MM-dd") + ' ' + t;
}

QDateTime NumberToDateTime(double v) {
    QDate date;
    QTime time;
    NumberToDateAndTime(v, date, time);
    return QDateTime(date, time);
}

QDateTime NumberToDateTimeParts(double v) {
    QDate date;
    QTime time;
    NumberToDateAndTime(v, date, time);
    return QDateTime(date, time, Qt::UTC);
}

namespace {

// Reads exactly n digits from pos, and fails when the text is too short. Overflow is not checked,
// so n must stay small. After a failure out may hold the digits read so far.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Upper limits are enough for the time, because Digits never gives a negative number and the
// milliseconds have three digits at most.
bool MakeNumber(int y, int m, int d, int hh, int mm, int ss, int ms, double& out) {
    QDate date(y, m, d);
    if (!date.isValid() || hh > 23 || mm > 59 || ss > 59)
        return false;
    // Straight from the parts: a local QDateTime would ask the time zone
    // for every value read, and move a time that falls in a clock change.
    out = DateTimeToNumber(date, QTime(hh, mm, ss, ms));
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// "h:mm[:ss[.zzz]][ AM|PM]" into its parts; the range is MakeNumber's check.
bool ParseTimeParts(std::string_view t, int& hh, int& mm, int& ss, int& ms) {
    hh = mm = ss = ms = 0;
    size_t colon = t.find(':');
    // The hour has one or two digits, the minutes exactly two: "9:05" passes, "9:5" does not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || !Digits(t, 0, colon, hh) ||
        !Digits(t, colon + 1, 2, mm))
        return false;
    size_t at = colon + 3;
    if (at < t.size() && t[at] == ':') {
        if (!Digits(t, at + 1, 2, ss))
            return false;
        at += 3;
        if (at < t.size() && t[at] == '.') {
            size_t n = 0;
            // At most three decimals count, scaled up to milliseconds: ".25" reads as 25 and
            // becomes 250. Further digits are skipped without rounding, so ".1239" is 123.
            while (at + 1 + n < t.size() && n < 3 && t[at + 1 + n] >= '0' && t[at + 1 + n] <= '9')
                ++n;
            if (n == 0 || !Digits(t, at + 1, n, ms))
                return false;
            for (size_t k = n; k < 3; ++k)
                ms *= 10;
            at += 1 + n;
            while (at < t.size() && t[at] >= '0' && t[at] <= '9')
                ++at;
        }
    }
    if (at < t.size()) {
        // An AM/PM marker after the time; with one the hour counts 1 to 12,
        // so "13:00 PM" or "0:30 AM" is no time at all.
        std::string_view rest = TrimBlanks(t.substr(at));
        QString marker = QString::fromLatin1(rest.data(), static_cast<int>(rest.size())).toUpper();
        if ((marker != "AM" && marker != "PM") || hh < 1 || hh > 12)
            return false;
        // 12 becomes 0 before PM adds its 12 hours, so 12 AM is 0, 12 PM is 12 and 1 PM is 13.
        if (hh == 12)
            hh = 0;
        if (marker == "PM")
            hh += 12;
    }
    return true;
}

}  // namespace

bool ParseDateTimeText(std::string_view s, double& out) {
    s = TrimBlanks(s);
    int y, m, d, hh = 0, mm = 0, ss = 0, ms = 0;
    size_t timeAt;
    // The length is tested before s[4] and s[7] are read. Whatever a failed attempt leaves in y or
    // m is overwritten by the slash form below.
    if (Digits(s, 0, 4, y) && s.size() >= 10 && s[4] == '-' && Digits(s, 5, 2, m) && s[7] == '-' &&
        Digits(s, 8, 2, d)) {
        timeAt = 10;
    } else {
        // m/d/yyyy with one- or two-digit month and day.
        size_t a = s.find('/');
        size_t b = a == std::string_view::npos ? a : s.find('/', a + 1);
        // Lengths first: a long run of digits must never reach Digits.
        if (b == std::string_view::npos || a == 0 || a > 2 || b - a - 1 == 0 || b - a - 1 > 2 ||
            !Digits(s, 0, a, m) || !Digits(s, a + 1, b - a - 1, d))
            return false;
        // Four digits are tried first, or "2024" would be taken for year 20. The two-digit form
        // must end the text or meet a separator, which refuses a three-digit year.
        if (Digits(s, b + 1, 4, y)) {
            timeAt = b + 5;
        } else if (Digits(s, b + 1, 2, y) &&
                   (b + 3 == s.size() || s[b + 3] == ' ' || s[b + 3] == 'T')) {
            y += y < 50 ? 2000 : 1900;  // two-digit years mean 1950 to 2049
            timeAt = b + 3;
        } else {
            return false;
        }
    }
    // The time is optional, but a separator must be followed by one: "2024-01-05T" fails, and so
    // do two blanks before the time.
    if (timeAt < s.size()) {
        if ((s[timeAt] != ' ' && s[timeAt] != 'T') ||
            !ParseTimeParts(s.substr(timeAt + 1), hh, mm, ss, ms))
            return false;
    }
    return MakeNumber(y, m, d, hh, mm, ss, ms, out);
}

bool ParseTimeText(std::string_view s, double& out) {
    int hh, mm, ss, ms;
    // 1899-12-30 is day zero, so the result is the fraction alone: "6:00 PM" gives 0.75.
    return ParseTimeParts(TrimBlanks(s), hh, mm, ss, ms) &&
           MakeNumber(1899, 12, 30, hh, mm, ss, ms, out);
}

bool ParseDateTimeText(const QString& text, double& out) {
    // The view points into these bytes, so they need a name that lives until the call returns.
    QByteArray u = text.toUtf8();
    return ParseDateTimeText(std::string_view(u.constData(), static_cast<size_t>(u.size())), out);
}

bool ParseTimeText(const QString& text, double& out) {
    QByteArray u = text.toUtf8();
    return ParseTimeText(std::string_view(u.constData(), static_cast<size_t>(u.size())), out);
}
