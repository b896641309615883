// The edit commands of the main window: the pop-up menu items, the copy
// button, the idle-time enabling and the Ctrl+Insert copy of the orders grid.
#include "ui/Unit1.h"

void TForm1::FormIdle(QObject* /*Sender*/, bool& /*Done*/) {}

void TForm1::bbCopyClick(QObject* /*Sender*/) {}

void TForm1::ppmCutClick(QObject* /*Sender*/) {}

void TForm1::ppmCopyClick(QObject* /*Sender*/) {}

void TForm1::ppmPasteClick(QObject* /*Sender*/) {}

void TForm1::ppmDeleteClick(QObject* /*Sender*/) {}

void TForm1::ppmSelectAllClick(QObject* /*Sender*/) {}

void TForm1::ppmSaveSelectionClick(QObject* /*Sender*/) {}

void TForm1::ppmPreviewClick(QObject* /*Sender*/) {}

void TForm1::DBGridX1KeyDown(QObject* /*Sender*/, int& /*Key*/, Qt::KeyboardModifiers /*Shift*/) {}
