// How the user makes selections, sorts by title clicks and drags records
// from one grid to another. The widget core calls the input hooks; this
// file decides what the gestures mean.
//
// Gestures (with dgMultiSelect and the kind in AllowedSelections):
//  - rows: Ctrl+click toggles a row, Shift+click selects the rows from the
//    anchor row to the clicked one (Ctrl+Shift adds them), a plain click in
//    the indicator selects just that row; in the indicator, or anywhere with
//    dgRowSelect. Ctrl+Space toggles the current row; with dgRowSelect,
//    Shift and the arrow keys extend;
//  - rectangle: pressing on a cell and dragging to another, Shift+click, or
//    Shift with the arrow, page, Home and End keys;
//  - columns: a click on a title cell that is not a title button: an upper
//    title cell selects every column beneath it, the title of a column
//    without a title button selects that column; Shift extends from the
//    anchor column, Ctrl adds or removes. A title button's own cell stays
//    the sort click;
//  - everything: Ctrl+A.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TDBGridX_p.h"
#include "platform/grid/TSQLDatasetFeaturesX.h"
#include "platform/grid/TSortMarkingX.h"

// The gesture helpers, with access to the grid's state.
struct TGridGesturesX {
    using State = TGridGestureStateX;

    static State& Of(TCustomDBGridX* q) { return q->d->gestures; }

    static bool Allowed(const TCustomDBGridX* q, TDBGridXSelectionType kind) {
        return (q->Options() & dgMultiSelect) && (q->AllowedSelections & (1u << kind));
    }

    // Where a Shift gesture extends a rectangle from: the rectangle's anchor
    // while the current cell is still at its far corner, else the current cell.
    static void RectAnchor(const TCustomDBGridX* q, TBookmark& row, int& col) {
        const TDBGridXSelection& s = q->Selection();
        row = q->DataSet()->GetBookmark();
        col = q->SelectedIndex();
        if (s.SelectionType() == gstRectangle && s.Rect().ShiftRow() == row &&
            s.Rect().ShiftCol() == col) {
            row = s.Rect().AnchorRow();
            col = s.Rect().AnchorCol();
        }
    }

    static bool RowSelectedForDrag(const TCustomDBGridX* q, TBookmark row) {
        const TDBGridXSelection& s = q->Selection();
        return s.SelectionType() == gstAll ||
               (s.SelectionType() == gstRecordBookmarks && s.Rows().Contains(row));
    }

    // Adds the rows from `from` to `to` in the filtered order; just `to`
    // when `from` is not shown.
    static void SelectRowRange(TCustomDBGridX* q, TBookmark from, TBookmark to) {
        TDataSet* dataSet = q->DataSet();
        const int a = from == NoBookmark ? -1 : dataSet->RowOf(from);
        const int b = dataSet->RowOf(to);
        if (b < 0)
            return;
        if (a < 0) {
            q->Selection().Rows().Add(to);
            return;
        }
        for (int r = std::min(a, b); r <= std::max(a, b); ++r)
            q->Selection().Rows().Add(dataSet->BookmarkAt(r));
    }

    // A title cell that selects columns: any upper cell, and the own cell of
    // a column without a title button.
    static bool IsSelectingTitle(const TCustomDBGridX* q, const TTitleNodeX* node) {
        if (!node)
            return false;
        const TColumnsXList visible = q->VisibleColumns();
        if (node->FirstColumn < 0 || node->LastColumn >= static_cast<int>(visible.size()))
            return false;
        const bool leaf =
            node->FirstColumn == node->LastColumn && q->TitleTree().Leaf(node->FirstColumn) == node;
        return !leaf || !visible[node->FirstColumn]->Title.TitleButton;
    }

