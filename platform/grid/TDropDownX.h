#pragma once
// The drop-down lists the grid's in-place editor opens: a pick list, or the
// rows of a lookup column's lookup dataset with titles and the special first
// row.
#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "platform/grid/GridTypes.h"
#include "platform/grid/TTitleTreeX.h"

class TCustomDBGridX;
class TColumnX;
class TDataSet;
class TField;
class QScrollBar;

// A pop-up list under a cell. Choosing a row calls the grid back.
class TDropDownX : public QFrame {
    Q_OBJECT
  public:
    // A pick list of texts.
    TDropDownX(TCustomDBGridX* grid, TColumnX* column, const QStringList& items,
               const QString& current);
    // The lookup list of a lookup column.
    TDropDownX(TCustomDBGridX* grid, TColumnX* column, TField* lookupField);
    ~TDropDownX() override;

    void ShowUnder(const QRect& cellOnScreen);
    int RowCount() const;  // list rows, the special row included
    int CurrentRow() const { return current_; }
    void SetCurrentRow(int row);
    void Choose(int row);  // as a click on the row would
    QString CellText(int row, int listColumn) const;
    int ListColumnWidth(int listColumn) const { return columnWidths_[listColumn]; }
    int ListColumnCount() const {
        return static_cast<int>(listFields_.size()) > 0 ? static_cast<int>(listFields_.size()) : 1;
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void Init();
    int RowAt(const QPoint& pos) const;
    int TitleHeight() const;
    int VisibleRows() const;
    void EnsureVisible(int row);
    void UpdateScrollBar();
    int DataRowOf(int row) const;  // lookup dataset row of a list row, -1 for the special row
    int ListColumnAt(int x) const;
    int ColumnBorderAt(int x) const;  // list column whose right border is at x, or -1
    // The list's titles, split into levels when the box has multi-level titles.
    QRect TitleNodeRect(const TTitleNodeX* node) const;
    const TTitleNodeX* TitleNodeAt(const QPoint& pos) const;

    TCustomDBGridX* grid_;
    TColumnX* column_;
    TField* lookupField_ = nullptr;
    QPointer<TDataSet> lookup_;
    QStringList items_;
    std::vector<TField*> listFields_;
    std::vector<int> columnWidths_;
    TTitleTreeX titles_;
    bool special_ = false;
    int current_ = 0;
    int top_ = 0;
    int rowHeight_ = 16;
    QScrollBar* scroll_ = nullptr;
    int resizing_ = -1;  // list column being resized by its title border
    int resizeStartX_ = 0, resizeStartWidth_ = 0;
};
