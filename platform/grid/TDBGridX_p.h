#pragma once
// The grid's private state, shared by the widget's sources (core, painting,
// editing) and the column classes. Not part of the public interface.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "platform/db/KeyValue.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TGridLayoutX.h"
#include "platform/grid/TTitleTreeX.h"

class TInplaceEditX;
class TDropDownX;

// The grid's link to its data source: every notification goes to the grid.
class TGridDataLinkX : public TDataLink {
  public:
    explicit TGridDataLinkX(TCustomDBGridX* grid) : grid_(grid) {}

  protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;

  private:
    TCustomDBGridX* grid_;
};

// What the layout depends on; when it differs from the last one the
// layout is computed again.
struct TLayoutKeyX {
    struct Col {
        const TColumnX* column;
        int width, minWidth, maxWidth;
        bool fixed;
        QString caption;
        TFont titleFont;
        int orientation;
        bool operator==(const Col&) const = default;
    };
    int clientWidth = -1, clientHeight = -1;
    TGridOptions options = 0;
    TGridOptionsX optionsX = 0;
    TFont font, titleFont, footerFont;
    bool multiTitle = false, autoFit = false;
    int vTitleMargin = 0, frozenCols = 0, footerRows = 0, rowLines = 0, rowHeight = 0;
    int rowCount = 0, topRow = 0, horzOffset = 0, fieldEpoch = 0;
    std::vector<Col> columns;
    bool operator==(const TLayoutKeyX&) const = default;
};

// The state of selection gestures, sort marking and dragging
// (TDBGridXGestures.cpp).
struct TGridGestureStateX {
    // A Ctrl-sort whose markers changed but which is not applied yet.
    bool sortPending = false;

    // Where Shift+click row ranges start.
    TBookmark anchorRow = NoBookmark;
    // The current cell moves as part of a gesture that made its own
    // selection: the move must not clear it.
    bool keepOnMove = false;
    // A Shift+key extension in progress and the rectangle's anchor cell.
    bool keyExtend = false;
    TBookmark extendRow = NoBookmark;
    int extendCol = -1;

    // The last press
    QPoint pressPos;
    bool moved = false;        // beyond the drag distance since the press
    bool rectPressed = false;  // a cell press that may become a rectangle
    TBookmark rectRow = NoBookmark;
    int rectCol = -1;
    bool plainRowClick = false;  // a plain press on a selected row
    TBookmark pressRow = NoBookmark;
    int columnAnchor = -1;  // collection number of the anchor column

    // Dragging records to another grid
    bool dragArmed = false;
    bool dragging = false;
    QPointer<TCustomDBGridX> dragTarget;
    bool dragAccepted = false;
};

struct TCustomDBGridX::Impl {
    explicit Impl(TCustomDBGridX* grid) : q(grid), link(grid) {}
    TCustomDBGridX* q;
    TGridDataLinkX link;
    TGridGestureStateX gestures;

    // Columns
    bool autoColumns = false;  // the columns were made from the fields
    int fieldEpoch = 0;        // bumped whenever fields may have been recreated
    int selectedIndex = 0;     // the current column, in the full collection

    // Layout
    TLayoutKeyX key;
    TTitleTreeX tree;
    TGridLayoutX layout;
    TColumnsXList visible;
    // Column and shown width (-1 hidden), as last reported by OnColWidthsChanged.
    std::vector<std::pair<const TColumnX*, int>> firedWidths;
    bool firedOnce = false;
    bool inLayout = false;
    bool inScrollUpdate = false;
    bool painting = false;
    int topRow = 0;
    int horzOffset = 0;
    int textHeight = 13;  // grid font line
    int footerTextHeight = 13;
    int rowHeightPx = 17;
    int footerRowHeightPx = 17;

    // Defaults the columns follow while they have no look of their own.
    TFont syncedFont, syncedTitleFont, syncedFooterFont;
    TColor syncedFooterColor = clWindow;
    bool synced = false;

    // Painting: the parameters of the cell being drawn, for DefaultDraw*.
    TColCellParamsX* drawParams = nullptr;
    const TColumnX* drawColumn = nullptr;
    const TFooterCellParamsX* drawFooter = nullptr;
    // The full text of a cell or footer that is shown cut or as the "does
    // not fit" mark; empty when it is shown whole or takes no tip.
    QString CellToolTip(int col, int row);
    QString FooterToolTip(int col, int footerRow);

