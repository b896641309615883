#pragma once
// The data-aware grid: a widget of our own that shows a dataset through a
// data source, with multi-level titles, footers, frozen columns, an
// indicator column and the selection kinds of the grid. Geometry (which
// cell lies where) is kept apart from painting and from input handling.
#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/TDataSource.h"
#include "platform/grid/GridTypes.h"
#include "platform/grid/TColumnX.h"
#include "platform/grid/TDBGridXSelection.h"
#include "platform/grid/TGridLayoutX.h"
#include "platform/grid/TSumListX.h"
#include "platform/grid/TTitleTreeX.h"
#include "platform/ui/Events.h"

class TImageList;
class QPainter;
class QWidget;

// Footer parameters (Sender, DataCol, Row, Column, AFont, var Background,
// var Alignment, State, var Text).
using TGetFooterParamsEvent = std::function<void(TCustomDBGridX*, int, int, TColumnX*, TFont&,
                                                 TColor&, TAlignment&, TGridDrawState, QString&)>;
// Data-cell drawing (Sender, Rect, DataCol, Column, State); the painter is
// the grid's own, with the brush prepared.
using TDrawColumnCellEvent =
    std::function<void(TCustomDBGridX*, QPainter&, const QRect&, int, TColumnX*, TGridDrawState)>;
// Footer drawing (Sender, DataCol, Row, Column, Rect, State).
using TDrawFooterCellEvent = std::function<void(TCustomDBGridX*, QPainter&, int, int, TColumnX*,
                                                const QRect&, TGridDrawState)>;
using TKeyEvent = std::function<void(QObject*, int& key, Qt::KeyboardModifiers shift)>;
// Title button (Sender, ACol, Column).
using TTitleBtnClickEvent = std::function<void(TCustomDBGridX*, int, TColumnX*)>;
// Drag over (Sender, Source, X, Y, State, var Accept) and drop (Sender, Source, X, Y).
using TDragOverEvent = std::function<void(QObject*, QObject*, int, int, TDragState, bool&)>;
using TDragDropEvent = std::function<void(QObject*, QObject*, int, int)>;

// What a point of the grid hits.
struct TGridHitX {
    enum Area { None, Indicator, Title, Data, Footer, TopLeft } area = None;
    int column = -1;                         // number in the full column collection
    int row = -1;                            // dataset row (Data), footer row (Footer)
    const TTitleNodeX* titleNode = nullptr;  // Title: the node under the point
};

// The saved place of the grid: the current record and its distance from
// the top visible row, so that the same rows show again.
struct TGridPositionX {
    TBookmark current = NoBookmark;
    int offsetFromTop = 0;
    bool valid = false;
};

