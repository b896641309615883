// The Master/Detale page (orders with the items of the current order) and
// the Grid3D page (employees with salary faces). Both pages are settings of
// their grids and navigators; they run no handlers.
#include <QEvent>
#include <QVBoxLayout>

#include "data/DM1.h"
#include "platform/controls/TDBNavigator.h"
#include "ui/Unit1.h"

namespace {

// Keeps children at their designed distances from the chosen edges of
// their page as the page resizes (the page is designed at 680 x 487).
class TAnchorsX : public QObject {
  public:
    // Bit flags, combined with OR. Two opposite edges make the widget stretch; the right or bottom
    // edge alone makes it move; the left or top edge alone leaves it where it is on that axis.
    enum { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    // The page is the QObject parent, so it deletes this object along with itself and the creator
    // need not keep the pointer.
    TAnchorsX(QWidget* page, QSize designed) : QObject(page), page_(page), designed_(designed) {
        page->installEventFilter(this);
    }
    // The rectangle is given in the coordinates of the page at its designed size. It is applied at
    // once and also stored as the base for later resizes. The widget is kept as a raw pointer, so
    // it has to live as long as the page goes on resizing.
    void Add(QWidget* w, const QRect& rect, int anchors) {
        w->setGeometry(rect);
        items_.push_back({w, rect, anchors});
    }

  protected:
    // Each resize starts again from the designed rectangles, not from the current geometry, so
    // repeated resizing adds up no drift. With the page at 780 x 587, dw and dh are both 100: the
    // orders grid grows from 661 x 197 to 761 x 297, and the items grid moves from y 286 to 386 at
    // an unchanged size.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_ && event->type() == QEvent::Resize) {
            // Negative when the page is smaller than designed; stretched widgets then shrink and
            // the moved ones go left or up.
            const int dw = page_->width() - designed_.width();
            const int dh = page_->height() - designed_.height();
            for (const Item& it : items_) {
                // A copy, because the stored rectangle must keep its designed values for the next
                // resize.
                QRect r = it.rect;
                // Both edges have to be tested before the right edge alone; otherwise a widget
                // anchored left and right would be moved instead of widened.
                if ((it.anchors & akLeft) && (it.anchors & akRight))
                    r.setWidth(r.width() + dw);
                else if (it.anchors & akRight)
                    r.moveLeft(r.left() + dw);
                if ((it.anchors & akTop) && (it.anchors & akBottom))
                    r.setHeight(r.height() + dh);
                else if (it.anchors & akBottom)
                    r.moveTop(r.top() + dh);
                it.widget->setGeometry(r);
            }
        }
        // The base class returns false, so the event is not consumed and the page still handles
        // its own resize.
        return QObject::eventFilter(watched, event);
    }

  private:
    struct Item {
        QWidget* widget;
        // Geometry at the designed page size; eventFilter does not modify it.
        QRect rect;
        int anchors;
    };
    QWidget* page_;
    // The page size at which dw and dh are zero and the widgets sit exactly at their stored
    // rectangles.
    QSize designed_;
    std::vector<Item> items_;
};

// The navigator belongs to the parent widget, which deletes it. The name and the source are set
// here; the caller positions it.
TDBNavigator* MakeNavigator(QWidget* parent, const char* name, TDataSource* source) {
    auto* n = new TDBNavigator(parent);
    n->setObjectName(name);
    n->SetFlat(true);
    n->SetDataSource(source);
    return n;
}

// Leaves the data source out on purpose of order: the callers attach it themselves once the
// columns have been added.
TDBGridX* MakeGrid(QWidget* parent, const char* name) {
    auto* g = new TDBGridX(parent);
    g->setObjectName(name);
    return g;
}

// The type decides what the footer shows, so this serves counts and field values as well as sums.
// An alignment is set only when centred is true; otherwise the column's footer keeps the one it
// has. The column is dereferenced unchecked and must exist already.
void SumFooter(TColumnX* c, TFooterValueType type, const QString& field = QString(),
               bool centred = false) {
    c->Footer.ValueType = type;
    c->Footer.FieldName = field;
    if (centred) {
        c->Footer.Alignment = taCenter;
        c->Footer.HasAlignment = true;
    }
}

}  // namespace

