#pragma once
// A value as an error message shows it: a readable prefix and an ellipsis,
// so that a value of megabytes (a pasted cell) makes no message box that
// takes seconds to lay out and gigabytes to hold.
#include <QString>

constexpr qsizetype MessageValueLength = 100;

inline QString MessageValue(const QString& value) {
    if (value.size() <= MessageValueLength)
        return value;
    qsizetype cut = MessageValueLength;
    if (value[cut - 1].isHighSurrogate())
        --cut;  // a character is not split in two
    return value.left(cut) + QChar(0x2026);
}
