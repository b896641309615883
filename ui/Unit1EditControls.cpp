// The Edit Controls page: each enhanced edit control twice, bound to the
// orders table on the left and free-standing on the right, with a navigator
// and a small grid on the same table below.
#include <QFrame>
#include <QLabel>
#include <utility>

#include "data/DM1.h"
#include "platform/controls/TDBCheckBoxX.h"
#include "platform/controls/TDBComboBoxX.h"
#include "platform/controls/TDBDateTimeEditX.h"
#include "platform/controls/TDBEditX.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/controls/TDBNavigator.h"
#include "platform/controls/TDBNumberEditX.h"
#include "ui/Unit1.h"

namespace {

// Lays out a page that shows pairs of edit controls in rows, one bound to the orders and one
// standing alone. The helpers turn a row number into a position, and MakeControl binds a control
// only when it is given a field name. The left controls, the navigator and the grid share
// DataSource2, so stepping to another order in one of them changes what the others show.
// DataModule1 and TabSheet6 have to exist before CreateEditControlsPage runs, and the tab order is
// set last because it needs the finished controls.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w = -1,
                  Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // the captions hold "<" and ">"
    label->setText(text);
    label->setAlignment(align | Qt::AlignVCenter);
    // Has to follow setText, since the size comes from the text; the height, and the width when w
    // is not positive, are taken from the result.
    label->adjustSize();
    label->setGeometry(x, y, w > 0 ? w : label->width(), label->height());
    return label;
}

constexpr int RowTop = 28;   // the first row of controls
constexpr int RowStep = 27;  // pixels between rows
// The left control spans 138 to 259 and the right one 432 to 553; the middle captions, 270 to 420,
// sit between them. Moving a column means checking that gap again.
constexpr int LeftX = 138;   // the data-aware column
constexpr int RightX = 432;  // the free-standing column
constexpr int EditWidth = 121, EditHeight = 19;
constexpr int CheckWidth = 113, CheckHeight = 17;

// Rows count from 0: row 3 lies at 28 + 3 * 27 = 109.
int RowY(int row) {
    return RowTop + row * RowStep;
}

// A control of the page at its place in a row; bound to a field of the
// orders when one is named.
template <class C>
C* MakeControl(QWidget* page, const char* name, int x, int row, const char* field = nullptr) {
    auto* control = new C(page);
    control->setObjectName(name);
    control->setGeometry(x, RowY(row), EditWidth, EditHeight);
    // Without a field name the control gets no data source at all, and its value comes from the
    // user or from the calls that follow.
    if (field) {
        control->SetDataSource(DataModule1->DataSource2);
        control->SetDataField(field);
    }
    return control;
}

}  // namespace

