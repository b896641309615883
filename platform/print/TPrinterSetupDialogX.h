#pragma once
// Printer setup: the printer, the paper size and the orientation. Our own
// small dialog, since the system's page setup dialog refuses the PDF
// printer that stands in when no printer is installed.
#include <QDialog>

#include "platform/print/TPrinterDevice.h"

class QComboBox;
class QRadioButton;

class TPrinterSetupDialogX : public QDialog {
    Q_OBJECT
  public:
    TPrinterSetupDialogX(QWidget* parent, const TPrinterDeviceX& device);
    TPrinterDeviceX Device() const;

    QComboBox* cbPrinter;
    QComboBox* cbPaper;
    QRadioButton *rbPortrait, *rbLandscape;
};

// Shows the dialog; on confirmation writes the choice into device.
bool RunPrinterSetupDialog(QWidget* parent, TPrinterDeviceX& device);
