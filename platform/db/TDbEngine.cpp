#include "platform/db/TDbEngine.h"

#include <QDateTime>

TDbValue TDbValue::FromVariant(const QVariant& v) {
    TDbValue out;
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
            out.kind = Int;
            out.i = v.toLongLong();
            break;
        case QMetaType::Double:
            out.kind = Float;
            out.f = v.toDouble();
            break;
        case QMetaType::QDateTime:
            out.kind = Text;
            out.bytes = v.toDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8();
            break;
        default:
            if (!v.isNull()) {
                out.kind = Text;
                out.bytes = v.toString().toUtf8();
            }
    }
    return out;
}
