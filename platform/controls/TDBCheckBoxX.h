#pragma once
// A check box, bound to a field or free-standing. Bound, it compares the
// field's text with ValueChecked and ValueUnchecked: null or any other text
// shows the grey state; a click toggles between checked and unchecked and
// writes the matching text into the field. Free-standing, a click cycles
// checked, unchecked and (with AllowGrayed) grey; its value is true, false
// or null.
#include <QCheckBox>
#include <QVariant>

#include "platform/controls/TFieldDataLinkX.h"

class TDBCheckBoxX : public TFieldControlX<QCheckBox> {
    Q_OBJECT
  public:
    explicit TDBCheckBoxX(QWidget* parent = nullptr);

    QString ValueChecked() const { return valueChecked_; }
    void SetValueChecked(const QString& text);
    QString ValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(const QString& text);
    bool AllowGrayed = false;

    // Bound: the field's value; free-standing: true, false or null.
    QVariant Value() const;
    // The text the state stands for: ValueChecked, ValueUnchecked or empty.
    QString ValueText() const;
    // The state the bound box shows for a field text (null: nullptr).
    Qt::CheckState StateOfText(const QString* text) const;

  protected:
    void nextCheckState() override;

  private:
    void ShowValue();
    void Toggle();
    QString valueChecked_ = QStringLiteral("True");
    QString valueUnchecked_ = QStringLiteral("False");
};
