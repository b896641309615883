#pragma once
// The grid print job: lays a data-aware grid out on printer pages into a
// preview printer. A page header and footer with macros, a rich text
// before the grid, the grid (print title, column titles, data rows,
// footers) and a rich text after it.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "platform/grid/TDBGridX.h"
#include "platform/print/PrintTypes.h"
#include "platform/print/TRichTextX.h"

class TPrinterPreview;

// The date in the program's short date form.
QString ShortDateText(const QDate& date);

class TPrintDBGridX : public QObject {
    Q_OBJECT
  public:
    explicit TPrintDBGridX(QObject* owner = nullptr);
    ~TPrintDBGridX() override;

    // The grid to print; forgotten when that grid is destroyed.
    TCustomDBGridX* DBGridX() const { return grid_; }
    void SetDBGridX(TCustomDBGridX* grid) { grid_ = grid; }

    TPrintDBGridXOptions Options = pghFitGridToPageWidth | pghColored;
    TPageParamsX Page;
    TPrintUnitsX Units = MM;
    TPageColontitulX PageHeader, PageFooter;
    QString PrintFontName;  // empty: each font keeps its own face
    QStringList Title;
    TRichTextX BeforeGridText, AfterGridText;
    // Parent of the setup dialog.
    QPointer<QWidget> DialogParent;

    // Pairs (search, replacement) typed into the rich texts while rendering;
    // replaces the list as a whole.
    void SetTextReplacements(const QStringList& pairs);
    const QStringList& TextReplacements() const { return replacements_; }

    // Whether the grid has an open dataset to print.
    bool CanRender() const;
    // Renders into the shared preview printer, which opens the standard
    // preview window; its "Printer setup" edits the settings and renders again.
    void ShowGridPreview();
    // Lays the grid out into the printer; returns when the document is
    // complete or stopped. Nothing happens without an open dataset.
    void RenderGrid(TPrinterPreview* printer);
    // The setup dialog; true when the user confirms.
    bool EditPrintSettings();

    TPrnDBGridXSettings Settings() const;
    void SetSettings(const TPrnDBGridXSettings& settings);

  private:
    struct Render;
    QPointer<TCustomDBGridX> grid_;
    QStringList replacements_;
    bool replacementsSet_ = false;
};

// The header and footer macros of one text: &[Page], &[Pages], &[ShortDate],
// &[Date], &[LongDate] and &[Time], in any letter case; "&&" before a macro
// prints it as written.
QString ExpandPrintMacros(const QString& text, int page, int pages, const QDateTime& now);
