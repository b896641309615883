/*
 * Keeps the placement as a plain int on the widget, reads it back with a range check and works out
 * the centred corner from it.
 */
#include "platform/ui/TFormPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {
constexpr const char* PositionProperty = "Position";
}

void SetFormPosition(QWidget* form, TPosition position) {
    form->setProperty(PositionProperty, static_cast<int>(position));
}

TPosition FormPosition(const QWidget* form) {
    bool ok = false;
    const int value = form->property(PositionProperty).toInt(&ok);
    // A widget without the property yields an invalid QVariant, so ok is false and the window
    // keeps its own bounds.
    if (!ok || value < poDesigned || value > poDesktopCenter)
        return poDesigned;
    return static_cast<TPosition>(value);
}

void PlaceForm(QWidget* form) {
    const TPosition position = FormPosition(form);
    if (position == poDesigned)
        return;
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = position == poScreenCenter ? screen->geometry() : screen->virtualGeometry();
    QMargins frame;
    if (form->windowHandle())
        frame = form->windowHandle()->frameMargins();
    const QSize outer = form->size().grownBy(frame);
    // Half the spare width goes on each side: an outer width of 800 in an area 1920 wide from x 0
    // gives x 560.
    form->move(area.x() + (area.width() - outer.width()) / 2,
               area.y() + (area.height() - outer.height()) / 2);
}
