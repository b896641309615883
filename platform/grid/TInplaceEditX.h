#pragma once
// The grid's in-place editor: a line edit with an optional edit button.
#include <QLineEdit>

#include "platform/grid/GridTypes.h"

class TCustomDBGridX;
class TColumnX;

// The width of an edit button at most (half the cell when that is narrower).
constexpr int EditButtonWidthX = 16;

class TInplaceEditX : public QLineEdit {
    Q_OBJECT
  public:
    explicit TInplaceEditX(TCustomDBGridX* grid);
    // Takes the current column's settings and the field's edit text.
    void LoadFromField();
    TColumnButtonStyleX ButtonStyle() const { return buttonStyle_; }
    QRect ButtonRect() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateMargins();
    TCustomDBGridX* grid_;
    TColumnButtonStyleX buttonStyle_ = cbsNone;
    int pressedPart_ = 0;  // 1 main or up button, -1 down button
};
