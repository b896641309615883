#pragma once
// The vendor picker: a small borderless window over the vendor table that
// opens under the cell being edited. A pick shows it, waits until it hides
// and reports whether the user accepted a vendor.
#include <QString>
#include <QWidget>

class QFrame;
class QToolButton;
class TDataSource;
class TDBGridX;
class TTable;

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    QFrame* Panel2;
    TDBGridX* DBGridX1;
    QFrame* Panel1;
    QToolButton *SpeedButton1, *SpeedButton2;
    TTable* Table1;
    TDataSource* DataSource1;

    enum TModalResult { mrNone, mrOk, mrCancel };
    TModalResult ModalResult = mrNone;

    // Shows the picker under `control` on the vendor of `vendorNo` (when
    // there is one) and waits until it hides. True when a vendor was
    // accepted; both texts then hold its number and name.
    bool PickVendor(QWidget* control, QString& vendorNo, QString& vendorName);
    // Places the picker under the control, inside the desktop work area.
    void PlacePicker(QWidget* control);

    void FormShow(QObject* Sender);
    void DBGridX1ColWidthsChanged(QObject* Sender);
    void DBGridX1DblClick(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FitWidth();
    void Accept();
};

// The picker's bounds for a control whose top left corner is at `p` on the
// screen and whose height is `e`, in the work area `area`.
QRect PickerBounds(const QRect& area, const QPoint& p, int e, QSize size);

extern TForm2* Form2;
