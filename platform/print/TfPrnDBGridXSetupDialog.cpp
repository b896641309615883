/*
 * Edits the print settings of a grid: margins, fitting to the page width, the print font and a few
 * yes-or-no options. The constructor spreads a TPrnDBGridXSettings over the widgets and keeps a
 * copy in initial_; Settings() lays the widgets' values over that copy. OK runs accept(), which
 * refuses to close while a margin does not parse. RunPrnDBGridXSetupDialog therefore calls
 * Settings() only after confirmation, and a cancelled dialog leaves the caller's settings alone.
 */
#include "platform/print/TfPrnDBGridXSetupDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The text, the validator and ParseMargin all use the C locale, so the decimal point is a dot
// whatever the system's locale; changing one of them alone could make the field reject its own
// value.
QLineEdit* MarginEdit(QWidget* parent, const char* name, const QString& accessible, double value) {
    auto* e = new QLineEdit(QString::number(value, 'g', 6), parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    // The validator only filters typing. It lets unfinished input such as an empty field stand,
    // which is why accept() parses again.
    auto* validator = new QDoubleValidator(0, 100, 3, e);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    e->setValidator(validator);
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, bool on) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    // Screen readers would otherwise get the ampersand that marks the shortcut.
    c->setAccessibleName(QString(caption).remove('&'));
    c->setChecked(on);
    return c;
}

// Writes out only on success, which Settings() relies on to keep the initial margin. Both ends of
// the range are allowed: 0 and 100 pass, 100.5 fails.
bool ParseMargin(const QLineEdit* e, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
    if (!ok || v < 0 || v > 100)
        return false;
    out = v;
    return true;
}
}  // namespace

TfPrnDBGridXSetupDialog::TfPrnDBGridXSetupDialog(QWidget* parent,
                                                 const TPrnDBGridXSettings& settings)
    : QDialog(parent), initial_(settings) {
    setObjectName("fPrnDBGridXSetupDialog");
    setWindowTitle("Print setup");
    auto* margins = new QGroupBox("Margins", this);
    eTopMargin = MarginEdit(margins, "eTopMargin", "Top margin", settings.Page.TopMargin);
    eBottomMargin =
        MarginEdit(margins, "eBottomMargin", "Bottom margin", settings.Page.BottomMargin);
    eLeftMargin = MarginEdit(margins, "eLeftMargin", "Left margin", settings.Page.LeftMargin);
    eRightMargin = MarginEdit(margins, "eRightMargin", "Right margin", settings.Page.RightMargin);
    auto* marginLayout = new QFormLayout(margins);
    marginLayout->addRow("&Top:", eTopMargin);
    marginLayout->addRow("&Bottom:", eBottomMargin);
    marginLayout->addRow("&Left:", eLeftMargin);
    marginLayout->addRow("&Right:", eRightMargin);

    const TPrintDBGridXOptions o = settings.Options;
    cbFitWidth =
        Check(this, "cbFitWidth", "&Fits the width on one page", o & pghFitGridToPageWidth);
    // Both radio buttons have the dialog as parent, which is what makes them exclusive; a further
    // one added with the same parent would join the pair.
    rbScaleGrid = new QRadioButton("Scale whole &grid", this);
    rbScaleGrid->setObjectName("rbScaleGrid");
    rbScaleGrid->setAccessibleName("Scale whole grid");
    rbChangeColWidths = new QRadioButton("C&hange column widths", this);
    rbChangeColWidths->setObjectName("rbChangeColWidths");
    rbChangeColWidths->setAccessibleName("Change column widths");
    ((o & pghFitingByColWidths) ? rbChangeColWidths : rbScaleGrid)->setChecked(true);
    const auto fitting = [this] {
        rbScaleGrid->setEnabled(cbFitWidth->isChecked());
        rbChangeColWidths->setEnabled(cbFitWidth->isChecked());
    };
    connect(cbFitWidth, &QCheckBox::toggled, this, fitting);
    // The box was set before the signal was connected, so the first state has to be applied by
    // hand.
    fitting();

    ePrintFontName = new QLineEdit(settings.PrintFontName, this);
    ePrintFontName->setObjectName("ePrintFontName");
    ePrintFontName->setAccessibleName("Print font name");
    cbStretch = Check(this, "cbStretch", "&Stretch long lines", o & pghRowAutoStretch);
    cbColored = Check(this, "cbColored", "&Colored", o & pghColored);
    cbOptimalColWidths =
        Check(this, "cbOptimalColWidths", "Optimal column &widths", o & pghOptimalColWidths);

    auto* fontLabel = new QLabel("Print &font:", this);
    // The form layout ties its labels to the fields by itself; this row is built by hand, so the
    // shortcut in the label needs the buddy.
    fontLabel->setBuddy(ePrintFontName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TfPrnDBGridXSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(margins);
    layout->addWidget(cbFitWidth);
    auto* fitLayout = new QVBoxLayout;
    fitLayout->setContentsMargins(20, 0, 0, 0);
    fitLayout->addWidget(rbScaleGrid);
    fitLayout->addWidget(rbChangeColWidths);
    layout->addLayout(fitLayout);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontLabel);
    fontRow->addWidget(ePrintFontName, 1);
    layout->addLayout(fontRow);
    layout->addWidget(cbStretch);
    layout->addWidget(cbColored);
    layout->addWidget(cbOptimalColWidths);
    layout->addWidget(buttons);
}

TPrnDBGridXSettings TfPrnDBGridXSetupDialog::Settings() const {
    TPrnDBGridXSettings s = initial_;
    ParseMargin(eTopMargin, s.Page.TopMargin);
    ParseMargin(eBottomMargin, s.Page.BottomMargin);
    ParseMargin(eLeftMargin, s.Page.LeftMargin);
    ParseMargin(eRightMargin, s.Page.RightMargin);
    // Only the five flags with a widget are cleared and set again; other bits of Options pass
    // through unchanged.
    TPrintDBGridXOptions o = s.Options & ~(pghFitGridToPageWidth | pghRowAutoStretch | pghColored |
                                           pghFitingByColWidths | pghOptimalColWidths);
    if (cbFitWidth->isChecked())
        o |= pghFitGridToPageWidth;
    // Read even when fitting is off: a disabled radio button keeps its check, so the choice
    // survives until fitting is switched on again.
    if (rbChangeColWidths->isChecked())
        o |= pghFitingByColWidths;
    if (cbStretch->isChecked())
        o |= pghRowAutoStretch;
    if (cbColored->isChecked())
        o |= pghColored;
    if (cbOptimalColWidths->isChecked())
        o |= pghOptimalColWidths;
    s.Options = o;
    s.PrintFontName = ePrintFontName->text().trimmed();
    return s;
}

void TfPrnDBGridXSetupDialog::accept() {
    // A margin that is not a number is refused here, with the field named,
    // rather than quietly kept.
    for (QLineEdit* e : {eTopMargin, eBottomMargin, eLeftMargin, eRightMargin}) {
        // Stops at the first bad field in the order top, bottom, left, right. An empty left
        // margin, for example, gives "'' is not a valid margin for left margin".
        double v = 0;
        if (!ParseMargin(e, v)) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("'%1' is not a valid margin for %2")
                                     .arg(e->text(), e->accessibleName().toLower()));
            e->setFocus();
            return;
        }
    }
    QDialog::accept();
}

bool RunPrnDBGridXSetupDialog(QWidget* parent, TPrnDBGridXSettings& settings) {
    TfPrnDBGridXSetupDialog dialog(parent, settings);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    settings = dialog.Settings();
    return true;
}
