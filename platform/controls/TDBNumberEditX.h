#pragma once
// A number edit, bound to a numeric field or free-standing. Its edit
// button steps the value by Increment (up-down style) or drops down a
// calculator (the default style) whose result is written on confirm. Out of
// editing it shows the field's display text, or the value through its own
// DisplayFormat when free-standing.
#include <QFrame>
#include <QString>
#include <optional>

#include "platform/controls/TCustomDBEditX.h"

class QLabel;
class QToolButton;

// The calculator's arithmetic: an entry being typed, an accumulator and a
// pending operator, evaluated left to right.
class TCalculatorEngineX {
  public:
    void Start(double value);
    // One key: a digit, '.', '+', '-', '*', '/', '=', 'C' (clear) or '\b' (back).
    void Press(QChar key);
    QString Display() const { return error_ ? QStringLiteral("Error") : entry_; }
    // The result after a final '='; none after an error.
    std::optional<double> Result();

  private:
    double EntryValue() const;
    void Apply();
    QString entry_ = QStringLiteral("0");
    double acc_ = 0;
    QChar op_;
    bool fresh_ = true;  // the next digit starts a new entry
    bool error_ = false;
};

class TDBNumberEditX;

// The drop-down calculator: its keys as buttons and from the keyboard;
// Enter or "OK" confirms, Esc closes without a change.
class TCalculatorX : public QFrame {
    Q_OBJECT
  public:
    explicit TCalculatorX(TDBNumberEditX* edit);
    void Start(double value);
    void Press(QChar key);
    void Confirm();
    QString Display() const;
    // The button of a key ('\b' back, '\r' OK).
    QToolButton* Key(QChar key) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TDBNumberEditX* edit_;
    TCalculatorEngineX engine_;
    QLabel* display_;
};

class TDBNumberEditX : public TCustomDBEditX {
    Q_OBJECT
  public:
    explicit TDBNumberEditX(QWidget* parent = nullptr);

    double Increment = 1;
    // The free-standing control's display form (empty: the shortest form).
    QString DisplayFormat;

    QVariant Value() const override;
    // Steps the value by Increment (1 or -1 times) and writes it.
    void Step(int direction);
    void DropDown() override;
    TCalculatorX* Calculator() const { return calculator_; }
    // Writes the calculator's result.
    void CalculatorResult(double value);

  protected:
    QString ValueText(bool editing) const override;
    void StoreText(const QString& text) override;
    void StoreValue(const QVariant& value) override;
    void EditButtonClick(int part) override;
    bool StepKey(int step) override;

  private:
    std::optional<double> value_;  // the free-standing value
    TCalculatorX* calculator_ = nullptr;
};
