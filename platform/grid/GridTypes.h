/*
 * Declares the flag sets and enumerations that the grid's settings, drawing and events share.
 * Members that may be combined get a bit of their own and travel as a plain std::uint32_t alias,
 * to be joined with | and tested with &; the other enums are single choices numbered from 0.
 * Selection kinds bridge the two: the kind itself is a single choice, while the set of allowed
 * kinds holds a bit shifted by that number.
 */
#pragma once
// Settings and event parameter types of the data-aware grid.
#include <cstdint>

#include "platform/db/DBTypes.h"
#include "platform/ui/TColor.h"

// Options
enum TGridOption : std::uint32_t {
    dgEditing = 1u << 0,
    dgAlwaysShowEditor = 1u << 1,
    dgTitles = 1u << 2,
    dgIndicator = 1u << 3,
    dgColumnResize = 1u << 4,
    dgColLines = 1u << 5,
    dgRowLines = 1u << 6,
    dgTabs = 1u << 7,
    dgRowSelect = 1u << 8,
    dgAlwaysShowSelection = 1u << 9,
    dgConfirmDelete = 1u << 10,
    dgCancelOnExit = 1u << 11,
    dgMultiSelect = 1u << 12,
};
using TGridOptions = std::uint32_t;
// Row select, multi-select, the permanent editor and the permanent selection are left out, so a
// grid has to turn these on itself.
constexpr TGridOptions DefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                            dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                            dgCancelOnExit;

// The bits start again at 1u << 0, so dgxFixed3D has the same number as dgEditing. Both sets are
// the same integer type, and the compiler accepts a flag tested against the wrong one.
enum TGridOptionX : std::uint32_t {
    dgxFixed3D = 1u << 0,
    dgxFrozen3D = 1u << 1,
    dgxFooter3D = 1u << 2,
    dgxData3D = 1u << 3,
    dgxResizeWholeRightPart = 1u << 4,
    dgxHighlightFocus = 1u << 5,
    dgxClearSelection = 1u << 6,
    dgxFitRowHeightToText = 1u << 7,
    dgxAutoSortMarking = 1u << 8,
    dgxMultiSortMarking = 1u << 9,
    dgxTraceColSizing = 1u << 10,
    dgxIncSearch = 1u << 11,
    dgxPreferIncSearch = 1u << 12,
    dgxRowHighlight = 1u << 13,
    dgxEnterToNextCell = 1u << 14,
};
using TGridOptionsX = std::uint32_t;

// Draw state of a cell
enum TGridDrawStateFlag : std::uint32_t {
    gdSelected = 1u << 0,
    gdFocused = 1u << 1,
    gdFixed = 1u << 2,
    gdCurrent = 1u << 3,  // the cell lies on the current row
};
using TGridDrawState = std::uint32_t;

enum TDBGridXSelectionType { gstNon, gstRecordBookmarks, gstRectangle, gstColumns, gstAll };
using TDBGridXAllowedSelections = std::uint32_t;  // bit (1 << TDBGridXSelectionType)
// gstNon has no bit here, which gives 2 + 4 + 8 + 16 = 30. Test a kind with mask & (1u << kind),
// not with mask & kind.
constexpr TDBGridXAllowedSelections AllSelections =
    (1u << gstRecordBookmarks) | (1u << gstRectangle) | (1u << gstColumns) | (1u << gstAll);

enum TDBGridXEditAction : std::uint32_t {
    geaCutX = 1u << 0,
    geaCopyX = 1u << 1,
    geaPasteX = 1u << 2,
    geaDeleteX = 1u << 3,
    geaSelectAllX = 1u << 4,
};
using TDBGridXEditActions = std::uint32_t;

enum TAllowedOperation : std::uint32_t {
    alopInsertX = 1u << 0,
    alopUpdateX = 1u << 1,
    alopDeleteX = 1u << 2,
    alopAppendX = 1u << 3,
};
using TAllowedOperations = std::uint32_t;
constexpr TAllowedOperations AllOperations = alopInsertX | alopUpdateX | alopDeleteX | alopAppendX;

enum TFooterValueType { fvtNon, fvtSum, fvtAvg, fvtCount, fvtFieldValue, fvtStaticText };

enum TSortMarkerX { smNoneX, smDownX, smUpX };  // smDownX: ascending (arrow down)

enum TColumnButtonStyleX { cbsAuto, cbsEllipsis, cbsNone, cbsUpDown, cbsDropDown };

enum TCheckBoxStateX { cbUnchecked, cbChecked, cbGrayed };

enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

enum TBorderStyle { bsNone, bsSingle };

enum TTextOrientationX { tohHorizontal, tohVertical };
