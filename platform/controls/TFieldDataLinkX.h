#pragma once
// The link every data-aware edit control holds on its field: it tells the
// control when the field's value in the current record may have changed
// (reload), when the dataset is about to post (write the pending edit), and
// puts the dataset into edit state when the user starts a change.
#include <QString>
#include <QVariant>
#include <functional>

#include "platform/db/TDataSource.h"

class QFocusEvent;
class QKeyEvent;
class QWidget;

class TFieldDataLinkX : public TDataLink {
  public:
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    // Bound: a data source and a field name are set (the field may still
    // be missing while the dataset is closed).
    bool Bound() const { return DataSource() && !fieldName_.isEmpty(); }
    TField* Field() const;  // the field in the open dataset, or null
    // The field takes values now or after Edit.
    bool CanModify() const;

    // Puts the dataset into edit state for a change the user begins (when
    // the data source allows it); false when the field cannot take one.
    bool Edit();
    // Writes a value into the field (null: empty), in edit state; raises
    // when the field cannot take it.
    void SetFieldValue(const QVariant& value);
    // The control holds a change not yet written to the field.
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    // Writes a pending change through OnUpdateData. A value the field
    // refuses raises its error and the change stays pending.
    void UpdateRecord();
    // Throws the pending change away: the control shows the field again.
    void Reset();

    // The keys every control handles alike: Enter writes the pending
    // change, Esc cancels the record's edit (or drops the change of a
    // free-standing control), and a key that changes text first puts the
    // dataset into edit state (textKeys: the control takes typed text).
    // True when the key was used up; errors go to the error box.
    bool HandleKey(QKeyEvent* event, bool textKeys);
    // The focus left the control: writes its pending change. A refusal
    // goes to the error box and the focus returns. True when the control
    // was left with nothing pending.
    bool FocusLeft(QWidget* control, const QFocusEvent* event);

    // The field's value may have changed: the control shows it anew (its
    // pending change is gone).
    std::function<void()> OnDataChange;
    // Write the pending change into the field.
    std::function<void()> OnUpdateData;

  protected:
    void ActiveChanged() override { DataChange(); }
    void DataSetChanged() override { DataChange(); }
    void DataSetScrolled(int) override { DataChange(); }
    void RecordChanged(TField* field) override;
    void UpdateData() override { UpdateRecord(); }

  private:
    void DataChange();
    QString fieldName_;
    bool modified_ = false;
    bool editing_ = false;  // inside Edit: the dataset's own notifications change nothing
    bool writing_ = false;  // inside UpdateRecord
};

// The binding of a data-aware control, on a Qt widget class: a data source
// and a field name, kept by the control's field data link.
template <class Widget>
class TFieldControlX : public Widget {
  public:
    using Widget::Widget;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    QString DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& name) { link_.SetFieldName(name); }
    TField* Field() const { return link_.Field(); }
    bool Bound() const { return link_.Bound(); }

    // The control holds a change not yet written.
    bool Modified() const { return link_.Modified(); }
    // Writes the pending change; raises the refusal's error, the change stays.
    void UpdateData() { link_.UpdateRecord(); }

  protected:
    ~TFieldControlX() {
        // Leaving the data source must not call back into a control half gone.
        link_.OnDataChange = nullptr;
        link_.SetDataSource(nullptr);
    }
    TFieldDataLinkX link_;
};

// Runs what a control does for the user where Qt calls it back (a signal,
// a hook): an error goes to the error box instead of unwinding through Qt.
// False when the action failed.
bool UserAction(const std::function<void()>& action);

// The control's accessible name follows its component name.
void NameForAccessibility(QWidget* control);
