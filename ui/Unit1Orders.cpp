// The Grid1 page: the orders grid over Query1 with its footers and sorting,
// the open/close button and the filter row lined up under the grid.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/DM1.h"
#include "platform/controls/TDBLookupComboboxX.h"
#include "platform/db/DisplayFormat.h"
#include "platform/print/TPreviewBox.h"
#include "platform/print/TPrintDBGridX.h"
#include "platform/ui/TImageList.h"
#include "ui/Unit1.h"

namespace {

// Positions are fixed pixels within the parent; the button is not put into a layout. The parent
// owns it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                        int h) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    return b;
}

// Two overlapping sheets: the picture of the copy button.
QIcon CopyGlyph() {
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // The order matters: the second sheet's white fill covers the corner where the two overlap,
    // which makes it look like the front one.
    p.drawRect(1, 1, 8, 10);
    p.drawRect(6, 4, 8, 10);
    p.setPen(QColor(0, 0, 128));
    // Draws three text lines, at y 7, 9 and 11, inside the front sheet.
    for (int y = 7; y <= 12; y += 2)
        p.drawLine(8, y, 12, y);
    return QIcon(pm);
}

// Shared setup of the two filter combos: keyField supplies the value that goes into the filter,
// listField the text the user sees.
void SetupFilterCombo(TDBLookupComboboxX* combo, TDataSource* list, const QString& keyField,
                      const QString& listField) {
    combo->SetListSource(list);
    combo->SetKeyField(keyField);
    combo->SetListField(listField);
    combo->Flat = true;
    combo->DropDownRows = 50;
    combo->DropDownSizable = true;
    combo->DropDownWidth = -1;
    combo->DropDownSpecRow.Visible = true;
    combo->DropDownSpecRow.CellsText = "<All>";
    // The "<All>" row carries an invalid QVariant. QueryFilterText skips such a value, so choosing
    // the row removes this combo's condition.
    combo->DropDownSpecRow.Value = QVariant();
    combo->DropDownSpecRow.Font = TFont("MS Sans Serif", -11, fsBold);
}

// Each call appends one more footer to the column, so the order of the calls decides the footer
// row: the first call fills the upper row and the second the lower one.
TColumnFooterX* AddStaticFooter(TColumnX* column, const QString& text) {
    TColumnFooterX* f = column->AddFooter();
    f->ValueType = fvtStaticText;
    f->Value = text;
    return f;
}

// Like AddStaticFooter, but the content is worked out from data. The field name is given when the
// value comes from a field other than the column's own.
TColumnFooterX* AddValueFooter(TColumnX* column, TFooterValueType type,
                               const QString& fieldName = QString()) {
    TColumnFooterX* f = column->AddFooter();
    f->ValueType = type;
    f->FieldName = fieldName;
    return f;
}

// HasAlignment marks the footer's own alignment as set and has to accompany the value.
void Align(TColumnFooterX* footer, TAlignment alignment) {
    footer->Alignment = alignment;
    footer->HasAlignment = true;
}

}  // namespace