// Lays out two pairs, each a navigator and a grid on the same data source: orders on DataSource2
// and items on DataSource3. Within a pair, the navigator's buttons therefore act on the records
// its grid shows.
void TForm1::CreateMasterDetailPage() {
    auto* anchors = new TAnchorsX(TabSheet3, QSize(680, 487));

    DBNavigator2 = MakeNavigator(TabSheet3, "DBNavigator2", DataModule1->DataSource2);
    DBNavigator2->setAccessibleName("Orders navigator");
    anchors->Add(DBNavigator2, QRect(10, 4, 230, 25), TAnchorsX::akLeft | TAnchorsX::akTop);

    DBGridX3 = MakeGrid(TabSheet3, "DBGridX3");
    DBGridX3->setAccessibleName("Orders");
    TDBGridX* g = DBGridX3;
    // This grid alone takes up the page's growth. Its bottom edge and the lower pair all shift by
    // the same dh, so the designed gap of 27 pixels between the grid (32 + 197 = 229) and the
    // lower navigator at 256 is kept.
    anchors->Add(g, QRect(10, 32, 661, 197),
                 TAnchorsX::akLeft | TAnchorsX::akTop | TAnchorsX::akRight | TAnchorsX::akBottom);
    g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                  dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit |
                  dgMultiSelect);
    g->SetOptionsX(dgxFixed3D | dgxFooter3D | dgxHighlightFocus | dgxClearSelection |
                   dgxTraceColSizing | dgxIncSearch | dgxPreferIncSearch | dgxRowHighlight);
    g->EditActions = geaCopyX | geaSelectAllX;
    g->Flat = true;
    // Applies to the first two columns of the list below, OrderNo and CustNo; reordering that list
    // changes which ones are frozen.
    g->FrozenCols = 2;
    g->ShowHint = true;
    g->Font = TFont("MS Sans Serif", -12);
    g->TitleFont = TFont("MS Sans Serif", -12);
    g->SetFooterRowCount(1);
    g->FooterColor = clBtnFace;
    g->FooterFont = TFont("MS Sans Serif", -12, fsBold);
    g->SumList().SetActive(true);
    // The order of the names is the order of the columns. The lookups after the loop depend on
    // their fields being listed here.
    for (const char* field :
         {"OrderNo",       "CustNo",      "ItemsTotal", "TaxRate",     "Freight",
          "AmountPaid",    "SaleDate",    "ShipDate",   "EmpNo",       "ShipToContact",
          "ShipToAddr1",   "ShipToAddr2", "ShipToCity", "ShipToState", "ShipToZip",
          "ShipToCountry", "ShipToPhone", "ShipVIA",    "PO",          "Terms",
          "PaymentMethod"}) {
        TColumnX* c = g->Columns().Add(field);
        c->ToolTips = true;
    }
    TColumnsX& cols = g->Columns();
    SumFooter(cols.FindByFieldName("OrderNo"), fvtCount, QString(), true);
    cols.FindByFieldName("ItemsTotal")->SetWidth(81);
    SumFooter(cols.FindByFieldName("ItemsTotal"), fvtSum);
    SumFooter(cols.FindByFieldName("TaxRate"), fvtSum);
    SumFooter(cols.FindByFieldName("Freight"), fvtSum);
    cols.FindByFieldName("AmountPaid")->SetWidth(82);
    cols.FindByFieldName("AmountPaid")->ButtonStyle = cbsDropDown;
    SumFooter(cols.FindByFieldName("AmountPaid"), fvtSum);
    // This footer shows the value of another field, PaymentMethod, beneath the sale dates.
    SumFooter(cols.FindByFieldName("SaleDate"), fvtFieldValue, "PaymentMethod", true);
    g->SetDataSource(DataModule1->DataSource2);
    g->LayoutChanged();

    DBNavigator3 = MakeNavigator(TabSheet3, "DBNavigator3", DataModule1->DataSource3);
    DBNavigator3->setAccessibleName("Items navigator");
    anchors->Add(DBNavigator3, QRect(12, 256, 230, 25), TAnchorsX::akLeft | TAnchorsX::akBottom);

    DBGridX4 = MakeGrid(TabSheet3, "DBGridX4");
    DBGridX4->setAccessibleName("Items of the order");
    g = DBGridX4;
    // Anchored left and bottom only, so it keeps its 363 x 183 pixels and just follows the bottom
    // edge of the page.
    anchors->Add(g, QRect(14, 286, 363, 183), TAnchorsX::akLeft | TAnchorsX::akBottom);
    g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgTabs |
                  dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
    g->SetOptionsX(dgxFixed3D | dgxFooter3D | dgxHighlightFocus | dgxClearSelection |
                   dgxTraceColSizing | dgxIncSearch | dgxPreferIncSearch);
    g->Flat = true;
    g->TitleFont = TFont("MS Sans Serif", -11);
    g->SetFooterRowCount(1);
    g->FooterColor = clWindow;
    g->FooterFont = TFont("MS Sans Serif", -11);
    g->SumList().SetActive(true);
    g->SetAutoFitColWidths(true);
    AttachPopupMenu(g);
    for (const char* field : {"OrderNo", "ItemNo", "PartNo", "Qty", "Discount"}) {
        TColumnX* c = g->Columns().Add(field);
        // Overrides the plain footer font given to the grid above; HasFont marks the column's own
        // font as set.
        c->Footer.Font = TFont("MS Sans Serif", -12, fsBold);
        c->Footer.HasFont = true;
    }
    SumFooter(g->Columns().FindByFieldName("OrderNo"), fvtCount, QString(), true);
    SumFooter(g->Columns().FindByFieldName("Qty"), fvtSum);
    g->SetDataSource(DataModule1->DataSource3);
    g->LayoutChanged();

    // Each call puts its second widget right after its first, so the calls must run in chain
    // order. Tab goes from the orders grid to the items grid and only then to the two navigators,
    // although a navigator was created first.
    setTabOrder(DBGridX3, DBGridX4);
    setTabOrder(DBGridX4, DBNavigator2);
    setTabOrder(DBNavigator2, DBNavigator3);
}

