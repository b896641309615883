// The main window's frame: the page control and its pages, the shared
// pop-up menu, the save dialog, and the create and destroy handlers.
#include "ui/Unit1.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/storage/TPropStorageX.h"
#include "platform/ui/TApplicationX.h"
#include "platform/ui/TFormPosition.h"
#include "platform/ui/TSaveDialog.h"
#include "print/PrintDBGridX1.h"

// Not set by the constructor; the creator assigns it. The destructor clears it only if it still
// points to the form being destroyed.
TForm1* Form1 = nullptr;

// A linear search in the order of adding, so of two entries for one field the first wins. The
// controls are borrowed, not owned.
QWidget* TFilterControls::Find(const QString& fieldName) const {
    for (const Item& item : items_)
        if (item.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return item.Control;
    return nullptr;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    setFont(TFont("MS Sans Serif", -11).ToQFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(clBtnFace));
    setPalette(pal);
    move(43, 93);
    resize(688, 515);
    SetFormPosition(this, poScreenCenter);  // until stored bounds apply

    // The frame comes first because it creates the tab sheets that the page builders fill and the
    // shared menu. Tab orders and the print job's grid follow the pages, as they use controls made
    // there.
    CreateFrame();
    CreateGrid1Page();
    CreateGrid2Page();
    CreateMasterDetailPage();
    CreateGrid3DPage();
    CreateDBListPage();
    CreateEditControlsPage();
    SetTabOrders();
    PrintDBGridX1->SetDBGridX(DBGridX1);

    PropStorageX1 = new TPropStorageX(this);
    PropStorageX1->setObjectName("PropStorageX1");
    // The paths follow the object names, such as PageControl1.TabSheet1.DBGridX1, so renaming one
    // of these objects means changing its path here too.
    PropStorageX1->StoredProps = QStringList{
        "<P>.ActiveControl",
        "<P>.Height",
        "<P>.Left",
        "<P>.PixelsPerInch",
        "<P>.Top",
        "<P>.Width",
        "<P>.WindowState",
        "PageControl1.<P>.ActivePage",
        "PageControl1.TabSheet1.DBGridX1.<P>.Columns.ColumnsIndex",
        "PageControl1.TabSheet1.DBGridX1.<P>.Columns.<ForAllItems>.Width",
    };
    // FormDestroy is reached through the storage's callback; the destructor does not call it
    // directly.
    PropStorageX1->OnOwnerDestroy = [this](QObject* sender) { FormDestroy(sender); };

    // Last, because it uses the preview box, label, combo boxes and date editor that the page
    // builders create.
    FormCreate(this);
}

TForm1::~TForm1() {
    // The idle handler is held outside the form and captures this, so it is removed before
    // anything is torn down.
    TApplicationX::SetOnIdle({});
    // The storage saves once more if closing did not, then runs FormDestroy.
    PropStorageX1->OwnerDestroying();
    // Follows the storage's last save, while the grids and their columns still exist.
    DetachHandlers();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::DetachHandlers() {
    // The widget base deletes the controls after this object's members have
    // gone, and a grid or combo box that lets go of its data then reports
    // once more: nothing may call back into the form by then.
    DBGridX1->OnTitleBtnClick = nullptr;
    DBGridX1->OnColWidthsChanged = nullptr;
    DBGridX1->OnKeyDown = nullptr;
    // The column is looked up by field name and may be absent, in which case there is no handler
    // to clear.
    if (TColumnX* vendor = DBGridX1->Columns().FindByFieldName("VNo"))
        vendor->DropDownBox.OnGetCellParams = nullptr;
    DBLookupComboboxX1->OnKeyValueChanged = nullptr;
    DBLookupComboboxX2->OnKeyValueChanged = nullptr;
    DBGridX2->OnDrawColumnCell = nullptr;
    DBGridX2->OnDrawFooterCell = nullptr;
    DBGridX2->OnGetCellParams = nullptr;
    DBGridX2->OnGetFooterParams = nullptr;
    DBGridX2->OnEditButtonClick = nullptr;
    dbgList->OnGetCellParams = nullptr;
    for (TDBGridX* list : {dbgList, dbgList1}) {
        list->OnDragOver = nullptr;
        list->OnDragDrop = nullptr;
    }
}

void TForm1::CreateFrame() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1);

    // Each row holds the address of a page member, which the loop fills. The order of the rows is
    // the order of the tabs.
    const struct {
        QWidget** page;
        const char* name;
        const char* caption;
    } pages[] = {
        {&TabSheet1, "TabSheet1", "Grid1"},         {&TabSheet2, "TabSheet2", "Grid2"},
        {&TabSheet3, "TabSheet3", "Master/Detale"}, {&TabSheet4, "TabSheet4", "Grid3D"},
        {&TabSheet5, "TabSheet5", "DBList"},        {&TabSheet6, "TabSheet6", "Edit Controls"},
    };
    for (const auto& p : pages) {
        *p.page = new QWidget;
        (*p.page)->setObjectName(p.name);
        // The page was created without a parent; the tab widget takes ownership here.
        PageControl1->addTab(*p.page, p.caption);
    }
    PageControl1->setCurrentIndex(0);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // A null caption makes a separator and a null handler leaves the item unconnected; N1 has
    // both.
    const struct {
        QAction** item;
        const char* name;
        const char* caption;
        void (TForm1::*handler)(QObject*);
    } items[] = {
        {&ppmCut, "ppmCut", "Cu&t", &TForm1::ppmCutClick},
        {&ppmCopy, "ppmCopy", "&Copy", &TForm1::ppmCopyClick},
        {&ppmPaste, "ppmPaste", "&Paste", &TForm1::ppmPasteClick},
        {&ppmDelete, "ppmDelete", "&Delete", &TForm1::ppmDeleteClick},
        {&ppmSelectAll, "ppmSelectAll", "Se&lect All", &TForm1::ppmSelectAllClick},
        {&N1, "N1", nullptr, nullptr},
        {&ppmPreview, "ppmPreview", "Pre&view", &TForm1::ppmPreviewClick},
        {&ppmSaveSelection, "ppmSaveSelection", "Save selection as ...",
         &TForm1::ppmSaveSelectionClick},
    };
    for (const auto& it : items) {
        QAction* action =
            it.caption ? PopupMenu1->addAction(it.caption) : PopupMenu1->addSeparator();
        action->setObjectName(it.name);
        *it.item = action;
        if (it.handler) {
            // The lambda needs its own copy of the handler: the table is local to this function
            // and is gone by the time an item is triggered.
            auto handler = it.handler;
            connect(action, &QAction::triggered, this,
                    [this, action, handler] { (this->*handler)(action); });
        }
    }
    // With this policy Qt only sends a signal. The position arrives in the page control's
    // coordinates and must be mapped to the screen for the menu.
    PageControl1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PageControl1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(PageControl1->mapToGlobal(pos)); });

    // Created empty here.
    pmNoVisibleCols = new QMenu(this);
    pmNoVisibleCols->setObjectName("pmNoVisibleCols");

    PrintDBGridX1 = new TPrintDBGridX(this);
    PrintDBGridX1->setObjectName("PrintDBGridX1");
    SetupPrintDBGridX1(*PrintDBGridX1);
    PrintDBGridX1->DialogParent = this;

    // Held by a unique_ptr, unlike the menus and print job above, which the form owns as Qt
    // children.
    SaveDialog1 = std::make_unique<TSaveDialog>();
    SaveDialog1->FileName = "file1";
    // Pairs of caption and file mask separated by bars, five formats in all.
    SaveDialog1->Filter =
        "Text files (*.txt)|*.TXT|Comma separated values (*.csv)|*.CSV|HTML file (*.htm)|*.HTM|"
        "Rich Text Format (*.rtf)|*.RTF|Microsoft Excel Workbook (*.xls)|*.XLS";
}

