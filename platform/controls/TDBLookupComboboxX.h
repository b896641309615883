#pragma once
// A lookup combo box: its value (the key value) is either empty or the key
// of one row of a list dataset; it shows that row's list field. The
// drop-down list shows the list dataset's rows, optionally after a special
// first row (such as "<All>") whose choice sets its own value, usually
// empty. Alt+Del empties the value. Bound to a field (DataSource and
// DataField), the value is the field's value in the current record and a
// choice writes the field.
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "platform/db/TDataSource.h"
#include "platform/ui/Events.h"
#include "platform/ui/TFont.h"

class QSizeGrip;
class QTreeView;
class TLookupListModelX;

// The special first row of the drop-down list.
struct TLookupSpecRowX {
    bool Visible = false;
    QString CellsText;  // one text per list column, separated by ";"
    QVariant Value;     // the key value its choice sets (null: empty)
    TFont Font;
};

class TDBLookupComboboxX;

// The drop-down list window of a lookup combo box.
class TLookupDropDownX : public QFrame {
    Q_OBJECT
  public:
    explicit TLookupDropDownX(TDBLookupComboboxX* combo);
    QTreeView* View() const { return view_; }
    QSizeGrip* Grip() const { return grip_; }
    // The list row under the highlight, or -1.
    int CurrentRow() const;
    void SetCurrentRow(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    TDBLookupComboboxX* combo_;
    QTreeView* view_;
    QSizeGrip* grip_;
};

class TDBLookupComboboxX : public QWidget {
    Q_OBJECT
  public:
    explicit TDBLookupComboboxX(QWidget* parent = nullptr);
    ~TDBLookupComboboxX() override;

    // The list: a data source, its key field and the fields it shows
    // (";"-separated; the first is the one the box shows).
    TDataSource* ListSource() const { return listLink_.DataSource(); }
    void SetListSource(TDataSource* source);
    QString KeyField() const { return keyField_; }
    void SetKeyField(const QString& name);
    QString ListField() const { return listField_; }
    void SetListField(const QString& names);

    // Binding to a field; unbound when either is empty.
    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* source);
    QString DataField() const { return dataField_; }
    void SetDataField(const QString& name);
    TField* Field() const;  // the bound field, or null

    // The value: null (empty) or a key of the list.
    QVariant KeyValue() const { return keyValue_; }
    // Raises OnKeyValueChanged when the value changes. Bound, the value is
    // written to the field (which puts its dataset into edit state); a value
    // the field rejects raises its error and changes nothing.
    void SetKeyValue(const QVariant& value);
    // The text the box shows for its value.
    QString Text() const;

    TLookupSpecRowX DropDownSpecRow;
    int DropDownRows = 7;
    bool DropDownSizable = false;
    // -1: as wide as the widest entry, never narrower than the box; 0: as
    // wide as the box; else pixels.
    int DropDownWidth = 0;
    bool Flat = false;

    TNotifyEvent OnKeyValueChanged;

    // Drop-down list
    void DropDown();
    void CloseUp(bool accept);
    bool ListVisible() const;
    TLookupDropDownX* DropDownList() const { return dropDown_; }
    // Rows of the list (special row first when visible) and their values.
    int ListRowCount() const;
    QVariant ListRowKey(int row) const;
    QString ListRowText(int row, int listColumn = 0) const;
    bool IsSpecRow(int row) const { return DropDownSpecRow.Visible && row == 0; }
    QStringList ListFieldNames() const;
    // The list row whose key equals the value (the special row for a value
    // equal to its own), or -1.
    int RowOfKey(const QVariant& key) const;
    // The list width the drop-down computes from its entries.
    int ContentWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class TLookupDropDownX;
    void ListChanged();
    void UpdateText();
    void PickRow(int row);
    TDataSet* ListDataSet() const;
    void FieldChanged();
    void ChangeValue(const QVariant& value);

    TCallbackDataLink listLink_;
    TCallbackDataLink dataLink_;
    QString keyField_, listField_, dataField_;
    QVariant keyValue_;
    QString text_;
    TLookupDropDownX* dropDown_ = nullptr;
    TLookupListModelX* model_ = nullptr;
};
