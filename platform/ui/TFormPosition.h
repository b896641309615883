#pragma once
// Where a window is placed when it is shown: by its own bounds, or centred
// on the screen or on the desktop. The placement is kept on the window itself
// (the dynamic property "Position"), so that the settings storage can switch a
// centred window to its own bounds once stored bounds are applied.
//
// A window that uses a centred placement calls PlaceForm from its showEvent:
// the settings storage loads in an event filter, before the window's own
// show handler, so a stored position has already switched the placement.
class QWidget;

enum TPosition { poDesigned, poScreenCenter, poDesktopCenter };

void SetFormPosition(QWidget* form, TPosition position);
TPosition FormPosition(const QWidget* form);
// Centres the window (outer size, frame included) when its placement asks for it.
void PlaceForm(QWidget* form);