void TForm1::SetTabOrders() {
    // Panel1's controls in their keyboard sequence.
    QWidget* panel1[] = {bInpPreview, bPreview, bOpenClose,         cCustomPreview,
                         bbCopy,      ToolBar1, DBLookupComboboxX1, DBLookupComboboxX2};
    // Each call links one neighbouring pair, so eight controls take seven calls. The bound on i +
    // 1 keeps the last pair inside the array.
    for (size_t i = 0; i + 1 < std::size(panel1); ++i)
        setTabOrder(panel1[i], panel1[i + 1]);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    // 1. The in-place preview takes the grid's place when it is shown.
    if (auto* pageLayout = qobject_cast<QVBoxLayout*>(TabSheet1->layout())) {
        // Lifts any height limits set on the box, since with them the stretch factor could not let
        // it fill the page.
        PreviewBox1->setMinimumHeight(0);
        PreviewBox1->setMaximumHeight(QWIDGETSIZE_MAX);
        pageLayout->setStretchFactor(PreviewBox1, 1);
    }
    // 2. The idle handler keeps the edit commands' states current.
    TApplicationX::SetOnIdle([this](bool& done) { FormIdle(this, done); });
    // 3. The filter row's controls and the columns they sit under.
    FilterControls = std::make_unique<TFilterControls>();
    // The field names are the keys for Find and the controls stay owned by their page. The number
    // column has only a label under it, while the other two have combo boxes.
    FilterControls->Add("VNo", Label1);
    FilterControls->Add("VName1", DBLookupComboboxX1);
    FilterControls->Add("PDescription", DBLookupComboboxX2);
    // 4. The free-standing date editor starts on today.
    DBDateTimeEditX2->SetValue(QDateTime::currentDateTime());
}

void TForm1::FormDestroy(QObject* /*Sender*/) {
    // From here on FilterControls is null. Resetting it a second time does nothing.
    FilterControls.reset();
}

void TForm1::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Only the first show made by the program places the form, so hiding it and showing
    // it again leaves it where the user moved it.
    if (!shownOnce_ && !event->spontaneous()) {
        shownOnce_ = true;
        PlaceForm(this);
    }
    QWidget::showEvent(event);
}

void TForm1::AttachPopupMenu(TCustomDBGridX* grid) {
    // The grids share one menu that the form owns, so a change to its items shows in each grid
    // attached here.
    grid->PopupMenu = PopupMenu1;
}
