/*
 * Chooses the tag for a field type and converts between date-times and day numbers. Both
 * conversions count from the same epoch and split a number into whole days and a fraction of
 * MsecsPerDay.
 */
#include "exchange/GRIDXIFFormat.h"

#include <cmath>

#include "platform/core/Exceptions.h"

namespace GRIDXIF {

namespace {
constexpr qint64 MsecsPerDay = 24 * 60 * 60 * 1000;
const QDate& Epoch() {
    static const QDate epoch(1899, 12, 30);
    return epoch;
}
// 1 January 0001 and 31 December 9999 as date-time numbers.
constexpr double MinNumber = -693593.0;
// Exclusive bound: the last day is 2958465, so its times of day still pass.
constexpr double MaxNumber = 2958466.0;
}  // namespace

TTag TagForFieldType(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return tagInteger;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftFMTBcd:
            return tagFloat;
        case ftString:
        case ftBoolean:
        case ftMemo:
        // A large integer may not fit the signed 32-bit payload of tagInteger, so it goes as text.
        case ftLargeint:
            return tagString;
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftFmtMemo:
            return tagBinary;
        case ftUnknown:
            break;
    }
    return tagUnassigned;
}

// Uses the date and time as they stand, without any time zone. 06:00 on 29 December 1899 gives -1
// day and 0.25, so -1.25.
double DateTimeToNumber(const QDateTime& value) {
    const double days = static_cast<double>(Epoch().daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / double(MsecsPerDay);
    // Before the epoch the whole part counts back and the fraction forward.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime NumberToDateTime(double value) {
    // NaN would slip through both comparisons, hence the separate finite test.
    if (!std::isfinite(value) || value < MinNumber || value >= MaxNumber)
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    // Truncating towards zero keeps the day for negative numbers too: -1.25 splits into day -1 and
    // 0.25, which is 06:00, while rounding down would give day -2.
    double whole = std::trunc(value);
    qint64 msecs = std::llround(std::fabs(value - whole) * MsecsPerDay);
    if (msecs >= MsecsPerDay) {  // rounded up to the next midnight
        msecs -= MsecsPerDay;
        whole += value < 0 ? -1 : 1;
    }
    return QDateTime(Epoch().addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

}  // namespace GRIDXIF