// Builds the page from top to bottom: tool panel, preview settings, grid and preview box.
// pmNoVisibleCols and the image lists of DataModule1 must exist before this runs, because the tool
// buttons take their menu and icons from them.
void TForm1::CreateGrid1Page() {
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Tool panel: buttons, the hidden-columns tool bar and the filter row.
    Panel1 = new QFrame(TabSheet1);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setFixedHeight(55);
    bInpPreview = MakeButton(Panel1, "bInpPreview", "Inplace preview", 236, 6, 133, 25);
    bPreview = MakeButton(Panel1, "bPreview", "Preview", 100, 6, 133, 25);
    // The caption starts as "Close", which fits a query that is already open. After that,
    // bOpenCloseClick changes it with each successful toggle.
    bOpenClose = MakeButton(Panel1, "bOpenClose", "Close", 5, 6, 84, 25);
    cCustomPreview =
        MakeButton(Panel1, "cCustomPreview", "Custom preview as bitmap", 372, 6, 133, 25);
    bbCopy = MakeButton(Panel1, "bbCopy", "Copy", 516, 6, 84, 25);
    bbCopy->setIcon(CopyGlyph());
    bbCopy->setToolTip("Copy selected area to clipboard");

    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setAccessibleName("Hidden columns");
    ToolBar1->setFixedWidth(67);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setContentsMargins(3, 3, 3, 3);
    ToolBar1->setStyleSheet("QToolBar { border: none; }");
    ToolBar1->setIconSize(QSize(DataModule1->ilArrows->Width(), DataModule1->ilArrows->Height()));
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setAccessibleName("Show the hidden column");
    ToolButton1->setIcon(QIcon(DataModule1->ilArrows->Image(0)));
    // Splits the button in two: the arrow opens the menu of hidden columns, while the main part
    // emits clicked and runs ToolButton1Click, which takes the first menu item.
    ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton1->setMenu(pmNoVisibleCols);
    ToolButton1->setAutoRaise(true);
    // No column has been hidden yet, so there is nothing to bring back; ToolButton2Click enables
    // the button.
    ToolButton1->setEnabled(false);
    ToolButton2 = new QToolButton(ToolBar1);
    ToolButton2->setObjectName("ToolButton2");
    ToolButton2->setAccessibleName("Hide the last column");
    ToolButton2->setIcon(QIcon(DataModule1->ilArrows->Image(1)));
    ToolButton2->setAutoRaise(true);
    ToolBar1->addWidget(ToolButton1);
    ToolBar1->addWidget(ToolButton2);
    // Only the tool bar is in this layout, and the stretch pushes it to the right end. The
    // buttons, label and combos are placed by setGeometry and are not moved by it.
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addStretch();
    panelLayout->addWidget(ToolBar1);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText("<Filter>");
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(42, 38, 34, 13);
    DBLookupComboboxX1 = new TDBLookupComboboxX(Panel1);
    DBLookupComboboxX1->setAccessibleName("Vendor filter");
    DBLookupComboboxX1->setObjectName("DBLookupComboboxX1");
    // The x and the width are a starting position. For a control found in FilterControls,
    // DBGridX1ColWidthsChanged replaces both and keeps the y and the height given here.
    DBLookupComboboxX1->setGeometry(121, 34, 140, 19);
    SetupFilterCombo(DBLookupComboboxX1, DataModule1->dsVendors, "VendorNo", "VendorName");
    DBLookupComboboxX2 = new TDBLookupComboboxX(Panel1);
    DBLookupComboboxX2->setAccessibleName("Part filter");
    DBLookupComboboxX2->setObjectName("DBLookupComboboxX2");
    DBLookupComboboxX2->setGeometry(358, 34, 149, 19);
    // The description is both key and shown text, because the filter compares PDescription with
    // the text itself. The vendor combo differs: it shows a name but yields a number.
    SetupFilterCombo(DBLookupComboboxX2, DataModule1->dsPartsDescriprion, "Description",
                     "Description");

    // PreviewSetupPanel and PreviewBox1 have to exist by the time the layout takes them further
    // down.
    CreatePreviewPanel();

    // The orders grid.
    DBGridX1 = new TDBGridX(TabSheet1);
    DBGridX1->setObjectName("DBGridX1");
    DBGridX1->setAccessibleName("Parts of the vendors");
    TDBGridX* g = DBGridX1;
    g->Font = TFont("MS Sans Serif", -12);
    g->TitleFont = TFont("MS Sans Serif", -12);
    g->FooterFont = TFont("MS Sans Serif", -12, fsBold);
    g->FooterColor = clYellow;
    g->Flat = true;
    g->ShowHint = true;
    AttachPopupMenu(g);
    g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                  dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit |
                  dgMultiSelect);
    g->SetOptionsX(dgxFixed3D | dgxResizeWholeRightPart | dgxHighlightFocus | dgxClearSelection |
                   dgxFitRowHeightToText | dgxAutoSortMarking | dgxMultiSortMarking |
                   dgxTraceColSizing | dgxIncSearch | dgxPreferIncSearch | dgxRowHighlight);
    g->UseMultiTitle = true;
    g->VTitleMargin = 5;
    g->TitleImages = DataModule1->ImageList1;
    g->RowLines = 1;
    g->RowHeight = 2;
    g->RowSizingAllowed = true;
    g->EditActions = geaCutX | geaCopyX | geaPasteX | geaDeleteX | geaSelectAllX;
    // Two footer rows, which the two footers per column below fill. The upper row deals with the
    // sum of cost; the lower one holds the record count and the vendor number.
    g->SetFooterRowCount(2);
    g->SumList().SetActive(true);
    g->SetAutoFitColWidths(true);

    // Settings common to all columns of this grid. The returned pointer lets each column add its
    // own widths, titles and footers.
    auto addColumn = [g](const QString& field) {
        TColumnX* c = g->Columns().Add(field);
        c->ToolTips = true;
        c->AlwaysShowEditButton = true;
        c->DropDownBox.Sizable = true;
        return c;
    };
    TColumnX* c = addColumn("VNo");
    c->Title.TitleButton = true;
    // These two texts label the footers of the next column: the sum of PCost in the upper row and
    // the record count in the lower one.
    Align(AddStaticFooter(c, "Sum of cost"), taLeftJustify);
    Align(AddStaticFooter(c, "Record count"), taLeftJustify);

    c = addColumn("VName1");
    c->Title.SetCaption("Vendor of parts|Vendor Name|2");
    c->SetWidth(139);
    // Four list columns, separated by semicolons. The CellsText of the special row below has four
    // parts in the same order, so a field added here needs a part there too.
    c->DropDownBox.ListFields = "VendorName;City;State;FAX";
    c->DropDownBox.ShowTitles = true;
    c->DropDownBox.UseMultiTitle = true;
    c->DropDownBox.ColumnResize = true;
    c->DropDownBox.ColLines = true;
    c->DropDownBox.EllipsisInCells = true;
    c->DropDownBox.ShowHints = true;
    c->DropDownBox.Rows = 14;
    c->DropDownBox.Width = -1;
    c->DropDownBox.OnGetCellParams = [this](TCustomDBGridX* s, TColumnX* col, TFont& f, TColor& b,
                                            TGridDrawState st) {
        DBGridX1Columns1DropDownBoxGetCellParams(s, col, f, b, st);
    };
    c->DropDownSpecRow.Visible = true;
    c->DropDownSpecRow.CellsText = "<Empty>;<Null>;<Null>;<Null>";
    // Picking the special row gives the column an invalid QVariant, that is, no vendor.
    c->DropDownSpecRow.Value = QVariant();
    c->DropDownSpecRow.Font = TFont("MS Sans Serif", -11, fsBold);
    // The sum is taken over PCost although it stands under the vendor name, so the field has to be
    // named.
    Align(AddValueFooter(c, fvtSum, "PCost"), taCenter);
    Align(AddValueFooter(c, fvtCount), taCenter);

    c = addColumn("PNo");
    c->Title.TitleButton = true;

    c = addColumn("PDescription");
    c->SetWidth(149);
    c->Title.TitleButton = true;
    // Captions for the PCost footers to the right: its sum above, and the VNo of the record below.
    AddStaticFooter(c, "Sum");
    AddStaticFooter(c, "Vendor No");

    c = addColumn("PCost");
    c->SetWidth(89);
    c->Title.TitleButton = true;
    c->ButtonStyle = cbsUpDown;
    c->Increment = 0.1;
    // The initial sort marks: PCost has index 1 and IQty index 2, so IQty orders rows only where
    // the costs are equal.
    c->Title.SortMarker = smDownX;
    c->Title.SortIndex = 1;
    AddValueFooter(c, fvtSum);
    AddValueFooter(c, fvtFieldValue, "VNo");

    c = addColumn("IQty");
    c->SetWidth(41);
    c->Title.TitleButton = true;
    c->Title.SortMarker = smDownX;
    c->Title.SortIndex = 2;

    c = addColumn("VPreferred");
    c->Title.SetCaption("Preferred");
    c->Title.Hint = "Preferred";
    // At a width of 20 the caption has no room, so the title uses an image from TitleImages, set
    // to ImageList1 above, and the hint carries the word.
    c->Title.ImageIndex = 0;
    c->SetWidth(20);
    c->Title.TitleButton = true;
    c->Checkboxes = true;
    c->SetAlignment(taCenter);

    g->OnTitleBtnClick = [this](TCustomDBGridX* s, int col, TColumnX* column) {
        DBGridX1TitleBtnClick(s, col, column);
    };
    // Keeps the filter row aligned with the columns. The handler does nothing until FilterControls
    // exists, so width changes during construction do no harm.
    g->OnColWidthsChanged = [this](QObject* s) { DBGridX1ColWidthsChanged(s); };
    g->OnKeyDown = [this](QObject* s, int& key, Qt::KeyboardModifiers shift) {
        DBGridX1KeyDown(s, key, shift);
    };
    // Attached after the columns and handlers, so the first data finds the grid complete.
    g->SetDataSource(DataModule1->DataSource1);
    g->LayoutChanged();

    layout->addWidget(Panel1);
    layout->addWidget(PreviewSetupPanel);
    // The only widget with a stretch factor: the grid takes the spare height, and the others keep
    // their own.
    layout->addWidget(DBGridX1, 1);
    layout->addWidget(PreviewBox1);

    connect(bOpenClose, &QPushButton::clicked, this, [this] { bOpenCloseClick(bOpenClose); });
    connect(bPreview, &QPushButton::clicked, this, [this] { bPreviewClick(bPreview); });
    connect(bInpPreview, &QPushButton::clicked, this, [this] { bInpPreviewClick(bInpPreview); });
    connect(cCustomPreview, &QPushButton::clicked, this,
            [this] { cCustomPreviewClick(cCustomPreview); });
    connect(bbCopy, &QPushButton::clicked, this, [this] { bbCopyClick(bbCopy); });
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(ToolButton2); });
    DBLookupComboboxX1->OnKeyValueChanged = [this](QObject* s) {
        DBLookupComboboxX1KeyValueChanged(s);
    };
    DBLookupComboboxX2->OnKeyValueChanged = [this](QObject* s) {
        DBLookupComboboxX2KeyValueChanged(s);
    };
}