    static void SelectTitleColumns(TCustomDBGridX* q, const TTitleNodeX* node,
                                   Qt::KeyboardModifiers modifiers) {
        const TColumnsXList visible = q->VisibleColumns();
        if (node->FirstColumn < 0 || node->LastColumn >= static_cast<int>(visible.size()))
            return;
        State& g = Of(q);
        TDBGridXSelection& s = q->Selection();
        const bool had = s.SelectionType() == gstColumns;
        TDBGridXSelectionCols cols = had ? s.Columns() : TDBGridXSelectionCols();
        const int first = visible[node->FirstColumn]->Index();
        const int last = visible[node->LastColumn]->Index();
        if (modifiers & Qt::ShiftModifier) {
            // From the anchor column to the far edge of the clicked cell.
            if (!had || g.columnAnchor < 0 || g.columnAnchor >= q->Columns().Count())
                g.columnAnchor = first;
            const int lo = std::min(g.columnAnchor, first);
            const int hi = std::max(g.columnAnchor, last);
            if (!(modifiers & Qt::ControlModifier))
                cols.clear();
            for (TColumnX* c : visible)
                if (c->Index() >= lo && c->Index() <= hi)
                    cols.Add(c);
        } else if (modifiers & Qt::ControlModifier) {
            bool allIn = true;
            for (int p = node->FirstColumn; p <= node->LastColumn; ++p)
                allIn = allIn && cols.Contains(visible[p]);
            for (int p = node->FirstColumn; p <= node->LastColumn; ++p)
                allIn ? cols.Remove(visible[p]) : cols.Add(visible[p]);
            g.columnAnchor = first;
        } else {
            cols.clear();
            for (int p = node->FirstColumn; p <= node->LastColumn; ++p)
                cols.Add(visible[p]);
            g.columnAnchor = first;
        }
        s.Clear();
        s.Columns() = cols;
        s.SelectColumns();
    }

    // The edit keys: true when the key is one of them (taken, whether or not
    // the action could run).
    static bool HandleEditKey(TCustomDBGridX* q, QKeyEvent* event) {
        const Qt::KeyboardModifiers mods =
            event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const int key = event->key();
        const bool ctrl = mods == Qt::ControlModifier;
        const bool shift = mods == Qt::ShiftModifier;
        TGridEditKeyAction action;
        bool allowed = false;
        if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) {
            action = gekCopy;
            allowed = (q->EditActions & geaCopyX) && q->CanCopy();
        } else if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) {
            action = gekPaste;
            allowed = (q->EditActions & geaPasteX) && q->CanPaste();
        } else if ((ctrl && key == Qt::Key_X) || (shift && key == Qt::Key_Delete)) {
            action = gekCut;
            allowed = (q->EditActions & geaCutX) && q->CanCut();
        } else if (ctrl && key == Qt::Key_Delete) {
            // Without a selection Ctrl+Delete stays the core's record delete.
            if (q->Selection().SelectionType() == gstNon)
                return false;
            action = gekDelete;
            allowed = (q->EditActions & geaDeleteX) && q->CanDelete();
        } else {
            return false;
        }
        if (allowed && GridEditKeyHook())
            GridEditKeyHook()(q, action);
        return true;
    }

    // --- Dragging. The drag stays inside the program: the source keeps the
    // mouse while the button is down and tells the grid under the cursor
    // through its OnDragOver and, on release, its OnDragDrop.

    static TCustomDBGridX* GridAt(const QPoint& globalPos) {
        for (QWidget* w = QApplication::widgetAt(globalPos); w; w = w->parentWidget()) {
            if (auto* grid = qobject_cast<TCustomDBGridX*>(w))
                return grid->isEnabled() ? grid : nullptr;
            if (w->isWindow())
                break;
        }
        return nullptr;
    }

    // Asks a target whether it takes the drag; no OnDragOver: refused.
    static bool DragOver(TCustomDBGridX* target, TCustomDBGridX* source, const QPoint& globalPos,
                         TDragState state) {
        if (!target->OnDragOver)
            return false;
        const QPoint p = target->viewport()->mapFromGlobal(globalPos);
        bool accept = true;
        target->OnDragOver(target, source, p.x(), p.y(), state, accept);
        return accept;
    }

    static void DragMoveTo(TCustomDBGridX* q, const QPoint& globalPos) {
        State& g = Of(q);
        TCustomDBGridX* target = GridAt(globalPos);
        if (target != g.dragTarget) {
            if (TCustomDBGridX* old = g.dragTarget)
                DragOver(old, q, globalPos, dsDragLeave);
            g.dragTarget = target;
            g.dragAccepted = target && DragOver(target, q, globalPos, dsDragEnter);
        } else if (target) {
            g.dragAccepted = DragOver(target, q, globalPos, dsDragMove);
        }
        QApplication::changeOverrideCursor(g.dragAccepted ? Qt::DragMoveCursor
                                                          : Qt::ForbiddenCursor);
    }

    static void StartDrag(TCustomDBGridX* q, const QPoint& globalPos) {
        State& g = Of(q);
        g.dragArmed = false;
        g.dragging = true;
        g.dragTarget = nullptr;
        g.dragAccepted = false;
        QApplication::setOverrideCursor(Qt::ForbiddenCursor);
        DragMoveTo(q, globalPos);
    }

    static void EndDrag(TCustomDBGridX* q, const QPoint& globalPos, bool drop) {
        State& g = Of(q);
        if (!g.dragging)
            return;
        if (drop)
            DragMoveTo(q, globalPos);
        QPointer<TCustomDBGridX> target = g.dragTarget;
        const bool accepted = drop && g.dragAccepted;
        g.dragging = false;
        g.dragTarget = nullptr;
        g.dragAccepted = false;
        QApplication::restoreOverrideCursor();
        if (!target)
            return;
        if (accepted) {
            if (target->OnDragDrop) {
                const QPoint p = target->viewport()->mapFromGlobal(globalPos);
                target->OnDragDrop(target, q, p.x(), p.y());
            }
        } else {
            DragOver(target, q, globalPos, dsDragLeave);
        }
    }
};