class TCustomDBGridX : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TCustomDBGridX(QWidget* parent = nullptr);
    ~TCustomDBGridX() override;

    // Data
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;  // the data source's dataset, or null
    bool DataLinkActive() const;

    // Columns
    TColumnsX& Columns() { return *columns_; }
    const TColumnsX& Columns() const { return *columns_; }
    TColumnsXList VisibleColumns() const;  // in display order
    int SelectedIndex() const;             // the current column's number in Columns
    void SetSelectedIndex(int column);
    TColumnX* SelectedColumn() const;

    // Settings
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    TGridOptionsX OptionsX() const { return optionsX_; }
    void SetOptionsX(TGridOptionsX options);
    TFont Font, TitleFont, FooterFont;
    TColor FooterColor = clWindow;
    TColor FixedColor = clBtnFace;
    TColor Color = clWindow;
    bool Flat = false;
    bool Ctl3D = true;
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    bool UseMultiTitle = false;
    int VTitleMargin = 0;
    bool AutoFitColWidths() const { return autoFit_; }
    void SetAutoFitColWidths(bool on);
    int FrozenCols = 0;
    int FooterRowCount() const { return footerRowCount_; }
    void SetFooterRowCount(int count);
    int RowLines = 0;   // text lines per data row (0 or 1: one line)
    int RowHeight = 0;  // extra pixels per data row
    bool RowSizingAllowed = false;
    bool DefaultDrawing = true;
    bool DrawMemoText = false;
    bool ReadOnly = false;
    TImageList* TitleImages = nullptr;
    TDBGridXEditActions EditActions = 0;
    TAllowedOperations AllowedOperations = AllOperations;
    TDBGridXAllowedSelections AllowedSelections = AllSelections;
    TDragMode DragMode = dmManual;
    bool ShowHint = false;      // title hints and tool tips of truncated cell texts
    QPointer<QMenu> PopupMenu;  // shown on a right click / the context-menu key
    TSumListX& SumList() { return *sumList_; }
    const TSumListX& SumList() const { return *sumList_; }
    // Re-reads fonts, options and columns after settings changed in code.
    void LayoutChanged();

    // Events
    TGetCellXParamsEvent OnGetCellParams;
    TGetFooterParamsEvent OnGetFooterParams;
    TDrawColumnCellEvent OnDrawColumnCell;
    TDrawFooterCellEvent OnDrawFooterCell;
    TNotifyEvent OnColWidthsChanged;
    TKeyEvent OnKeyDown;
    TNotifyEvent OnEditButtonClick;
    TNotifyEvent OnDblClick;
    TTitleBtnClickEvent OnTitleBtnClick;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TNotifyEvent OnSortMarkingChanged;  // after markers changed and the sort was applied

    // Selection
    TDBGridXSelection& Selection() { return *selection_; }
    const TDBGridXSelection& Selection() const { return *selection_; }

    // Abilities (edit commands ask these)
    bool CanCopy() const;
    bool CanCut() const;
    bool CanPaste() const;
    bool CanDelete() const;
    bool CanSelectAll() const;

    // Operations other code relies on
    TGridPositionX SaveGridPosition() const;
    void RestoreGridPosition(const TGridPositionX& position);
    // The text the grid shows in a column's cell for the current record
    // (the rules and their forms for loops: GridCellText.h).
    QString ColumnDisplayText(const TColumnX* column) const;
    TColumnFooterX* ColumnFooter(TColumnX* column, int footerRow) const;
    // The text the grid shows in a footer cell (whole-dataset values).
    QString GridFooterText(int footerRow, TColumnX* column) const;
    // The text a footer cell shows: GridFooterText after OnGetFooterParams.
    QString FooterDisplayText(int footerRow, TColumnX* column);
    // The field a footer reads: its own field name, else its column's.
    TField* FooterField(const TColumnFooterX* footer, const TColumnX* column) const;
    bool ColumnAcceptsEdits(const TColumnX* column) const;
    // The field a column's value is read from and written to (the key field
    // for a lookup column).
    TField* ColumnValueField(const TColumnX* column) const;
    // Fills the cell parameters of a column for the current (or drawn)
    // record: defaults, the grid's OnGetCellParams, then the column's hook
    // (GridCellText.h), after handing the grid's fonts down to the columns.
    void GetCellParams(TColumnX* column, TColCellParamsX& params, TFont& workFont,
                       TGridDrawState state);

    // Geometry
    const TGridLayoutX& Layout() const;  // column widths, rows, footers as shown now
    const TTitleTreeX& TitleTree() const;
    QRect TitleNodeRect(const TTitleNodeX* node) const;
    // Position of a column in VisibleColumns(), -1 when hidden.
    int VisiblePosition(const TColumnX* column) const;
    int TitleHeight() const;  // all title levels
    int DataRowHeight() const;
    int FooterRowHeight() const;
    int IndicatorWidth() const;  // 0 without dgIndicator
    int TopRow() const;          // dataset row shown first
    int VisibleRowCount() const;
    // Rectangle of a data cell (column number, dataset row) in viewport
    // coordinates; empty when not visible.
    QRect CellRect(int column, int row) const;
    QRect FooterCellRect(int column, int footerRow) const;
    TGridHitX HitTest(const QPoint& viewportPos) const;
    // The in-place editor while editing (null otherwise).
    QWidget* InplaceEditor() const;
    bool EditorMode() const;
    void SetEditorMode(bool on);

    // Default drawing, for OnDrawColumnCell and OnDrawFooterCell handlers.
    void DefaultDrawColumnCell(QPainter& painter, const QRect& rect, int dataCol, TColumnX* column,
                               TGridDrawState state);
    void DefaultDrawFooterCell(QPainter& painter, int dataCol, int row, TColumnX* column,
                               const QRect& rect, TGridDrawState state);

    // Sorting by title click
    TColumnsXList SortMarkedColumns() const;  // in sort-index order
    void ApplySorting();                      // hands the markers to the SQL dataset feature
    // Off: title clicks only set the markers; on: the dataset's registered
    // feature (TSQLDatasetFeaturesX for a TQuery) applies them.
    bool SortFeature = true;
    // Markers changed with Ctrl and not yet applied.
    bool SortPending() const;
    // Records of this grid are being dragged.
    bool Dragging() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    // Input hooks of the selection, sort-marking and drag-and-drop code
    // (TDBGridXSelection.cpp and its neighbours). The widget core calls them
    // at the points named; a hook that returns true has taken the event and
    // the core does nothing more with it.
    // Mouse on the viewport, before the core moves the current cell.
    virtual bool SelectionMousePress(const TGridHitX& hit, QMouseEvent* event);
    virtual bool SelectionMouseMove(const TGridHitX& hit, QMouseEvent* event);
    virtual bool SelectionMouseRelease(const TGridHitX& hit, QMouseEvent* event);
    // A key press before the core's navigation, editing and search.
    virtual bool SelectionKeyPress(QKeyEvent* event);
    // After the current cell moved by a key or a click (the gesture's modifiers).
    virtual void CurrentCellMoved(Qt::KeyboardModifiers modifiers);
    // A title click on a column's own title cell, after OnTitleBtnClick.
    virtual void TitleClicked(int column, Qt::KeyboardModifiers modifiers);
    // Key release and focus loss (newFocus is null or another widget than
    // the grid's own in-place editor).
    virtual void GridKeyReleased(QKeyEvent* event);
    virtual void GridFocusLost(QWidget* newFocus);

  private:
    void ApplyFrame();
    friend class TColumnX;
    friend class TColumnsX;
    friend struct TGridPrivateX;
    struct Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<TColumnsX> columns_;
    std::unique_ptr<TDBGridXSelection> selection_;
    std::unique_ptr<TSumListX> sumList_;
    TGridOptions options_ = DefaultGridOptions;
    TGridOptionsX optionsX_ = 0;
    TBorderStyle borderStyle_ = bsSingle;
    bool autoFit_ = false;
    int footerRowCount_ = 0;
    // Selection gestures, sort marking and dragging (TDBGridXGestures.cpp).
    friend struct TGridGesturesX;
};

class TDBGridX : public TCustomDBGridX {
    Q_OBJECT
  public:
    explicit TDBGridX(QWidget* parent = nullptr) : TCustomDBGridX(parent) {}
};

// The edit keys (copy, cut, paste, delete) run the clipboard actions through
// this hook, installed by the exchange code at start-up; until then the keys
// do nothing. Both hooks belong to the user-interface thread.
enum TGridEditKeyAction { gekCopy, gekCut, gekPaste, gekDelete };
using TGridEditKeyHook = std::function<void(TCustomDBGridX*, TGridEditKeyAction)>;
void SetGridEditKeyHook(TGridEditKeyHook hook);
const TGridEditKeyHook& GridEditKeyHook();
// Whether the clipboard holds the grid interchange format or text; answered
// by the clipboard layer (installed at start-up; false until then).
void SetGridClipboardHasPasteFormat(std::function<bool()> test);
