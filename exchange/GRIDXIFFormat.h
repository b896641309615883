#pragma once
// The grid interchange format ("GRIDXIF"), shared by its writer and reader:
// a 12-byte header (signature, version, column count), a column table, the
// tagged values row after row, and an end mark. Little-endian throughout;
// text is UTF-8, since only this program reads the format.
#include <QDateTime>
#include <cstdint>

#include "platform/db/DBTypes.h"

namespace GRIDXIF {
inline constexpr char Signature[7] = {'G', 'R', 'I', 'D', 'X', 'I', 'F'};
inline constexpr std::uint8_t Version = 1;
inline constexpr int HeaderSize = 12;

enum TTag : std::uint8_t {
    tagEnd = 0,
    tagUnassigned = 1,  // no value: the target keeps its content
    tagNull = 2,
    tagInteger = 3,  // signed 32-bit
    tagFloat = 4,    // double; dates and times as a date-time number
    tagString = 5,   // signed 32-bit length, then the bytes
    tagBinary = 6,   // signed 32-bit length, then the bytes
};

// The tag a field of this data type is written with.
TTag TagForFieldType(TFieldType type);

// Date-time numbers: days since 30 December 1899, the time of day as the
// fraction (for days before that, the fraction still counts forward from
// midnight).
double DateTimeToNumber(const QDateTime& value);
// Raises EConvertError for a number outside the years 1 to 9999.
QDateTime NumberToDateTime(double value);
}  // namespace GRIDXIF
