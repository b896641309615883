#pragma once
// Number and date formatting with the platform's pattern syntax: '0' digit,
// '#' optional digit, '.' decimal point, ',' thousands grouping, quoted or
// other literal text kept, ';' between the positive, negative and zero
// sections. "#,##0.0000" gives 1,234.5000; "VN 0000" gives VN 2014.
#include <QDateTime>
#include <QString>

class TUtf8Buffer;

QString FormatFloat(const QString& pattern, double value);
// Date-time patterns: yyyy, yy, mm, m, dd, d, hh, h, nn, ss, am/pm, '/', ':'.
QString FormatDateTime(const QString& pattern, const QDateTime& value);
// The shortest general form with at most 15 significant digits: 2014, 0.1, 1E20.
QString FloatToStrG(double value, int precision = 15);
// Currency form with the system's currency decimals (2): 1,234.50 style
// without the symbol.
QString CurrToStrF(double value);
// Parses a number in the edit form, or with the digit grouping the patterns
// write ("1,019.5700"); raises EConvertError "'%s' is not a valid floating
// point value".
double StrToFloat(const QString& text);
// A number with ',' between groups of three digits without the commas, so a
// number copied as shown reads back; any other text, a misplaced comma
// included, as it is.
QString WithoutDigitGrouping(const QString& text);

// The same texts into a caller's string, whose buffer is reused: the form
// for loops over many records.
void FormatFloat(const QString& pattern, double value, QString& out);
void FloatToStrG(double value, int precision, QString& out);
void CurrToStrF(double value, QString& out);

// The same texts appended to a byte buffer as UTF-8, for writers that emit
// bytes.
void FormatFloatUtf8(const QString& pattern, double value, TUtf8Buffer& out);
void FloatToStrGUtf8(double value, int precision, TUtf8Buffer& out);
void CurrToStrFUtf8(double value, TUtf8Buffer& out);