bool TCustomDBGridX::SortPending() const {
    return d->gestures.sortPending;
}

bool TCustomDBGridX::Dragging() const {
    return d->gestures.dragging;
}

// ---------------------------------------------------------------------------
// Sorting

TColumnsXList TCustomDBGridX::SortMarkedColumns() const {
    return SortMarkedColumnsX(Columns());
}

void TCustomDBGridX::ApplySorting() {
    TGridGesturesX::Of(this).sortPending = false;
    viewport()->update();
    TDataSet* dataSet = DataSet();
    if (SortFeature && dataSet) {
        if (TDatasetFeaturesX* features = GetDatasetFeaturesX(dataSet)) {
            // The reopen forgets every bookmark, so no selection outlives it.
            Selection().Clear();
            features->ApplySorting(this, dataSet);
        }
    }
    if (OnSortMarkingChanged)
        OnSortMarkingChanged(this);
}

void TCustomDBGridX::TitleClicked(int column, Qt::KeyboardModifiers modifiers) {
    if (!(optionsX_ & dgxAutoSortMarking) || column < 0 || column >= Columns().Count())
        return;
    TColumnX* clicked = Columns()[column];
    if (!clicked->Title.TitleButton)
        return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool now = ChangeSortMarkersX(Columns(), clicked, ctrl, optionsX_ & dgxMultiSortMarking);
    viewport()->update();
    if (now)
        ApplySorting();  // also ends a Ctrl-sort in progress
    else
        TGridGesturesX::Of(this).sortPending = true;
}

void TCustomDBGridX::GridKeyReleased(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control && SortPending())
        ApplySorting();
}

void TCustomDBGridX::GridFocusLost(QWidget* /*newFocus*/) {
    if (Dragging())
        TGridGesturesX::EndDrag(this, QCursor::pos(), false);
    if (SortPending())
        ApplySorting();
}

// ---------------------------------------------------------------------------
// Mouse

