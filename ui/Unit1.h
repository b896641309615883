#pragma once
// The main window: a frame of six pages over the datasets of DataModule1.
// One class in several sources: Unit1.cpp builds the frame and the shared
// components, each Unit1<Page>.cpp builds its page and holds its handlers.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/grid/TDBGridX.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDBCheckBoxX;
class TDBComboBoxX;
class TDBDateTimeEditX;
class TDBEditX;
class TDBLookupComboboxX;
class TDBNumberEditX;
class TDBNavigator;
class TPreviewBox;
class TPrintDBGridX;
class TPropStorageX;
class TSaveDialog;

// The filter controls lined up under the orders grid's columns: pairs of a
// column's field name and the control under it.
class TFilterControls {
  public:
    void Add(const QString& fieldName, QWidget* control) { items_.push_back({fieldName, control}); }
    // The control of a field name, compared without letter case; null when none.
    QWidget* Find(const QString& fieldName) const;
    int Count() const { return static_cast<int>(items_.size()); }

  private:
    struct Item {
        QString FieldName;
        QWidget* Control;
    };
    std::vector<Item> items_;
};

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- frame (Unit1.cpp)
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6;
    QMenu* PopupMenu1;
    QAction *ppmCut, *ppmCopy, *ppmPaste, *ppmDelete, *ppmSelectAll, *N1, *ppmPreview,
        *ppmSaveSelection;
    QMenu* pmNoVisibleCols;
    std::unique_ptr<TSaveDialog> SaveDialog1;
    TPropStorageX* PropStorageX1;                     // the window's settings between runs
    TPrintDBGridX* PrintDBGridX1;                     // the grid print job of the previews
    std::unique_ptr<TFilterControls> FilterControls;  // from FormCreate to FormDestroy

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // ---- Grid1 page (Unit1Orders.cpp)
    QFrame* Panel1;
    QPushButton *bInpPreview, *bPreview, *bOpenClose, *cCustomPreview, *bbCopy;
    QToolBar* ToolBar1;
    QToolButton *ToolButton1, *ToolButton2;
    QLabel* Label1;
    TDBLookupComboboxX *DBLookupComboboxX1, *DBLookupComboboxX2;
    QFrame* PreviewSetupPanel;
    TDBGridX* DBGridX1;
    TPreviewBox* PreviewBox1;

    void bOpenCloseClick(QObject* Sender);
    void bPreviewClick(QObject* Sender);
    // Points the print job at a grid with today's date for "%[Today]".
    void PrepareGridPrint(TCustomDBGridX* grid);
    void DBGridX1TitleBtnClick(TCustomDBGridX* Sender, int ACol, TColumnX* Column);
    void DBGridX1Columns1DropDownBoxGetCellParams(TCustomDBGridX* Sender, TColumnX* Column,
                                                  TFont& AFont, TColor& Background,
                                                  TGridDrawState State);
    void DBGridX1ColWidthsChanged(QObject* Sender);
    void DBLookupComboboxX1KeyValueChanged(QObject* Sender);
    void DBLookupComboboxX2KeyValueChanged(QObject* Sender);
    void SetQueryFilter();
    // The filter text of a vendor number and a part description (either
    // may be empty); the description becomes one quoted literal.
    static QString QueryFilterText(const QVariant& vendorNo, const QVariant& description);

    // ---- previews of the orders page (Unit1Preview.cpp)
    enum TPrintScale { poNone, poProportional, poPrintToFit };
    TPrintScale PrintScale = poProportional;
    int PixelsPerInch = 96;  // the screen resolution the window is laid out for
    QPushButton *bPrint, *bPrinterSetup, *bPrevPage, *bNextPage, *bStop, *bClosePreview;
    QLabel* lPageinfo;
    void bInpPreviewClick(QObject* Sender);
    void bPrintClick(QObject* Sender);
    void bPrinterSetupClick(QObject* Sender);
    void bPrevPageClick(QObject* Sender);
    void bNextPageClick(QObject* Sender);
    void bStopClick(QObject* Sender);
    void bClosePreviewClick(QObject* Sender);
    void PreviewBox1PrinterPreviewChanged(QObject* Sender);
    // Handed to PreviewBox1's preview printer as its printer-setup handler.
    void InplacePrinterSetup();
    void cCustomPreviewClick(QObject* Sender);
    // Takes the picture of the client area for the bitmap preview; tests
    // put a failing capture here.
    std::function<QImage()> CaptureClientArea;
    // The size a captured page of W x H pixels is drawn at on a printer of
    // the given resolution and printable area.
    static QSize PrintedPictureSize(TPrintScale scale, QSize picture, int pixelsPerInch, int dpiX,
                                    int dpiY, int printableWidth, int printableHeight);

    // ---- hidden columns (Unit1HiddenCols.cpp)
    void ToolButton1Click(QObject* Sender);
    void ToolButton2Click(QObject* Sender);
    void HiddenColumnItemClick(QObject* Sender);
    // The menu caption of a column: the title's last two levels, tab-separated.
    static QString HiddenColumnCaption(const QString& titleCaption);

    // ---- edit commands (Unit1Edit.cpp)
    void FormIdle(QObject* Sender, bool& Done);
    void bbCopyClick(QObject* Sender);
    void ppmCutClick(QObject* Sender);
    void ppmCopyClick(QObject* Sender);
    void ppmPasteClick(QObject* Sender);
    void ppmDeleteClick(QObject* Sender);
    void ppmSelectAllClick(QObject* Sender);
    void ppmSaveSelectionClick(QObject* Sender);
    void ppmPreviewClick(QObject* Sender);
    void DBGridX1KeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);

    // ---- Grid2 page (Unit1Grid2.cpp)
    TDBGridX* DBGridX2;
    void DBGridX2DrawColumnCell(TCustomDBGridX* Sender, QPainter& Canvas, const QRect& Rect,
                                int DataCol, TColumnX* Column, TGridDrawState State);
    void DBGridX2DrawFooterCell(TCustomDBGridX* Sender, QPainter& Canvas, int DataCol, int Row,
                                TColumnX* Column, const QRect& Rect, TGridDrawState State);
    void DBGridX2GetCellParams(TCustomDBGridX* Sender, TColumnX* Column, TFont& AFont,
                               TColor& Background, TGridDrawState State);
    void DBGridX2GetFooterParams(TCustomDBGridX* Sender, int DataCol, int Row, TColumnX* Column,
                                 TFont& AFont, TColor& Background, TAlignment& Alignment,
                                 TGridDrawState State, QString& Text);
    void DBGridX2EditButtonClick(QObject* Sender);

    // ---- Master/Detale and Grid3D pages (Unit1MasterDetail.cpp)
    TDBNavigator *DBNavigator2, *DBNavigator3;
    TDBGridX *DBGridX3, *DBGridX4, *DBGridX5;

    // ---- DBList page (Unit1DBList.cpp)
    QFrame* Panel3;
    QCheckBox *cbTitle, *cbShowIndicator, *cbClearSelection, *cbHighlightFocus, *cbMultiselect,
        *cbDragNDrop, *cbDichromatic, *cbInterAppDragNDrop;
    TDBGridX *dbgList, *dbgList1;
    void cbTitleClick(QObject* Sender);
    void cbShowIndicatorClick(QObject* Sender);
    void cbClearSelectionClick(QObject* Sender);
    void cbHighlightFocusClick(QObject* Sender);
    void cbMultiselectClick(QObject* Sender);
    void cbDragNDropClick(QObject* Sender);
    void cbDichromaticClick(QObject* Sender);
    void cbInterAppDragNDropClick(QObject* Sender);
    void dbgListDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                         bool& Accept);
    void dbgList1DragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                          bool& Accept);
    void dbgListDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void dbgList1DragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void dbgListGetCellParams(TCustomDBGridX* Sender, TColumnX* Column, TFont& AFont,
                              TColor& Background, TGridDrawState State);

    // ---- Edit Controls page (Unit1EditControls.cpp)
    QFrame* Bevel1;
    TDBLookupComboboxX *DBLookupComboboxX3, *DBLookupComboboxX4;
    TDBDateTimeEditX *DBDateTimeEditX1, *DBDateTimeEditX2;
    TDBNumberEditX *DBNumberEditX1, *DBNumberEditX2;
    TDBEditX *DBEditX1, *DBEditX2;
    TDBComboBoxX *DBComboBoxX1, *DBComboBoxX2;
    TDBCheckBoxX *DBCheckBoxX1, *DBCheckBoxX2;
    TDBNavigator* DBNavigator1;
    TDBGridX* DBGridX6;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void CreateFrame();
    void CreateGrid1Page();
    void CreateGrid2Page();
    void CreateMasterDetailPage();
    void CreateGrid3DPage();
    void CreateDBListPage();
    void CreateEditControlsPage();
    void CreatePreviewPanel();
    void SetTabOrders();
    // The grid shows the shared pop-up menu.
    void AttachPopupMenu(TCustomDBGridX* grid);
    void DetachHandlers();
    bool shownOnce_ = false;
};

extern TForm1* Form1;
