// The DBList page: the customer list with check boxes that switch its grid
// options, and the second list that customer records are dragged into.
#include <QCheckBox>
#include <QFrame>
#include <QVBoxLayout>
#include <exception>
#include <utility>
#include <vector>

#include "data/DM1.h"
#include "ui/Unit1.h"

namespace {

// Builds a page with two customer grids and moves records between them by drag and drop.
// CreateDBListPage creates the check boxes and both grids and connects their handlers, which turn
// the state of a box into grid options, a drag mode, visibility or a repaint. A drop hands both
// grids to MoveListRecords, which copies a record with AppendCopy before it deletes the original.
// Building the page does not run the check box handlers, so the options set there for dbgList have
// to agree with the boxes' starting states.
void SetOption(TDBGridX* grid, TGridOption option, bool on) {
    grid->SetOptions(on ? grid->Options() | option : grid->Options() & ~option);
}

// Same scheme for the second option set: on adds the bit, off masks out just that bit, and the
// grid's other options keep their values.
void SetOptionX(TDBGridX* grid, TGridOptionX option, bool on) {
    grid->SetOptionsX(on ? grid->OptionsX() | option : grid->OptionsX() & ~option);
}

// Appends the source's current record to the target, field by field in
// position order; a field or post the target refuses leaves no half record.
void AppendCopy(TDataSet* target, TDataSet* source) {
    // Stands before the try, so a failing Append goes straight to the caller and Cancel runs only
    // once a new record has been started.
    target->Append();
    try {
        // The target's field count sets the range, so the source needs at least as many fields, in
        // the same order; names are not compared.
        for (int i = 0; i < target->FieldCount(); ++i)
            target->Fields(i)->SetAsVariant(source->Fields(i)->AsVariant());
        target->Post();
    } catch (...) {
        // Drops the unposted record before the error travels on, so the target is out of insert
        // mode when MoveListRecords goes on working with it.
        target->Cancel();
        throw;
    }
}

// Moves the records selected in the list `source` into the list `target`.
// Every record ends up in exactly one of the two lists: when the target
// refuses a record, the ones already copied are still taken out of the
// source, the refused one and those after it stay there (still selected),
// and the error goes on to the user.
void MoveListRecords(TDBGridX* target, TDBGridX* source) {
    TDataSet* t = target->DataSet();
    TDataSet* s = source->DataSet();
    // Leaves before anything has changed when either grid has no dataset or its dataset is closed.
    if (!t || !s || !t->Active() || !s->Active())
        return;
    // Both guards last to the end of the function, the rethrow included, so the stepping through
    // records and the rollback below happen while they are held.
    const TDataSet::TControlsDisabled targetQuiet(t);
    const TDataSet::TControlsDisabled sourceQuiet(s);
    // Appending moves the target's current record, so its position is taken now and restored once
    // the copying is over.
    const TGridPositionX position = target->SaveGridPosition();
    TDBGridXSelection& selection = source->Selection();
    TBookmarkListX& listed = selection.Rows();
    std::vector<TBookmark> unmoved;
    std::vector<std::pair<TBookmark, TBookmark>> copies;  // (source record, its copy)
    std::exception_ptr failure;
    switch (selection.SelectionType()) {
        case gstRecordBookmarks: {
            const std::vector<TBookmark> bookmarks = listed.Bookmarks();
            std::size_t copied = 0;
            try {
                // The counter is declared outside the try because the handler needs it: at a
                // failure it is the index of the record that was refused.
                for (; copied < bookmarks.size(); ++copied) {
                    s->GotoBookmark(bookmarks[copied]);
                    AppendCopy(t, s);
                    // After the post the target stands on the new record, so this bookmark names
                    // the copy. The pair lets the rollback find the copy of a record that the
                    // source would not delete.
                    copies.emplace_back(bookmarks[copied], t->GetBookmark());
                }
            } catch (...) {
                failure = std::current_exception();
                // With A, B and C selected and B refused, copied is 1, so unmoved becomes B and C.
                // Taking those two out of the selection leaves A, the only one DeleteFromDataSet
                // may then delete.
                unmoved.assign(bookmarks.begin() + copied, bookmarks.end());
                for (TBookmark b : unmoved)
                    listed.Remove(b);
            }
            break;
        }
        case gstAll:
            try {
                s->First();
                // There is no call to Next: deleting the current record brings up the following
                // one, and a further step would skip every second record.
                while (!s->Eof()) {
                    AppendCopy(t, s);
                    try {
                        s->Delete();
                    } catch (...) {
                        // The target still stands on the copy just posted, so this removes that
                        // copy and not an older record.
                        t->Delete();  // the copy goes again: the record stays where it was
                        throw;
                    }
                }
                // Reached only when the whole source has been moved; after an error the selection
                // is left as it was, covering the records that remain.
                selection.Clear();
            } catch (...) {
                failure = std::current_exception();
            }
            break;
        default:
            break;
    }
    target->RestoreGridPosition(position);
    try {
        // Deletes the originals only after the copying, so an error while copying cannot lose a
        // record. The refused records are no longer in this list.
        listed.DeleteFromDataSet();
    } catch (...) {
        // The source kept some records: their copies go again.
        if (!failure)
            failure = std::current_exception();
        // Only a record that is still in the source loses its copy. If A was deleted and B was
        // kept, A's bookmark is no longer valid and its copy stays, being the only one left, while
        // B's copy is deleted.
        for (const auto& [original, copy] : copies)
            if (s->BookmarkValid(original) && t->BookmarkValid(copy)) {
                t->GotoBookmark(copy);
                t->Delete();
            }
        target->RestoreGridPosition(position);
    }
    // The records taken out of the selection to protect them from the deletion go back in, so the
    // user can try them again.
    if (!unmoved.empty()) {
        for (TBookmark b : unmoved)
            listed.Add(b);
        selection.SelectRows();
    }
    s->Refresh();
    // Comes last, so that the rollback, the selection and the refresh are finished before the
    // caller sees the error.
    if (failure)
        std::rethrow_exception(failure);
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

    // Each row holds the address of the form's pointer, which the loop fills in, and the member
    // function to call on a click. The doubled ampersand in a caption shows as a single one, since
    // Qt takes a lone one as a shortcut mark.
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
        // Columns start 108 to 110 pixels apart, so a width of 105 keeps neighbours from
        // overlapping; the last column has room for its longer caption. The lower row ends at 20 +
        // 17 = 37, inside the panel's 41.
        box->setGeometry(def.x, def.y, def.x == 336 ? 200 : 105, 17);
        box->setChecked(def.checked);
        *def.box = box;
        auto handler = def.handler;
        // The clicked signal comes from the user's action and not from setChecked, so a state set
        // in code needs its handler called separately. The handler is captured by value because
        // the table is gone once this method returns.
        connect(box, &QCheckBox::clicked, this, [this, box, handler] { (this->*handler)(box); });
    }
    // cbDragNDropClick still reads this box: unchecked, as the table creates it, it lets the
    // second list appear.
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
        // MayCut, MayPaste and MayDelete require their own action bits, so with these two the menu
        // offers only copying, saving and selecting all, besides the preview.
        g->EditActions = geaCopyX | geaSelectAllX;
        g->SetBorderStyle(bsNone);
        g->Flat = true;
        g->Ctl3D = false;
        // dbgListGetCellParams takes the record numbers for its row colours from this list.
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
    dbgList->setAccessibleName("Customers");
    // Titles, indicator and multiselect are on here because their boxes start checked; change a
    // starting state in both places.
    dbgList->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgTabs | dgRowSelect |
                        dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
    dbgList->DragMode = dmManual;
    dbgList->OnDragOver = [this](QObject* s, QObject* src, int x, int y, TDragState st,
                                 bool& accept) { dbgListDragOver(s, src, x, y, st, accept); };
    dbgList->OnDragDrop = [this](QObject* s, QObject* src, int x, int y) {
        dbgListDragDrop(s, src, x, y);
    };
    dbgList->OnGetCellParams = [this](TCustomDBGridX* s, TColumnX* c, TFont& f, TColor& b,
                                      TGridDrawState st) { dbgListGetCellParams(s, c, f, b, st); };
    dbgList->LayoutChanged();
    dbgList1 = makeList("dbgList1", DataModule1->dsCustomer2, false);
    dbgList1->setAccessibleName("Moved customers");
    dbgList1->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgTabs | dgRowSelect |
                         dgConfirmDelete | dgCancelOnExit | dgMultiSelect);
    // The second list can be dragged from as soon as it is visible, whereas dbgList waits for its
    // check box.
    dbgList1->DragMode = dmAutomatic;
    dbgList1->OnDragOver = [this](QObject* s, QObject* src, int x, int y, TDragState st,
                                  bool& accept) { dbgList1DragOver(s, src, x, y, st, accept); };
    dbgList1->OnDragDrop = [this](QObject* s, QObject* src, int x, int y) {
        dbgList1DragDrop(s, src, x, y);
    };
    // A hidden widget takes no room in the layout, so dbgList fills the whole page until this list
    // is shown, then gives up 234 pixels.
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
    // A repaint is enough, because the colours are worked out cell by cell in dbgListGetCellParams
    // and not stored.
    dbgList->viewport()->update();
}