// Fills the page with the employees grid. A layout resizes it here, so no anchors are needed.
void TForm1::CreateGrid3DPage() {
    auto* layout = new QVBoxLayout(TabSheet4);
    layout->setContentsMargins(0, 0, 0, 0);
    DBGridX5 = MakeGrid(TabSheet4, "DBGridX5");
    DBGridX5->setAccessibleName("Employees");
    layout->addWidget(DBGridX5);
    TDBGridX* g = DBGridX5;
    g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgTabs |
                  dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
    g->SetOptionsX(dgxFixed3D | dgxFrozen3D | dgxFooter3D | dgxData3D | dgxHighlightFocus |
                   dgxClearSelection | dgxIncSearch | dgxPreferIncSearch | dgxRowHighlight);
    g->EditActions = geaCopyX | geaSelectAllX;
    g->Font = TFont("MS Sans Serif", -12);
    g->TitleFont = TFont("MS Sans Serif", -12, fsBold);
    g->FooterFont = TFont("MS Sans Serif", -12);
    g->SetFooterRowCount(1);
    g->FooterColor = clWindow;
    g->RowLines = 1;
    g->RowHeight = 7;
    g->RowSizingAllowed = true;
    g->UseMultiTitle = true;
    g->SumList().SetActive(true);
    g->SetAutoFitColWidths(true);
    g->ShowHint = true;
    AttachPopupMenu(g);

    // A "|" in a title separates heading levels, which UseMultiTitle turns on. FirstName and
    // LastName share the heading "Name", and Salary and SalaryType share "Salary", so the columns
    // of each pair have to stay side by side.
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {
        {"EmpNo", "Emp No", 69},           {"FirstName", "Name|First", 121},
        {"LastName", "Name|Last", 146},    {"PhoneExt", "Phone Ext", 81},
        {"HireDate", "Hire Date", 82},     {"Salary", "Salary|Sum", 99},
        {"SalaryType", "Salary|Face", 29},
    };
    for (const auto& def : columns) {
        TColumnX* c = g->Columns().Add(def.field);
        c->Title.SetCaption(def.title);
        c->SetWidth(def.width);
        c->Color = clBtnFace;
        c->Footer.Color = clBtnFace;
        c->Footer.HasColor = true;
        c->ToolTips = true;
    }
    TColumnsX& cols = g->Columns();
    cols.FindByFieldName("LastName")->Title.SortMarker = smDownX;
    cols.FindByFieldName("Salary")->Footer.ValueType = fvtSum;
    // KeyList and PickList run in parallel: a key goes with the text at the same position, so "0"
    // stands for "Super smile" and "4" for "So-so". Add or move entries in both lists together.
    TColumnX* face = cols.FindByFieldName("SalaryType");
    face->ImageList = DataModule1->ImageList2;
    face->KeyList = QStringList{"0", "1", "2", "3", "4", "5"};
    face->PickList = QStringList{"Super smile",
                                 "Smile of third degree",
                                 "Smile of second degree",
                                 "Smile of first degree",
                                 "So-so",
                                 "No smile"};
    face->Title.Alignment = taRightJustify;
    // The column is only 29 pixels wide, and a vertical title needs little width.
    face->Title.Orientation = tohVertical;
    g->SetDataSource(DataModule1->dsEmployee);
    g->LayoutChanged();
}
