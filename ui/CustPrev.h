#pragma once
// The custom preview window: shows every page of the main window as a
// picture and can print them. Created hidden at start-up; it is filled and
// shown by the custom preview command of the orders page.
#include <QWidget>

class QFrame;
class QPushButton;
class QStatusBar;
class TPreviewBox;

class TfCustomPreview : public QWidget {
    Q_OBJECT
  public:
    explicit TfCustomPreview(QWidget* parent = nullptr);

    QFrame* Panel1;
    QPushButton *bPrint, *bPrinterSetupDialog, *bPrevPage, *bNextPage, *bStop, *bClose;
    TPreviewBox* PreviewBox1;
    QStatusBar* StatusBar1;

    void bPrintClick(QObject* Sender);
    void bPrinterSetupDialogClick(QObject* Sender);
    void bPrevPageClick(QObject* Sender);
    void bNextPageClick(QObject* Sender);
    void bCloseClick(QObject* Sender);
    void PreviewBox1OpenPreviewer(QObject* Sender);
    void PreviewBox1PrinterPreviewChanged(QObject* Sender);
};

extern TfCustomPreview* fCustomPreview;