void TForm1::CreateEditControlsPage() {
    QWidget* page = TabSheet6;
    Bevel1 = new QFrame(page);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(4, 14, 670, 2);
    // The filled background hides the part of the bevel line behind the caption, and the spaces
    // around the text widen the gap. The label must be created after Bevel1 to lie above it.
    MakeLabel(page, "  Data-aware  ", 131, 8)->setAutoFillBackground(true);
    MakeLabel(page, "  No data-aware  ", 524, 8)->setAutoFillBackground(true);

    const char* kinds[] = {"<- DBLookupComboboxX ->", "<- DBDateTimeEditX ->",
                           "<- DBNumberEditX ->",     "<- DBEditX ->",
                           "<- DBComboBoxX ->",       "<- DBCheckBoxX ->"};
    // Five captions for six rows: the check boxes of the last row carry their own text, so the
    // second loop stops at 5.
    const char* leftCaptions[] = {"CustNo -> Company", "Sasle Date", "ItemsTotal", "Ship VIA",
                                  "Payment"};
    const char* rightCaptions[] = {"Company", "Today", "Number", "Edit text", "Combo box"};
    // Row captions as high as the controls, so that their texts line up.
    auto rowLabel = [](QLabel* label) { label->resize(label->width(), EditHeight); };
    for (int row = 0; row < 6; ++row)
        rowLabel(MakeLabel(page, kinds[row], 270, RowY(row), 150, Qt::AlignHCenter));
    for (int row = 0; row < 5; ++row) {
        // From x = 8 with a width of 138 - 14 = 124 the caption ends at 132, six pixels before the
        // control. On the right, 432 + 127 = 559 leaves the same six pixels after the control's
        // end at 553.
        rowLabel(MakeLabel(page, leftCaptions[row], 8, RowY(row), LeftX - 14, Qt::AlignRight));
        rowLabel(MakeLabel(page, rightCaptions[row], RightX + 127, RowY(row)));
    }

    // Both boxes list the customers by Company and identify them by CustNo; only the binding made
    // afterwards sets the left one apart.
    auto makeLookup = [page](const char* name, int x) {
        auto* combo = new TDBLookupComboboxX(page);
        combo->setObjectName(name);
        combo->setGeometry(x, RowTop, EditWidth, EditHeight);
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
    // Ties the box to the order's CustNo, so the order holds the customer's number while the user
    // sees the company name.
    DBLookupComboboxX3->SetDataField("CustNo");
    DBLookupComboboxX4 = makeLookup("DBLookupComboboxX4", RightX);

    DBDateTimeEditX1 =
        MakeControl<TDBDateTimeEditX>(page, "DBDateTimeEditX1", LeftX, 1, "SaleDate");
    DBDateTimeEditX2 = MakeControl<TDBDateTimeEditX>(page, "DBDateTimeEditX2", RightX, 1);
    for (TDBDateTimeEditX* e : {DBDateTimeEditX1, DBDateTimeEditX2})
        e->SetKind(dtkDateX);  // the free one's time is kept, not shown

    DBNumberEditX1 = MakeControl<TDBNumberEditX>(page, "DBNumberEditX1", LeftX, 2, "ItemsTotal");
    DBNumberEditX1->SetEditButton({true, ebsUpDownX});
    DBNumberEditX2 = MakeControl<TDBNumberEditX>(page, "DBNumberEditX2", RightX, 2);
    DBNumberEditX2->SetEditButton({true, ebsDropDownX});
    // No field supplies a value here, so the free control gets a starting one.
    DBNumberEditX2->SetValue(101);

    DBEditX1 = MakeControl<TDBEditX>(page, "DBEditX1", LeftX, 3, "ShipVIA");
    DBEditX1->MRUList.Active = true;
    DBEditX2 = MakeControl<TDBEditX>(page, "DBEditX2", RightX, 3);
    DBEditX2->MRUList.Active = true;
    DBEditX2->SetValue(QStringLiteral("Simple the text"));

    DBComboBoxX1 = MakeControl<TDBComboBoxX>(page, "DBComboBoxX1", LeftX, 4, "PaymentMethod");
    // There are no separate key items, so the texts themselves are what the PaymentMethod field
    // holds.
    DBComboBoxX1->SetItems({"Credit", "Check", "Visa", "COD", "MC", "AmEx", "Cash"});
    DBComboBoxX2 = MakeControl<TDBComboBoxX>(page, "DBComboBoxX2", RightX, 4);
    DBComboBoxX2->SetItems({"Yes", "No"});
    // Keys belong to items by position, so both lists must keep the same length and order when an
    // entry is added.
    DBComboBoxX2->SetKeyItems({"Yes", "No"});
    DBComboBoxX2->SetImages(DataModule1->ilYesNo);
    DBComboBoxX2->SetText("Yes");

    // The numbering runs the other way from the other pairs: here 2 is the bound control on the
    // left and 1 the free one on the right.
    DBCheckBoxX2 = MakeControl<TDBCheckBoxX>(page, "DBCheckBoxX2", LeftX, 5, "TaxRate");
    DBCheckBoxX2->SetValueChecked("1");
    DBCheckBoxX2->SetValueUnchecked("0");
    DBCheckBoxX1 = MakeControl<TDBCheckBoxX>(page, "DBCheckBoxX1", RightX, 5);
    // Allows the third, grayed state; the bound box is not given this setting.
    DBCheckBoxX1->AllowGrayed = true;
    DBCheckBoxX1->SetValueChecked("True");
    DBCheckBoxX1->SetValueUnchecked("False");
    DBCheckBoxX1->setCheckState(Qt::Unchecked);
    for (TDBCheckBoxX* c : {DBCheckBoxX1, DBCheckBoxX2}) {
        c->setText("Check box");
        // MakeControl gave them the edit size of 121 by 19, so the smaller check box size has to
        // be set afterwards.
        c->resize(CheckWidth, CheckHeight);
    }

    DBNavigator1 = new TDBNavigator(page);
    DBNavigator1->setObjectName("DBNavigator1");
    // The last row of controls ends at 163 + 17 = 180 and the navigator at 194 + 25 = 219, just
    // above the grid at 222. Another row of controls would run into it.
    DBNavigator1->setGeometry(43, 194, 230, 25);
    DBNavigator1->SetFlat(true);
    DBNavigator1->SetDataSource(DataModule1->DataSource2);

    DBGridX6 = new TDBGridX(page);
    DBGridX6->setObjectName("DBGridX6");
    DBGridX6->setGeometry(2, 222, 359, 263);
    TDBGridX* g = DBGridX6;
    // Unlike the customer lists, this grid allows editing and selects cells instead of whole rows,
    // so an order can be changed here as well as in the left controls.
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
        // An empty title in the table keeps the column's own caption, and a width of 0 keeps its
        // own width, as for ItemsTotal.
        if (*def.title)
            c->Title.SetCaption(def.title);
        if (def.width > 0)
            c->SetWidth(def.width);
    }
    g->SetDataSource(DataModule1->DataSource2);
    g->LayoutChanged();

    // What a screen reader says for each control; the component names mean
    // nothing to a person, and the two check boxes share one caption.
    const std::pair<QWidget*, const char*> spoken[] = {
        {DBLookupComboboxX3, "Customer of the order"},
        {DBLookupComboboxX4, "Company"},
        {DBDateTimeEditX1, "Sale date"},
        {DBDateTimeEditX2, "Today"},
        {DBNumberEditX1, "Items total"},
        {DBNumberEditX2, "Number"},
        {DBEditX1, "Ship via"},
        {DBEditX2, "Edit text"},
        {DBComboBoxX1, "Payment method"},
        {DBComboBoxX2, "Combo box"},
        {DBNavigator1, "Orders navigator"},
        {DBGridX6, "Orders"},
    };
    for (const auto& [control, name] : spoken)
        control->setAccessibleName(name);
    // The check boxes already have a text that can be read out, so what tells them apart goes into
    // the description instead of the name.
    DBCheckBoxX2->setAccessibleDescription("Tax rate");
    DBCheckBoxX1->setAccessibleDescription("Check box with three states");

    // The left edit controls, the right ones, then the rest as designed.
    QWidget* order[] = {DBLookupComboboxX3, DBDateTimeEditX1,   DBNumberEditX1,   DBEditX1,
                        DBComboBoxX1,       DBLookupComboboxX4, DBDateTimeEditX2, DBNumberEditX2,
                        DBEditX2,           DBComboBoxX2,       DBCheckBoxX1,     DBNavigator1,
                        DBGridX6,           DBCheckBoxX2};
    // Each call places one control directly after the one before it, so the pairs must be linked
    // from front to back. Fourteen controls make 13 links, and testing i + 1 keeps order[i + 1]
    // inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}