// Points the shared print component at the given grid and refreshes its replacements. The list
// holds a placeholder followed by its text. It is set anew on each call so that the date is that
// of the printout and not of the program's start.
void TForm1::PrepareGridPrint(TCustomDBGridX* grid) {
    PrintDBGridX1->SetDBGridX(grid);
    PrintDBGridX1->SetTextReplacements({"%[Today]", ShortDateText(QDate::currentDate())});
}

void TForm1::bPreviewClick(QObject* /*Sender*/) {
    PrepareGridPrint(DBGridX1);
    PrintDBGridX1->ShowGridPreview();
}

// The branch is chosen by the query's real state, not by the caption, so a query opened or closed
// elsewhere is still toggled correctly. The caption is changed after the call has succeeded.
void TForm1::bOpenCloseClick(QObject* /*Sender*/) {
    TQuery* query = DataModule1->Query1;
    if (query->Active()) {
        query->Close();
        bOpenClose->setText("Open");
    } else {
        query->Open();  // a failure leaves the caption as it was
        bOpenClose->setText("Close");
    }
}

void TForm1::DBGridX1TitleBtnClick(TCustomDBGridX* /*Sender*/, int /*ACol*/, TColumnX* /*Column*/) {
    // Sorting is the grid's own marking; nothing more happens on a title click.
}

