#pragma once
// The standard preview window: a maximised, modeless window around a
// preview box, with print, printer setup, zoom, paging, stop and close.
// Created with the shared preview printer on first use; closing it hides
// it, and the next preview reuses it.
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class TPreviewBox;
class TPrinterPreview;

class TPreviewFormX : public QWidget {
    Q_OBJECT
  public:
    explicit TPreviewFormX(QWidget* parent = nullptr);
    ~TPreviewFormX() override;

    TPreviewBox* PreviewX1;
    QPushButton *bPrint, *bPrinterSetup, *bPrevPage, *bNextPage, *bStop, *bClose;
    QComboBox* cbZoom;
    QLabel* lPageInfo;

    void PreviewX1OpenPreviewer(QObject* Sender);
    void PreviewX1PrinterPreviewChanged(QObject* Sender);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void ZoomChosen(int index);
};

// Brings a preview window forward: restored when minimised, shown when
// hidden (maximised or as it is), raised when it is not the active window.
void BringPreviewWindowForward(QWidget* window, bool showMaximized);

// The process-wide preview printer; on first use it is created with the
// standard preview window, as that window's box printer.
TPrinterPreview* SharedPreviewPrinter();
// Makes `printer` the shared preview printer and returns the previous one
// (the standard window's, made now, when none was used yet).
TPrinterPreview* SwapSharedPreviewPrinter(TPrinterPreview* printer);
// The standard preview window, created on first use.
TPreviewFormX* StandardPreviewForm();
