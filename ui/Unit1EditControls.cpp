// The Edit Controls page: each enhanced edit control twice, bound to the
// orders table on the left and free-standing on the right, with a navigator
// and a small grid on the same table below.
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>

#include "data/DM1.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/controls/TDBNavigator.h"
#include "ui/Unit1.h"

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w = -1,
                  Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // the captions hold "<" and ">"
    label->setText(text);
    label->setAlignment(align | Qt::AlignVCenter);
    label->adjustSize();
    label->setGeometry(x, y, w > 0 ? w : label->width(), label->height());
    return label;
}

constexpr int RowTop = 28;   // the first row of controls
constexpr int RowStep = 27;  // pixels between rows
constexpr int LeftX = 138;   // the data-aware column
constexpr int RightX = 432;  // the free-standing column

}  // namespace

void TForm1::CreateEditControlsPage() {
    QWidget* page = TabSheet6;
    Bevel1 = new QFrame(page);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(4, 14, 670, 2);
    MakeLabel(page, "  Data-aware  ", 131, 8)->setAutoFillBackground(true);
    MakeLabel(page, "  No data-aware  ", 524, 8)->setAutoFillBackground(true);

    const char* kinds[] = {"<- DBLookupComboboxX ->", "<- DBDateTimeEditX ->",
                           "<- DBNumberEditX ->",     "<- DBEditX ->",
                           "<- DBComboBoxX ->",       "<- DBCheckBoxX ->"};
    const char* leftCaptions[] = {"CustNo -> Company", "Sasle Date", "ItemsTotal", "Ship VIA",
                                  "Payment"};
    const char* rightCaptions[] = {"Company", "Today", "Number", "Edit text", "Combo box"};
    for (int row = 0; row < 6; ++row)
        MakeLabel(page, kinds[row], 270, RowTop + row * RowStep, 150, Qt::AlignHCenter);
    for (int row = 0; row < 5; ++row) {
        MakeLabel(page, leftCaptions[row], 8, RowTop + row * RowStep, LeftX - 14, Qt::AlignRight);
        MakeLabel(page, rightCaptions[row], RightX + 127, RowTop + row * RowStep);
    }

    auto makeLookup = [page](const char* name, int x) {
        auto* combo = new TDBLookupComboboxX(page);
        combo->setObjectName(name);
        combo->setGeometry(x, RowTop, 121, 19);
        combo->SetListSource(DataModule1->dstCustomer);
        combo->SetKeyField("CustNo");
        combo->SetListField("Company");
        combo->Flat = true;
        combo->DropDownRows = 50;
        combo->DropDownSizable = true;
        combo->DropDownWidth = -1;
        return combo;
    };
    DBLookupComboboxX3 = makeLookup("DBLookupComboboxX3", LeftX);
    DBLookupComboboxX3->SetDataSource(DataModule1->DataSource2);
    DBLookupComboboxX3->SetDataField("CustNo");
    DBLookupComboboxX4 = makeLookup("DBLookupComboboxX4", RightX);

    DBDateTimeEditX2 = new QDateTimeEdit(page);
    DBDateTimeEditX2->setObjectName("DBDateTimeEditX2");
    DBDateTimeEditX2->setDisplayFormat("M/d/yyyy");  // a date editor: the time is kept, not shown
    DBDateTimeEditX2->setCalendarPopup(true);
    DBDateTimeEditX2->setGeometry(RightX, RowTop + RowStep, 121, 19);

    DBNavigator1 = new TDBNavigator(page);
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->setGeometry(43, 194, 230, 25);
    DBNavigator1->SetFlat(true);
    DBNavigator1->SetDataSource(DataModule1->DataSource2);

    DBGridX6 = new TDBGridX(page);
    DBGridX6->setObjectName("DBGridX6");
    DBGridX6->setGeometry(2, 222, 359, 263);
    TDBGridX* g = DBGridX6;
    g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                  dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
    g->SetOptionsX(dgxFixed3D | dgxHighlightFocus | dgxClearSelection | dgxRowHighlight);
    g->Flat = true;
    g->UseMultiTitle = true;
    g->TitleFont = TFont("MS Sans Serif", -11);
    g->FooterFont = TFont("MS Sans Serif", -11);
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {
        {"CustNo", "", 48},
        {"SaleDate", "Sale Date", 76},
        {"ItemsTotal", "Items Total", 0},
        {"ShipVIA", "Ship VIA", 0},
        {"PaymentMethod", "Payment Method", 51},
        {"TaxRate", "Tax Rate", 39},
    };
    for (const auto& def : columns) {
        TColumnX* c = g->Columns().Add(def.field);
        if (*def.title)
            c->Title.SetCaption(def.title);
        if (def.width > 0)
            c->SetWidth(def.width);
    }
    g->SetDataSource(DataModule1->DataSource2);
    g->LayoutChanged();

    setTabOrder(DBNavigator1, DBGridX6);
}
