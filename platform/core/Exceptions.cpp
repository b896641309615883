/*
 * Keeps a UTF-8 copy of each message for what() to return.
 */
#include "platform/core/Exceptions.h"

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toStdString()) {}

void Abort() {
    throw EAbort();
}