    // Mouse
    enum class Drag { None, TitlePress, ColumnMove, ColumnResize, RowResize, CellPress };
    Drag drag = Drag::None;
    QPoint pressPos;
    int pressColumn = -1;  // collection number
    const TTitleNodeX* pressNode = nullptr;
    int resizePosition = -1;  // visible position being resized
    int resizeStartWidth = 0;
    std::vector<int> resizeStartWidths;
    int resizeLineX = -1;  // the line shown while resizing without tracing
    int moveTarget = -1;   // visible position a moved column goes to
    int rowResizeStart = 0;
    bool titlePressedDown = false;

    // Editing
    QPointer<TInplaceEditX> editor;
    QPointer<TDropDownX> dropDown;
    bool editorMode = false;
    // Set while the grid writes to the field itself, so that the notifications
    // this causes do not reload the editor.
    bool writingEditor = false;

    // Incremental search
    QString searchText;
    QElapsedTimer searchTimer;

    // Layout and geometry
    void SyncColumnDefaults();
    void EnsureLayout();
    TLayoutKeyX MakeKey() const;
    void ComputeLayout();
    void ReportWidths();
    int ColumnBaseWidth(const TColumnX* column) const;
    // The width of a '0' in a font, measured once per font (the last few kept).
    int DigitWidth(const TFont& font) const;
    mutable std::vector<std::pair<TFont, int>> digitWidths;
    void ClampTopRow();
    void MakeCurrentVisible();
    void UpdateScrollBars();
    // The rows shown: those read so far while a result is still coming.
    int RowCount() const;
    // The text a total's footer shows while its dataset is still being
    // read; null when the footer's own text is final.
    const QString* NotFinalFooterText(TColumnX* column, int footerRow) const;
    int CurrentRow() const;
    int CurrentPosition() const;  // visible position of the selected column, -1 when none

    // Data link events
    void OnActiveChanged();
    void OnDataSetChanged();
    void OnDataSetScrolled();
    void OnRecordChanged(TField* field);
    void OnEditingChanged();
    void OnUpdateData();

    // Editing
    bool CanEditColumn(const TColumnX* column) const;
    void ShowEditor(const QString* initialText = nullptr);
    void HideEditor();
    void WriteEditor();  // writes a modified editor text into the field
    void PlaceEditor();
    void EditorButton(int part);
    void ToggleCheckbox(TColumnX* column);
    void ChooseFromList(TColumnX* column, const QVariant& value, const QString& text, bool lookup);
    bool DoIncSearch(const QString& typed);

    // Navigation
    void MoveRow(int distance, Qt::KeyboardModifiers modifiers);
    void MoveToRow(int row, Qt::KeyboardModifiers modifiers);
    void MoveColumn(int delta, Qt::KeyboardModifiers modifiers, bool wrapRows);
    void SelectPosition(int position);
    void ResizeColumn(int position, int width);
    void ResizeRows(int height);
    void DeleteRecord();

    // Painting (TDBGridXPaint.cpp)
    void Paint(QPainter& p, const QRect& dirty);
    void PaintTitles(QPainter& p);
    void PaintTitleNode(QPainter& p, const TTitleNodeX* node);
    void PaintIndicatorCell(QPainter& p, const QRect& r, int row, bool current);
    void PaintDataCell(QPainter& p, int position, int row, bool currentRow);
    void PaintFooterCell(QPainter& p, int position, int footerRow);
    void DrawFixedFrame(QPainter& p, const QRect& r, bool raised, bool pressed = false);
    void DrawEditButton(QPainter& p, const QRect& cell, TColumnX* column);
    void DrawEditButtonGlyph(QPainter& p, const QRect& r, TColumnButtonStyleX style, int pressed);
    TColumnButtonStyleX EffectiveButtonStyle(const TColumnX* column) const;
    QRect EditButtonRect(const QRect& cell) const;
    // The part of a data cell its content is drawn in: the cell less the
    // edit button when one is shown there.
    QRect CellContentRect(const QRect& cell, const TColumnX* column, TGridDrawState state) const;
};

// Access to the private part for the editor and drop-down classes.
struct TGridPrivateX {
    static TCustomDBGridX::Impl* Of(TCustomDBGridX* grid) { return grid->d.get(); }
};
