#include "ui/CustPrev.h"

#include "platform/ui/TFont.h"

TfCustomPreview* fCustomPreview = nullptr;

TfCustomPreview::TfCustomPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("fCustomPreview");
    setWindowTitle("Custom preview form");
    setFont(TFont("MS Sans Serif", -11).ToQFont());
    resize(696, 480);
}
