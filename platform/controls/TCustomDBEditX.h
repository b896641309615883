#pragma once
// The line-edit base of the data-aware edit controls. Bound to a field
// (DataSource and DataField) it shows the field's value in the current
// record and writes what the user typed into the field when Enter is
// pressed, when the focus leaves it and when the dataset posts; Esc cancels
// the record's edit. Unbound it keeps a value of its own. A value the field
// (or the control) refuses raises its error; the control keeps the typed
// text and the focus. An optional edit button sits at the right end.
#include <QLineEdit>
#include <QVariant>

#include "platform/controls/TFieldDataLinkX.h"

enum TEditButtonStyleX { ebsDropDownX, ebsEllipsisX, ebsUpDownX };

struct TEditButtonX {
    bool Visible = false;
    TEditButtonStyleX Style = ebsDropDownX;
};

class TCustomDBEditX : public TFieldControlX<QLineEdit> {
    Q_OBJECT
  public:
    explicit TCustomDBEditX(QWidget* parent = nullptr);

    TEditButtonX EditButton() const { return button_; }
    void SetEditButton(const TEditButtonX& button);
    QRect ButtonRect() const;
    // What a click on the edit button does (part 1: the button or its up
    // half, -1: the down half).
    void ButtonClick(int part);

    // The control's value: the field's when bound; null when empty.
    virtual QVariant Value() const = 0;
    // Sets the value: bound, into the field (the dataset goes into edit
    // state); a value the field refuses raises its error.
    void SetValue(const QVariant& value);

  protected:
    // The text for the current value: its edit form while the user edits,
    // else its display form.
    virtual QString ValueText(bool editing) const = 0;
    // Converts the typed text and stores it (into Field() when bound, which
    // is in edit state); raises for text the value cannot take.
    virtual void StoreText(const QString& text) = 0;
    // Stores a value of the free-standing control (null: empty).
    virtual void StoreValue(const QVariant& value) = 0;
    // The typed text was written.
    virtual void TextAccepted(const QString& /*text*/) {}
    virtual void EditButtonClick(int /*part*/) {}
    // Alt+Down or F4.
    virtual void DropDown() {}
    // Up or Down pressed (step -1 or 1): true when used.
    virtual bool StepKey(int /*step*/) { return false; }

    // The user begins a change: the dataset goes into edit state (false
    // when the field takes none) and the control counts as modified.
    bool BeginChange();
    // A change made through the control's button or drop-down: the text is
    // set and written at once.
    void ChangeText(const QString& text);
    // Shows the current value anew, dropping typed text.
    void ShowValue();
    // Shows a drop-down window under the control (above it when the screen
    // has no room below) and gives it the keyboard.
    void ShowDropDown(QWidget* popup);

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateMargins();
    void WriteText();
    TEditButtonX button_;
    int pressedPart_ = 0;
};