void TForm1::dbgListGetCellParams(TCustomDBGridX* /*Sender*/, TColumnX* /*Column*/,
                                  TFont& /*AFont*/, TColor& Background, TGridDrawState /*State*/) {
    // Leaving Background untouched keeps the colour the grid passed in.
    if (!cbDichromatic->isChecked())
        return;
    const int recNo = dbgList->SumList().RecNo();
    // Records 1, 3 and 5 take the first colour, 2 and 4 the second, so the stripes follow the
    // record number and not the row's place on the screen.
    Background = recNo % 2 == 1 ? TColor(16762052) : TColor(16768477);
}

void TForm1::dbgListDragOver(QObject* /*Sender*/, QObject* Source, int /*X*/, int /*Y*/,
                             TDragState /*State*/, bool& Accept) {
    // Refuses a drag that began in this same list as well as one from any other control.
    Accept = Source == dbgList1;
}

void TForm1::dbgList1DragOver(QObject* /*Sender*/, QObject* Source, int /*X*/, int /*Y*/,
                              TDragState /*State*/, bool& Accept) {
    Accept = Source == dbgList;
}

void TForm1::dbgListDragDrop(QObject* /*Sender*/, QObject* Source, int /*X*/, int /*Y*/) {
    // The target comes first in the call; swapping the two grids would move records the wrong way.
    if (Source == dbgList1)
        MoveListRecords(dbgList, dbgList1);
}

void TForm1::dbgList1DragDrop(QObject* /*Sender*/, QObject* Source, int /*X*/, int /*Y*/) {
    if (Source == dbgList)
        MoveListRecords(dbgList1, dbgList);
}
