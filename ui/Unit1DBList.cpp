// The DBList page: the customer list with check boxes that switch its grid
// options, and the second list that customer records are dragged into.
#include <QCheckBox>
#include <QFrame>
#include <QVBoxLayout>

#include "data/DM1.h"
#include "ui/Unit1.h"

namespace {

void SetOption(TDBGridX* grid, TGridOption option, bool on) {
    grid->SetOptions(on ? grid->Options() | option : grid->Options() & ~option);
}

void SetOptionX(TDBGridX* grid, TGridOptionX option, bool on) {
    grid->SetOptionsX(on ? grid->OptionsX() | option : grid->OptionsX() & ~option);
}

}  // namespace

void TForm1::CreateDBListPage() {
    auto* layout = new QVBoxLayout(TabSheet5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel3 = new QFrame(TabSheet5);
    Panel3->setObjectName("Panel3");
    Panel3->setFrameStyle(QFrame::NoFrame);
    Panel3->setFixedHeight(41);

    const struct {
        QCheckBox** box;
        const char* name;
        const char* caption;
        int x, y;
        bool checked;
        void (TForm1::*handler)(QObject*);
    } boxes[] = {
        {&cbTitle, "cbTitle", "Show title", 8, 4, true, &TForm1::cbTitleClick},
        {&cbShowIndicator, "cbShowIndicator", "Show indicator", 118, 4, true,
         &TForm1::cbShowIndicatorClick},
        {&cbClearSelection, "cbClearSelection", "Clear selection", 228, 4, false,
         &TForm1::cbClearSelectionClick},
        {&cbHighlightFocus, "cbHighlightFocus", "Highlight focus", 336, 4, false,
         &TForm1::cbHighlightFocusClick},
        {&cbMultiselect, "cbMultiselect", "Multiselect", 8, 20, true, &TForm1::cbMultiselectClick},
        {&cbDragNDrop, "cbDragNDrop", "Drag&&Drop", 118, 20, false, &TForm1::cbDragNDropClick},
        {&cbDichromatic, "cbDichromatic", "Dichromatic", 228, 20, false,
         &TForm1::cbDichromaticClick},
        {&cbInterAppDragNDrop, "cbInterAppDragNDrop", "Interapplication Drag&&Drop", 336, 20, false,
         &TForm1::cbInterAppDragNDropClick},
    };
    for (const auto& def : boxes) {
        auto* box = new QCheckBox(def.caption, Panel3);
        box->setObjectName(def.name);
        box->setGeometry(def.x, def.y, def.x == 336 ? 200 : 105, 17);
        box->setChecked(def.checked);
        *def.box = box;
        auto handler = def.handler;
        connect(box, &QCheckBox::clicked, this, [this, box, handler] { (this->*handler)(box); });
    }
    cbInterAppDragNDrop->hide();

    auto makeList = [this](const char* name, TDataSource* source, bool toolTips) {
        auto* g = new TDBGridX(TabSheet5);
        g->setObjectName(name);
        for (const auto& [field, width] : {std::pair{"Company", 274}, std::pair{"Country", 152},
                                           std::pair{"City", 145}, std::pair{"State", 62}}) {
            TColumnX* c = g->Columns().Add(field);
            c->SetWidth(width);
            c->ToolTips = toolTips;
        }
        g->ShowHint = toolTips;
        g->SetOptionsX(dgxFixed3D | dgxIncSearch | dgxPreferIncSearch);
        g->EditActions = geaCopyX | geaSelectAllX;
        g->SetBorderStyle(bsNone);
        g->Flat = true;
        g->Ctl3D = false;
        g->SumList().SetActive(true);
        g->SumList().VirtualRecords = true;
        g->FooterColor = clWindow;
        g->FooterFont = TFont("MS Sans Serif", -11);
        g->TitleFont = TFont("MS Sans Serif", -11);
        g->SetAutoFitColWidths(true);
        AttachPopupMenu(g);
        g->SetDataSource(source);
        return g;
    };
    dbgList = makeList("dbgList", DataModule1->dsCustomer, true);
    dbgList->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgTabs | dgRowSelect |
                        dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
    dbgList->DragMode = dmManual;
    dbgList->OnGetCellParams = [this](TCustomDBGridX* s, TColumnX* c, TFont& f, TColor& b,
                                      TGridDrawState st) { dbgListGetCellParams(s, c, f, b, st); };
    dbgList->LayoutChanged();
    dbgList1 = makeList("dbgList1", DataModule1->dsCustomer2, false);
    dbgList1->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgTabs | dgRowSelect |
                         dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
    dbgList1->DragMode = dmAutomatic;
    dbgList1->setFixedHeight(234);
    dbgList1->LayoutChanged();
    dbgList1->hide();

    layout->addWidget(Panel3);
    layout->addWidget(dbgList, 1);
    layout->addWidget(dbgList1);
}

void TForm1::cbTitleClick(QObject* /*Sender*/) {
    SetOption(dbgList, dgTitles, cbTitle->isChecked());
}

void TForm1::cbShowIndicatorClick(QObject* /*Sender*/) {
    SetOption(dbgList, dgIndicator, cbShowIndicator->isChecked());
}

void TForm1::cbClearSelectionClick(QObject* /*Sender*/) {
    SetOptionX(dbgList, dgxClearSelection, cbClearSelection->isChecked());
}

void TForm1::cbHighlightFocusClick(QObject* /*Sender*/) {
    SetOptionX(dbgList, dgxHighlightFocus, cbHighlightFocus->isChecked());
}

void TForm1::cbMultiselectClick(QObject* /*Sender*/) {
    SetOption(dbgList, dgMultiSelect, cbMultiselect->isChecked());
}

void TForm1::cbDragNDropClick(QObject* /*Sender*/) {
    if (cbDragNDrop->isChecked()) {
        dbgList->DragMode = dmAutomatic;
        dbgList1->setVisible(!cbInterAppDragNDrop->isChecked());
    } else {
        dbgList->DragMode = dmManual;
        dbgList1->hide();
    }
}

void TForm1::cbInterAppDragNDropClick(QObject* /*Sender*/) {
    dbgList1->setVisible(!cbInterAppDragNDrop->isChecked());
}

void TForm1::cbDichromaticClick(QObject* /*Sender*/) {
    dbgList->viewport()->update();
}

void TForm1::dbgListGetCellParams(TCustomDBGridX* /*Sender*/, TColumnX* /*Column*/,
                                  TFont& /*AFont*/, TColor& Background, TGridDrawState /*State*/) {
    if (!cbDichromatic->isChecked())
        return;
    const int recNo = dbgList->SumList().RecNo();
    Background = recNo % 2 == 1 ? TColor(16762052) : TColor(16768477);
}
