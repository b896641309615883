#pragma once
// The vendor picker: a small borderless window over the vendor table that
// opens under the cell being edited.
#include <QWidget>
#include <memory>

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
};

extern TForm2* Form2;