bool TCustomDBGridX::SelectionMousePress(const TGridHitX& hit, QMouseEvent* event) {
    using G = TGridGesturesX;
    G::State& g = G::Of(this);
    g.pressPos = event->position().toPoint();
    g.moved = false;
    g.rectPressed = false;
    g.plainRowClick = false;
    g.dragArmed = false;
    g.keepOnMove = false;
    g.keyExtend = false;
    if (event->button() != Qt::LeftButton || !DataLinkActive())
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;

    if (hit.area == TGridHitX::Title) {
        // Selected on the press, so that the same press may go on to move
        // the column; the core still detects title clicks and column moves.
        if (G::Allowed(this, gstColumns) && G::IsSelectingTitle(this, hit.titleNode))
            G::SelectTitleColumns(this, hit.titleNode, event->modifiers());
        return false;
    }
    if ((hit.area != TGridHitX::Data && hit.area != TGridHitX::Indicator) || hit.row < 0)
        return false;

    TDataSet* dataSet = DataSet();
    const TBookmark row = dataSet->BookmarkAt(hit.row);
    g.pressRow = row;
    const bool rowArea = hit.area == TGridHitX::Indicator || (options_ & dgRowSelect);

    if (!ctrl && !shift && G::RowSelectedForDrag(this, row)) {
        // A press on a selected row keeps the selection: it may become a drag.
        g.dragArmed = DragMode == dmAutomatic;
        g.plainRowClick = true;
        g.keepOnMove = true;
        return false;
    }
    if (rowArea && G::Allowed(this, gstRecordBookmarks)) {
        TBookmarkListX& rows = Selection().Rows();
        if (shift) {
            const TBookmark from = g.anchorRow != NoBookmark && dataSet->BookmarkValid(g.anchorRow)
                                       ? g.anchorRow
                                       : dataSet->GetBookmark();
            if (!ctrl)
                rows.Clear();
            G::SelectRowRange(this, from, row);
        } else if (ctrl) {
            rows.Contains(row) ? rows.Remove(row) : rows.Add(row);
            g.anchorRow = row;
        } else if (hit.area == TGridHitX::Indicator) {
            Selection().Clear();
            rows.Add(row);
            g.anchorRow = row;
        } else {
            g.anchorRow = row;
            return false;  // a plain click moves; dgxClearSelection decides
        }
        g.keepOnMove = true;
        return false;
    }
    if (hit.area == TGridHitX::Data && !(options_ & dgRowSelect) &&
        G::Allowed(this, gstRectangle) && hit.column >= 0) {
        if (shift) {
            TBookmark fromRow;
            int fromCol;
            G::RectAnchor(this, fromRow, fromCol);
            Selection().SelectRect(fromRow, fromCol, row, hit.column);
            g.keepOnMove = true;
            return false;
        }
        g.rectPressed = true;
        g.rectRow = row;
        g.rectCol = hit.column;
    }
    if (!ctrl)
        g.anchorRow = row;
    return false;
}

bool TCustomDBGridX::SelectionMouseMove(const TGridHitX& hit, QMouseEvent* event) {
    using G = TGridGesturesX;
    if (!(event->buttons() & Qt::LeftButton))
        return false;
    G::State& g = d->gestures;
    const QPoint pos = event->position().toPoint();
    if ((pos - g.pressPos).manhattanLength() >= QApplication::startDragDistance())
        g.moved = true;
    if (g.dragging) {
        G::DragMoveTo(this, event->globalPosition().toPoint());
        return true;
    }
    if (g.dragArmed && g.moved) {
        G::StartDrag(this, event->globalPosition().toPoint());
        return true;
    }
    if (!g.rectPressed)
        return false;
    TGridHitX at = hit;
    const TGridLayoutX& layout = Layout();
    if (at.area != TGridHitX::Data && DataLinkActive() &&
        (pos.y() >= layout.FooterTop() || pos.y() < layout.DataTop())) {
        // Past the top or bottom edge the rows scroll under the mouse; the
        // rectangle follows the edge row.
        const bool down = pos.y() >= layout.FooterTop();
        verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                : QAbstractSlider::SliderSingleStepSub);
        const int x = std::clamp(pos.x(), Layout().DataLeft() + 1, viewport()->width() - 2);
        at = HitTest(QPoint(x, Layout().DataTop() + 1));
        const int last =
            std::min(TopRow() + std::max(1, VisibleRowCount()) - 1, DataSet()->RecordCount() - 1);
        at.row = down ? last : TopRow();
    }
    if (at.area == TGridHitX::Data && at.row >= 0 && at.column >= 0 && DataLinkActive()) {
        const TBookmark row = DataSet()->BookmarkAt(at.row);
        const bool sameCell = row == g.rectRow && at.column == g.rectCol;
        if (!sameCell || Selection().SelectionType() == gstRectangle)
            Selection().SelectRect(g.rectRow, g.rectCol, row, at.column);
    }
    return true;
}

