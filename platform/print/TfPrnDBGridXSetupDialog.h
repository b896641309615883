#pragma once
// The print job's setup dialog: the four margins, fitting to the page
// width and how, the print font, stretching long lines, colours and
// optimal column widths.
#include <QDialog>

#include "platform/print/PrintTypes.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class TfPrnDBGridXSetupDialog : public QDialog {
    Q_OBJECT
  public:
    TfPrnDBGridXSetupDialog(QWidget* parent, const TPrnDBGridXSettings& settings);
    // The edited settings; margins that are not numbers keep their old value.
    TPrnDBGridXSettings Settings() const;

    QLineEdit *eTopMargin, *eBottomMargin, *eLeftMargin, *eRightMargin;
    QCheckBox* cbFitWidth;
    QRadioButton *rbScaleGrid, *rbChangeColWidths;
    QLineEdit* ePrintFontName;
    QCheckBox *cbStretch, *cbColored, *cbOptimalColWidths;

    void accept() override;

  private:
    TPrnDBGridXSettings initial_;
};

// Shows the dialog; on confirmation writes the settings back.
bool RunPrnDBGridXSetupDialog(QWidget* parent, TPrnDBGridXSettings& settings);
