// What the edit commands may do on a grid, and the edit keys that run the
// clipboard actions through the hook the exchange code installs.
#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"

namespace {

// The hook lives inside the function, so it is built on the first call, even when that call comes
// while another file's globals are still being set up.
TGridEditKeyHook& EditKeyHook() {
    static TGridEditKeyHook hook;
    return hook;
}

std::function<bool()>& ClipboardHasPasteFormat() {
    static std::function<bool()> test;
    return test;
}

bool HasSelection(TDBGridXSelectionType kind, TDBGridXSelectionType a, TDBGridXSelectionType b) {
    return kind == a || kind == b;
}

}  // namespace

void SetGridEditKeyHook(TGridEditKeyHook hook) {
    EditKeyHook() = std::move(hook);
}

const TGridEditKeyHook& GridEditKeyHook() {
    return EditKeyHook();
}

void SetGridClipboardHasPasteFormat(std::function<bool()> test) {
    ClipboardHasPasteFormat() = std::move(test);
}

bool TCustomDBGridX::CanCopy() const {
    return DataLinkActive() && Selection().SelectionType() != gstNon;
}

// CanDelete() repeats the link test but adds the permissions, so a read-only grid can still copy
// but not cut.
bool TCustomDBGridX::CanCut() const {
    return CanCopy() && CanDelete();
}

bool TCustomDBGridX::CanPaste() const {
    if (!DataLinkActive() || ReadOnly)
        return false;
    TDataSet* dataSet = DataSet();
    if (!dataSet->CanModify())
        return false;
    const auto& hasFormat = ClipboardHasPasteFormat();
    // An empty std::function throws when called, so it is tested first. Until a test is installed,
    // paste is refused.
    if (!hasFormat || !hasFormat())
        return false;
    // A record being inserted takes a paste even without alopUpdateX.
    return dataSet->State() == dsInsert || (AllowedOperations & alopUpdateX);
}

bool TCustomDBGridX::CanDelete() const {
    if (!DataLinkActive() || ReadOnly)
        return false;
    TDataSet* dataSet = DataSet();
    if (dataSet->RowsReady() == 0 || !dataSet->CanModify())
        return false;
    const TDBGridXSelectionType kind = Selection().SelectionType();
    // Removing whole records needs the delete permission. A rectangle or columns need the update
    // permission instead.
    if (HasSelection(kind, gstRecordBookmarks, gstAll))
        return AllowedOperations & alopDeleteX;
    if (HasSelection(kind, gstRectangle, gstColumns))
        return AllowedOperations & alopUpdateX;
    return false;
}

bool TCustomDBGridX::CanSelectAll() const {
    // AllowedSelections holds one bit per selection type, at the type's own number.
    return DataLinkActive() && DataSet()->RowsReady() > 0 && (AllowedSelections & (1u << gstAll));
}
