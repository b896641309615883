#pragma once
// A date (or time, or date and time) edit, bound to a field or
// free-standing; empty stands for null. The edit button drops down a
// calendar; a day picked there is written at once. Editing the date of a
// value keeps its time of day, and the other way round.
#include <QDateTime>

#include "platform/controls/TCustomDBEditX.h"

class QCalendarWidget;

enum TDateTimeKindX { dtkDateX, dtkTimeX, dtkDateTimeX };

class TDBDateTimeEditX : public TCustomDBEditX {
    Q_OBJECT
  public:
    explicit TDBDateTimeEditX(QWidget* parent = nullptr);

    TDateTimeKindX Kind() const { return kind_; }
    void SetKind(TDateTimeKindX kind);

    QVariant Value() const override;  // a QDateTime, or null
    void DropDown() override;
    QCalendarWidget* Calendar() const { return calendar_; }
    // The text of a value in this kind's form.
    QString FormatValue(const QDateTime& value) const;
    // The value a text stands for, the parts the kind does not show taken
    // from base; raises EConvertError for text that is no date or time.
    QDateTime ParseText(const QString& text, const QDateTime& base) const;

  protected:
    QString ValueText(bool editing) const override;
    void StoreText(const QString& text) override;
    void StoreValue(const QVariant& value) override;
    void EditButtonClick(int part) override;

  private:
    TDateTimeKindX kind_ = dtkDateX;
    QDateTime value_;  // the free-standing value; invalid: null
    QCalendarWidget* calendar_ = nullptr;
};
