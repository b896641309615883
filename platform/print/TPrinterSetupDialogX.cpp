/*
 * Lets the user pick a printer, paper size and orientation and turns the choice into a
 * TPrinterDeviceX. The constructor fills the widgets from the device passed in, and Device() reads
 * them back, so the widgets hold the only state. RunPrinterSetupDialog ties the two together: it
 * builds the dialog, runs it modally and replaces the caller's device only after OK.
 */
#include "platform/print/TPrinterSetupDialogX.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const QPageSize::PageSizeId PaperSizes[] = {
    QPageSize::A4, QPageSize::Letter, QPageSize::Legal,    QPageSize::A3,
    QPageSize::A5, QPageSize::B5,     QPageSize::Executive};
const QString VirtualPrinter = QStringLiteral("(no printer: PDF file)");
}  // namespace

TPrinterSetupDialogX::TPrinterSetupDialogX(QWidget* parent, const TPrinterDeviceX& device)
    : QDialog(parent) {
    setObjectName("PrinterSetupDialog");
    setWindowTitle("Printer setup");
    cbPrinter = new QComboBox(this);
    cbPrinter->setObjectName("cbPrinter");
    cbPrinter->setAccessibleName("Printer");
    // The virtual entry must stay first: Device() recognises it by index 0, not by its text.
    cbPrinter->addItem(VirtualPrinter);
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        cbPrinter->addItem(name);
    // A name that is not in the list changes nothing in this non-editable box, so a printer that
    // has since been removed leaves the virtual entry selected.
    if (!device.PrinterName.isEmpty())
        cbPrinter->setCurrentText(device.PrinterName);
    cbPaper = new QComboBox(this);
    cbPaper->setObjectName("cbPaper");
    cbPaper->setAccessibleName("Paper size");
    // The enum value travels as item data, which Device() casts back. A device size outside
    // PaperSizes matches no entry, so the box stays on the first one, A4.
    for (QPageSize::PageSizeId id : PaperSizes) {
        cbPaper->addItem(QPageSize::name(id), int(id));
        if (device.PageSize.id() == id)
            cbPaper->setCurrentIndex(cbPaper->count() - 1);
    }
    auto* orientation = new QGroupBox("Orientation", this);
    // Sharing the group box as parent makes the two buttons exclude each other, so Device() needs
    // to ask only rbLandscape.
    rbPortrait = new QRadioButton("&Portrait", orientation);
    rbPortrait->setObjectName("rbPortrait");
    rbPortrait->setAccessibleName("Portrait");
    rbLandscape = new QRadioButton("&Landscape", orientation);
    rbLandscape->setObjectName("rbLandscape");
    rbLandscape->setAccessibleName("Landscape");
    (device.Orientation == QPageLayout::Landscape ? rbLandscape : rbPortrait)->setChecked(true);
    auto* orientationLayout = new QHBoxLayout(orientation);
    orientationLayout->addWidget(rbPortrait);
    orientationLayout->addWidget(rbLandscape);

    auto* form = new QFormLayout;
    form->addRow("&Printer:", cbPrinter);
    form->addRow("Paper &size:", cbPaper);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(orientation);
    layout->addWidget(buttons);
}

TPrinterDeviceX TPrinterSetupDialogX::Device() const {
    const QPageSize size(static_cast<QPageSize::PageSizeId>(cbPaper->currentData().toInt()));
    const auto orientation =
        rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // Index -1, no selection, counts as virtual too.
    if (cbPrinter->currentIndex() <= 0)
        return TPrinterDeviceX::Virtual(size, orientation);
    QPrinter printer(QPrinterInfo::printerInfo(cbPrinter->currentText()), QPrinter::HighResolution);
    printer.setPageSize(size);
    printer.setPageOrientation(orientation);
    return TPrinterDeviceX::FromPrinter(printer);
}

bool RunPrinterSetupDialog(QWidget* parent, TPrinterDeviceX& device) {
    TPrinterSetupDialogX dialog(parent, device);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    device = dialog.Device();
    return true;
}
