// Temporary stand-ins for the selection, sort-marking, abilities and
// drag-and-drop code that lands with the selection work; they let the
// widget core build and run until then. Replaced wholesale by that code.
#include <QDragEnterEvent>

#include "platform/grid/TDBGridX.h"
#include "platform/grid/TDBGridXSelection.h"

// A linear search with ==. Add runs it for each new bookmark, so the cost of adding many rows one
// by one grows with the square of their number.
bool TBookmarkListX::Contains(TBookmark b) const {
    return std::find(items_.begin(), items_.end(), b) != items_.end();
}
// Keeps a bookmark at most once and in the order of adding; adding it again changes nothing, not
// even its place.
void TBookmarkListX::Add(TBookmark b) {
    if (!Contains(b))
        items_.push_back(b);
}
void TBookmarkListX::Remove(TBookmark b) {
    // std::remove moves the kept bookmarks forward and returns their new end, and erase cuts off
    // what is left behind it: from A, B, C, removing B gives A, C. The order stays, and a bookmark
    // not in the list leaves it as it was.
    items_.erase(std::remove(items_.begin(), items_.end(), b), items_.end());
}
void TBookmarkListX::Clear() {
    items_.clear();
}
bool TBookmarkListX::CurrentRowSelected() const {
    return false;
}
void TBookmarkListX::SetCurrentRowSelected(bool) {}
void TBookmarkListX::DeleteFromDataSet() {}
void TBookmarkListX::Validate() {}

void TDBGridXSelectionRect::Select(TBookmark, int, TBookmark, int) {}
TBookmark TDBGridXSelectionRect::TopRow() const {
    return anchorRow_;
}
TBookmark TDBGridXSelectionRect::BottomRow() const {
    return shiftRow_;
}
int TDBGridXSelectionRect::LeftCol() const {
    return anchorCol_;
}
int TDBGridXSelectionRect::RightCol() const {
    return shiftCol_;
}
bool TDBGridXSelectionRect::DataCellSelected(int, TBookmark) const {
    return false;
}
void TDBGridXSelectionRect::CheckActive() const {}

// Columns are compared by pointer, so two columns on the same field count as different. TColumnsX
// owns the column objects; an entry here does not keep its column alive.
void TDBGridXSelectionCols::Add(TColumnX* c) {
    if (!Contains(c))
        push_back(c);
}
void TDBGridXSelectionCols::Remove(TColumnX* c) {
    // Compares the pointer without reading the column behind it. An absent column makes the erased
    // range empty.
    erase(std::remove(begin(), end(), c), end());
}
bool TDBGridXSelectionCols::Contains(const TColumnX* c) const {
    return std::find(begin(), end(), c) != end();
}
void TDBGridXSelectionCols::SortByIndex() {}

// The row list and the rectangle get the same grid pointer as the selection, so that all three
// refer to one grid.
TDBGridXSelection::TDBGridXSelection(TCustomDBGridX* grid)
    : grid_(grid), rows_(grid), rect_(grid) {}
void TDBGridXSelection::Clear() {
    type_ = gstNon;
}
void TDBGridXSelection::SelectAll() {
    type_ = gstAll;
}
void TDBGridXSelection::SelectRows() {
    type_ = gstRecordBookmarks;
}
void TDBGridXSelection::SelectRect(TBookmark, int, TBookmark, int) {
    type_ = gstRectangle;
}
void TDBGridXSelection::SelectColumns() {
    type_ = gstColumns;
}
bool TDBGridXSelection::DataCellSelected(int, TBookmark) const {
    return false;
}

bool TCustomDBGridX::CanCopy() const {
    return false;
}
bool TCustomDBGridX::CanCut() const {
    return false;
}
bool TCustomDBGridX::CanPaste() const {
    return false;
}
bool TCustomDBGridX::CanDelete() const {
    return false;
}
bool TCustomDBGridX::CanSelectAll() const {
    return false;
}
TColumnsXList TCustomDBGridX::SortMarkedColumns() const {
    return {};
}
void TCustomDBGridX::ApplySorting() {}

bool TCustomDBGridX::SelectionMousePress(const TGridHitX&, QMouseEvent*) {
    return false;
}
bool TCustomDBGridX::SelectionMouseMove(const TGridHitX&, QMouseEvent*) {
    return false;
}
bool TCustomDBGridX::SelectionMouseRelease(const TGridHitX&, QMouseEvent*) {
    return false;
}
bool TCustomDBGridX::SelectionKeyPress(QKeyEvent*) {
    return false;
}
void TCustomDBGridX::CurrentCellMoved(Qt::KeyboardModifiers) {}
void TCustomDBGridX::TitleClicked(int, Qt::KeyboardModifiers) {}
void TCustomDBGridX::GridKeyReleased(QKeyEvent*) {}
void TCustomDBGridX::GridFocusLost(QWidget*) {}

void TCustomDBGridX::dragEnterEvent(QDragEnterEvent* e) {
    QAbstractScrollArea::dragEnterEvent(e);
}
void TCustomDBGridX::dragMoveEvent(QDragMoveEvent* e) {
    QAbstractScrollArea::dragMoveEvent(e);
}
void TCustomDBGridX::dragLeaveEvent(QDragLeaveEvent* e) {
    QAbstractScrollArea::dragLeaveEvent(e);
}
void TCustomDBGridX::dropEvent(QDropEvent* e) {
    QAbstractScrollArea::dropEvent(e);
}

// A static inside a function is built at the first call, so the hook can be set from another
// file's static initialisation without depending on the order of the two. The setter and the
// getter share this one object.
static TGridEditKeyHook& EditKeyHook() {
    static TGridEditKeyHook hook;
    return hook;
}
// Replaces the hook for all grids of the process, not for one. The assignment takes no lock, so
// set it on the thread that reads it.
void SetGridEditKeyHook(TGridEditKeyHook hook) {
    EditKeyHook() = std::move(hook);
}
// Gives a reference to the live hook, not a copy: a later SetGridEditKeyHook also changes what a
// kept reference sees.
const TGridEditKeyHook& GridEditKeyHook() {
    return EditKeyHook();
}
void SetGridClipboardHasPasteFormat(std::function<bool()>) {}