bool TCustomDBGridX::SelectionMouseRelease(const TGridHitX& hit, QMouseEvent* event) {
    using G = TGridGesturesX;
    if (event->button() != Qt::LeftButton)
        return false;
    G::State& g = d->gestures;
    const bool wasDragging = g.dragging;
    const bool plainRowClick = g.plainRowClick && !g.moved;
    g.dragArmed = false;
    g.rectPressed = false;
    g.plainRowClick = false;
    g.keepOnMove = false;
    if (wasDragging) {
        G::EndDrag(this, event->globalPosition().toPoint(), true);
        return true;
    }
    if (plainRowClick && DataLinkActive()) {
        // A click on a selected row that did not become a drag.
        if (hit.area == TGridHitX::Indicator && (options_ & dgMultiSelect)) {
            Selection().Clear();
            Selection().Rows().Add(g.pressRow);
        } else if (optionsX_ & dgxClearSelection) {
            Selection().Clear();
        }
        g.anchorRow = g.pressRow;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Keys

bool TCustomDBGridX::SelectionKeyPress(QKeyEvent* event) {
    using G = TGridGesturesX;
    G::State& g = G::Of(this);
    if (g.dragging) {
        if (event->key() == Qt::Key_Escape)
            G::EndDrag(this, QCursor::pos(), false);
        return true;
    }
    g.keyExtend = false;
    if (G::HandleEditKey(this, event))
        return true;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        if (CanSelectAll() && (EditActions & geaSelectAllX))
            Selection().SelectAll();
        return true;
    }
    if (!DataLinkActive() || DataSet()->IsEmpty())
        return false;
    TDataSet* dataSet = DataSet();
    if (key == Qt::Key_Space && mods == Qt::ControlModifier &&
        G::Allowed(this, gstRecordBookmarks)) {
        TBookmarkListX& rows = Selection().Rows();
        rows.SetCurrentRowSelected(!rows.CurrentRowSelected());
        g.anchorRow = dataSet->GetBookmark();
        return true;
    }
    const bool rowsMode = options_ & dgRowSelect;
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                          key == Qt::Key_PageDown;
    const bool horizontal =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
    if (mods == Qt::ShiftModifier && (vertical || (horizontal && !rowsMode))) {
        if (!G::Allowed(this, rowsMode ? gstRecordBookmarks : gstRectangle))
            return false;
        g.keyExtend = true;
        if (rowsMode) {
            if (Selection().SelectionType() != gstRecordBookmarks || g.anchorRow == NoBookmark)
                g.anchorRow = dataSet->GetBookmark();
        } else {
            G::RectAnchor(this, g.extendRow, g.extendCol);
        }
    }
    return false;  // the core moves the current cell
}

void TCustomDBGridX::CurrentCellMoved(Qt::KeyboardModifiers modifiers) {
    TGridGesturesX::State& g = TGridGesturesX::Of(this);
    if (g.keepOnMove || !DataLinkActive())
        return;
    TDataSet* dataSet = DataSet();
    if (g.keyExtend) {
        g.keyExtend = false;
        if (dataSet->IsEmpty() || dataSet->State() == dsInsert)
            return;
        if (options_ & dgRowSelect) {
            Selection().Rows().Clear();
            TGridGesturesX::SelectRowRange(this, g.anchorRow, dataSet->GetBookmark());
        } else {
            Selection().SelectRect(g.extendRow, g.extendCol, dataSet->GetBookmark(),
                                   SelectedIndex());
        }
        return;
    }
    if (!(modifiers & Qt::ControlModifier) && (optionsX_ & dgxClearSelection))
        Selection().Clear();
}

// Drags from the platform (other programs) carry nothing a grid takes.
void TCustomDBGridX::dragEnterEvent(QDragEnterEvent* event) {
    QAbstractScrollArea::dragEnterEvent(event);
}
void TCustomDBGridX::dragMoveEvent(QDragMoveEvent* event) {
    QAbstractScrollArea::dragMoveEvent(event);
}
void TCustomDBGridX::dragLeaveEvent(QDragLeaveEvent* event) {
    QAbstractScrollArea::dragLeaveEvent(event);
}
void TCustomDBGridX::dropEvent(QDropEvent* event) {
    QAbstractScrollArea::dropEvent(event);
}
