// The Grid2 page: a second grid over Query1 that paints its cells itself
// (the current row in aqua, rows of quantity 17 in bold) and decorates its
// footer texts.
#include <QPainter>
#include <QVBoxLayout>

#include "data/DM1.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

// Builds the page in a fixed order: grid settings, then columns, then handlers, and the data
// source only near the end, so the first rows the grid receives already meet finished columns and
// installed handlers. LayoutChanged closes the setup.
void TForm1::CreateGrid2Page() {
    auto* layout = new QVBoxLayout(TabSheet2);
    layout->setContentsMargins(0, 0, 0, 0);
    DBGridX2 = new TDBGridX(TabSheet2);
    DBGridX2->setObjectName("DBGridX2");
    DBGridX2->setAccessibleName("Parts of the vendors, painted");
    layout->addWidget(DBGridX2);
    TDBGridX* g = DBGridX2;
    // Cell painting is handed to OnDrawColumnCell, so DBGridX2DrawColumnCell has to end in
    // DefaultDrawColumnCell for the cell contents to appear.
    g->DefaultDrawing = false;
    g->SetOptions(DefaultGridOptions);
    g->SetOptionsX(dgxFixed3D | dgxHighlightFocus | dgxClearSelection | dgxTraceColSizing |
                   dgxIncSearch | dgxPreferIncSearch);
    g->Flat = true;
    g->UseMultiTitle = true;
    g->VTitleMargin = 5;
    g->TitleFont = TFont("MS Sans Serif", -11);
    g->SetFooterRowCount(1);
    g->FooterColor = clWindow;
    g->FooterFont = TFont("MS Sans Serif", -11);
    g->SumList().SetActive(true);
    g->SetAutoFitColWidths(true);
    AttachPopupMenu(g);
    g->ShowHint = true;

    // One entry per column, in display order. footerField names a field other than the column's
    // own: the PDescription footer takes its value from IQty, which is why DBGridX2GetFooterParams
    // labels it as a quantity.
    const struct {
        const char* field;
        int width;
        TFooterValueType footer;
        const char* footerField;
        const char* footerText;
        bool centred;
    } columns[] = {
        {"VNo", 123, fvtStaticText, "", "Count and sum", false},
        {"VName", 117, fvtCount, "", "", true},
        {"PNo", 83, fvtNon, "", "", false},
        {"PDescription", 139, fvtFieldValue, "IQty", "", true},
        {"PCost", 87, fvtSum, "", "", false},
        {"IQty", 92, fvtNon, "", "", true},
    };
    for (const auto& def : columns) {
        TColumnX* c = g->Columns().Add(def.field);
        c->SetWidth(def.width);
        c->ToolTips = true;
        c->Footer.ValueType = def.footer;
        c->Footer.FieldName = def.footerField;
        c->Footer.Value = def.footerText;
        c->Footer.Color = clYellow;
        // A footer's colour, font and alignment each come with a Has flag that marks the column's
        // own value as set; assign the two together.
        c->Footer.HasColor = true;
        c->Footer.Font = TFont("MS Sans Serif", -12, fsBold);
        c->Footer.HasFont = true;
        // VName, PDescription and IQty end up centred and VNo, the static text, left-aligned. PNo
        // and PCost match neither branch, so their HasAlignment stays as it was and no alignment
        // of their own applies.
        if (def.centred) {
            c->Footer.Alignment = taCenter;
            c->Footer.HasAlignment = true;
        } else if (def.footer == fvtStaticText) {
            c->Footer.Alignment = taLeftJustify;
            c->Footer.HasAlignment = true;
        }
    }
    // The result is dereferenced directly, so VName has to remain in the table above. The clicks
    // of the button are handled by DBGridX2EditButtonClick.
    g->Columns().FindByFieldName("VName")->ButtonStyle = cbsDropDown;

    g->OnDrawColumnCell = [this](TCustomDBGridX* s, QPainter& p, const QRect& r, int dataCol,
                                 TColumnX* column, TGridDrawState state) {
        DBGridX2DrawColumnCell(s, p, r, dataCol, column, state);
    };
    g->OnDrawFooterCell = [this](TCustomDBGridX* s, QPainter& p, int dataCol, int row,
                                 TColumnX* column, const QRect& r, TGridDrawState state) {
        DBGridX2DrawFooterCell(s, p, dataCol, row, column, r, state);
    };
    g->OnGetCellParams = [this](TCustomDBGridX* s, TColumnX* column, TFont& font, TColor& bg,
                                TGridDrawState state) {
        DBGridX2GetCellParams(s, column, font, bg, state);
    };
    g->OnGetFooterParams = [this](TCustomDBGridX* s, int dataCol, int row, TColumnX* column,
                                  TFont& font, TColor& bg, TAlignment& alignment,
                                  TGridDrawState state, QString& text) {
        DBGridX2GetFooterParams(s, dataCol, row, column, font, bg, alignment, state, text);
    };
    g->OnEditButtonClick = [this](QObject* s) { DBGridX2EditButtonClick(s); };
    g->SetDataSource(DataModule1->DataSource1);
    g->LayoutChanged();
}

