#pragma once
// Dates and times as the record store holds them: days since 1899-12-30,
// the time as the fraction.
#include <QDateTime>
#include <QString>
#include <string_view>

#include "platform/db/DBTypes.h"

double DateTimeToNumber(const QDateTime& dt);
// The same from a date and a time of day, without a time zone's help.
double DateTimeToNumber(QDate date, QTime time);
QDateTime NumberToDateTime(double v);
// The number's date and time of day as they stand, in a UTC date-time: for
// readers of the parts alone (formatting). No time zone is asked, so it
// costs no local-time conversion and other threads may call it.
QDateTime NumberToDateTimeParts(double v);
// The date and the time of day of a number, without a time zone's help (a
// local QDateTime would move a time that falls in a clock change).
void NumberToDateAndTime(double v, QDate& date, QTime& time);
// Reads "yyyy-mm-dd[ hh:mm[:ss[.zzz]]]" and "mm/dd/yyyy[ hh:mm[:ss]]" (a "T"
// before the time, an AM/PM marker after it, a two-digit year for 1950 to
// 2049); false when neither.
bool ParseDateTimeText(const QString& text, double& out);
bool ParseDateTimeText(std::string_view text, double& out);
// Reads a time of day alone, "h:mm[:ss[.zzz]][ AM|PM]", as a time on day zero.
bool ParseTimeText(const QString& text, double& out);
bool ParseTimeText(std::string_view text, double& out);
// A date, time or date-time number as the text a statement binds, to the
// field type's resolution (the date alone, the time alone, both); the
// milliseconds only when there are some.
QString DateTimeNumberText(double v, TFieldType type);