// Colours the rows of the vendor list. The column is ignored and the state is read from the
// current record of qrVendors, so the whole row turns red and not just its State cell.
void TForm1::DBGridX1Columns1DropDownBoxGetCellParams(TCustomDBGridX* /*Sender*/,
                                                      TColumnX* /*Column*/, TFont& AFont,
                                                      TColor& /*Background*/,
                                                      TGridDrawState /*State*/) {
    // The list draws one vendor row at a time; California vendors show in red.
    if (TField* state = DataModule1->qrVendors->FindField("State"))
        if (state->AsString() == "CA")
            AFont.SetColor(clRed);
}

// ---------------------------------------------------------------- filter row

QString TForm1::QueryFilterText(const QVariant& vendorNo, const QVariant& description) {
    // Builds the filter from up to two conditions. Vendor 3 with the part "Air valve" gives VNo =
    // 3 And  PDescription = 'Air valve'. With one value missing, only the other condition remains;
    // with both missing, the text is empty, which means no filter.
    QString text;
    // The test is for a missing value, not for zero: a vendor number of 0 still produces a
    // condition.
    if (vendorNo.isValid() && !vendorNo.isNull())
        text = "VNo = " + FloatToStrG(vendorNo.toDouble());
    if (description.isValid() && !description.isNull()) {
        QString literal = description.toString();
        // Apostrophes are doubled so that one inside a description does not end the literal:
        // O'Ring becomes 'O''Ring'.
        literal.replace('\'', "''");
        const QString part = "PDescription = '" + literal + "'";
        text = text.isEmpty() ? part : text + " And  " + part;
    }
    return text;
}

// Rebuilds the whole filter from both combos each time, so changing one keeps the condition of the
// other.
void TForm1::SetQueryFilter() {
    const QString text =
        QueryFilterText(DBLookupComboboxX1->KeyValue(), DBLookupComboboxX2->KeyValue());
    TQuery* query = DataModule1->Query1;
    if (query->Active()) {
        // Ends a pending edit before the filter can move the query to other records.
        query->CheckBrowseMode();  // a post that fails leaves the filter unchanged
        if (query->Filter() != text)
            query->SetFilter(text);
        // Runs even when the text is unchanged, so a choice in either combo leaves the query on
        // its first record.
        query->First();
    } else {
        query->SetFilter(text);  // the query applies it when it opens
    }
}

void TForm1::DBLookupComboboxX1KeyValueChanged(QObject* /*Sender*/) {
    SetQueryFilter();
}

void TForm1::DBLookupComboboxX2KeyValueChanged(QObject* /*Sender*/) {
    SetQueryFilter();
}

// Walks the columns from left to right, adding up their widths, and moves each filter control
// under the column of its field. The control's own y and height are kept.
void TForm1::DBGridX1ColWidthsChanged(QObject* /*Sender*/) {
    if (!FilterControls)
        return;  // still being built
    int x = 13;  // the first data column starts right of the indicator
    const TColumnsX& columns = DBGridX1->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumnX* column = columns[i];
        const int width = column->DisplayWidth();
        // Columns without a control are skipped, but their width still counts below. A first
        // column 60 wide puts its control at x 14 with a width of 59.
        if (QWidget* control = FilterControls->Find(column->FieldName()))
            control->setGeometry(x + 1, control->y(), width - 1, control->height());
        // The extra pixel is the line between columns. In the same example the next column starts
        // at 13 + 60 + 1 = 74, and its control at 75.
        x += width + 1;
    }
}