// Finds the current row by geometry instead of by row number: a cell belongs to it when its top
// edge equals that of the dataset's current row. Only the brush is changed here; the painting
// itself is left to the default drawing.
void TForm1::DBGridX2DrawColumnCell(TCustomDBGridX* Sender, QPainter& Canvas, const QRect& Rect,
                                    int DataCol, TColumnX* Column, TGridDrawState State) {
    TDataSet* ds = Sender->DataSet();
    // Only the top of this rectangle is used, so the selected column is just a convenient one to
    // ask for. Without a dataset the rectangle is a null QRect, which is not valid, and no cell is
    // tinted.
    const QRect current =
        ds ? Sender->CellRect(Sender->SelectedIndex(), ds->CurrentRow()) : QRect();
    if (current.isValid() && current.top() == Rect.top()) {
        // The current row is aqua; its focused cell keeps the highlight while
        // the grid has the focus.
        if (!(State & gdFocused) || !Sender->hasFocus())
            Canvas.setBrush(ColorToQColor(clAqua));
    }
    // This comes after the brush is set, since a colour chosen later could not affect the cell
    // already drawn.
    Sender->DefaultDrawColumnCell(Canvas, Rect, DataCol, Column, State);
}

// Adds nothing to the default painting. The visible changes to the footers are made earlier, on
// the text, in DBGridX2GetFooterParams.
void TForm1::DBGridX2DrawFooterCell(TCustomDBGridX* Sender, QPainter& Canvas, int DataCol, int Row,
                                    TColumnX* Column, const QRect& Rect, TGridDrawState State) {
    const QRect rect = Rect;
    Sender->DefaultDrawFooterCell(Canvas, DataCol, Row, Column, rect, State);
}

// The column is ignored and IQty is read from Query1, so the decision is the same for each cell of
// a row and the whole row turns bold. A query without an IQty field leaves the font alone.
void TForm1::DBGridX2GetCellParams(TCustomDBGridX* /*Sender*/, TColumnX* /*Column*/, TFont& AFont,
                                   TColor& /*Background*/, TGridDrawState /*State*/) {
    if (TField* qty = DataModule1->Query1->FindField("IQty"))
        if (qty->Text() == "17")
            AFont.SetStyle(AFont.Style() | fsBold);
}

// Text arrives holding the footer's value and is edited in place: "5" under PDescription becomes
// "Qty = 5", and a count of "12" under VName becomes "12 records". Field names are compared
// without regard to case, and other columns keep their text.
void TForm1::DBGridX2GetFooterParams(TCustomDBGridX* /*Sender*/, int /*DataCol*/, int /*Row*/,
                                     TColumnX* Column, TFont& /*AFont*/, TColor& /*Background*/,
                                     TAlignment& /*Alignment*/, TGridDrawState /*State*/,
                                     QString& Text) {
    if (Column->FieldName().compare("PDescription", Qt::CaseInsensitive) == 0)
        Text = "Qty = " + Text;
    else if (Column->FieldName().compare("VName", Qt::CaseInsensitive) == 0)
        Text += " records";
}

// Lets the user pick a vendor in Form2 and writes the number and the name to the current record.
// Both variables are passed to PickVendor and read back afterwards; the number goes in holding the
// record's present vendor.
void TForm1::DBGridX2EditButtonClick(QObject* /*Sender*/) {
    TQuery* query = DataModule1->Query1;
    QString vendorNo = query->FieldByName("VNo")->AsString();  // empty for null
    QString vendorName;
    // The list is placed by the in-place editor when there is one, otherwise by the grid as a
    // whole.
    QWidget* under = DBGridX2->InplaceEditor() ? DBGridX2->InplaceEditor() : DBGridX2;
    // The record is not put into edit mode until a vendor has been picked, so leaving here changes
    // nothing in the query.
    if (!Form2 || !Form2->PickVendor(under, vendorNo, vendorName))
        return;
    // Both fields are set within one Edit and Post, so the number and the name of the vendor are
    // saved together.
    query->Edit();
    query->FieldByName("VNo")->SetAsString(vendorNo);
    query->FieldByName("VName")->SetAsString(vendorName);
    query->Post();
}
