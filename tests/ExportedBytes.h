#pragma once
// What an exporter writes for a grid's selection, as bytes: the reference
// the clipboard tests compare the clipboard's contents with.
#include <QBuffer>
#include <QByteArray>

#include "exchange/DBGridXExport.h"

template <class T>
QByteArray Exported(TCustomDBGridX* grid) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ExportGridToStream<T>(grid, &buffer, false);
    return buffer.data();
}
