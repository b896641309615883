#include "platform/db/KeyValue.h"

namespace {

bool IsNull(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

bool IsText(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

}  // namespace

// A key held as a number is written as text by whoever names it (a setting,
// a typed value, a special row's value), so the number is what counts then.
// Two texts are codes: read as numbers they would make "007" and "7" one key.
bool SameKeyValue(const QVariant& a, const QVariant& b) {
    const bool aNull = IsNull(a), bNull = IsNull(b);
    if (aNull || bNull)
        return aNull && bNull;
    if (!IsText(a) || !IsText(b)) {
        bool aNum = false, bNum = false;
        const double x = a.toDouble(&aNum);
        const double y = b.toDouble(&bNum);
        if (aNum && bNum)
            return x == y;
    }
    return a.toString() == b.toString();
}
