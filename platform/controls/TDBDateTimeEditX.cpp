/*
 * Edits a date, a time or both as text, with a pop-up calendar for the kinds that have a date.
 * FormatValue and ParseText convert between value and text, and the kind decides which parts they
 * use. Entered text reaches StoreText, which parses it and writes either the field or value_. A
 * day picked in the calendar is turned into text and handed to ChangeText, so it takes the same
 * way in as typing. Value is the base that supplies the parts the kind does not show.
 */
#include "platform/controls/TDBDateTimeEditX.h"

#include <QCalendarWidget>
#include <QKeyEvent>

#include "platform/core/Exceptions.h"
#include "platform/db/DateTimeNumber.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TField.h"

namespace {

// The system's short date and long time forms.
const char* const DatePattern = "mm/dd/yyyy";
const char* const TimePattern = "hh:nn:ss";

// A pop-up calendar that closes on Esc.
class TCalendarPopupX : public QCalendarWidget {
  public:
    explicit TCalendarPopupX(QWidget* owner) : QCalendarWidget(owner) {
        setWindowFlags(Qt::Popup);
        setObjectName("Calendar");
        setAccessibleName("Calendar");
        setGridVisible(true);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QCalendarWidget::keyPressEvent(event);
    }
};

}  // namespace

TDBDateTimeEditX::TDBDateTimeEditX(QWidget* parent) : TCustomDBEditX(parent) {
    SetEditButton({true, ebsDropDownX});
}

void TDBDateTimeEditX::SetKind(TDateTimeKindX kind) {
    kind_ = kind;
    // A time has no day to pick, so this kind hides the button; DropDown also refuses it, since it
    // can be called without the button.
    SetEditButton({kind != dtkTimeX, ebsDropDownX});
    ShowValue();
}

QString TDBDateTimeEditX::FormatValue(const QDateTime& value) const {
    if (!value.isValid())
        return {};
    switch (kind_) {
        case dtkDateX:
            return FormatDateTime(DatePattern, value);
        case dtkTimeX:
            return FormatDateTime(TimePattern, value);
        case dtkDateTimeX:
            break;
    }
    return FormatDateTime(QString("%1 %2").arg(DatePattern, TimePattern), value);
}

// With a base of 03/05/2024 14:30, a date kind reading 04/06/2024 gives 04/06/2024 14:30, and a
// time kind reading 09:15 gives 03/05/2024 09:15. Without a valid base, the missing part is
// midnight or today.
QDateTime TDBDateTimeEditX::ParseText(const QString& text, const QDateTime& base) const {
    // The forms every date field reads; a date kind takes a date alone, and
    // keeps the time of day of the value, a time kind its date.
    const QString t = text.simplified();
    double v = 0;
    const bool ok = kind_ == dtkTimeX   ? ParseTimeText(t, v)
                    : kind_ == dtkDateX ? !t.contains(u':') && ParseDateTimeText(t, v)
                                        : ParseDateTimeText(t, v);
    if (!ok)
        throw EConvertError(
            QString(kind_ == dtkTimeX ? "'%1' is not a valid time" : "'%1' is not a valid date")
                .arg(text));
    QDate date;
    QTime time;
    NumberToDateAndTime(v, date, time);
    if (kind_ == dtkDateX)
        time = base.isValid() ? base.time() : QTime(0, 0);
    if (kind_ == dtkTimeX)
        date = base.isValid() ? base.date() : QDate::currentDate();
    return QDateTime(date, time);
}

QVariant TDBDateTimeEditX::Value() const {
    if (Bound()) {
        TField* field = Field();
        return field && !field->IsNull() ? QVariant(field->AsDateTime()) : QVariant();
    }
    return value_.isValid() ? QVariant(value_) : QVariant();
}

QString TDBDateTimeEditX::ValueText(bool) const {
    return FormatValue(Value().toDateTime());
}

void TDBDateTimeEditX::StoreText(const QString& text) {
    const bool empty = text.trimmed().isEmpty();
    // Parsing comes before any write, so text that raises EConvertError leaves both the field and
    // value_ as they were.
    const QDateTime value = empty ? QDateTime() : ParseText(text, Value().toDateTime());
    if (!Bound()) {
        value_ = value;
        return;
    }
    if (empty)
        Field()->Clear();
    else
        Field()->SetAsDateTime(value);
}

void TDBDateTimeEditX::StoreValue(const QVariant& value) {
    value_ = value.isNull() ? QDateTime() : value.toDateTime();
}

void TDBDateTimeEditX::EditButtonClick(int) {
    DropDown();
}

void TDBDateTimeEditX::DropDown() {
    if (kind_ == dtkTimeX || isReadOnly())
        return;
    if (!calendar_) {
        // Built at the first drop-down and kept for later ones; the edit is its Qt parent and
        // deletes it.
        calendar_ = new TCalendarPopupX(this);
        // A click on a day (or Enter on it) picks it.
        connect(calendar_, &QCalendarWidget::activated, this, [this](QDate date) {
            calendar_->hide();
            UserAction([this, date] {
                // The day replaces the date alone: the current time of day is carried over, and a
                // null value starts at midnight.
                const QDateTime value = Value().toDateTime();
                ChangeText(
                    FormatValue(QDateTime(date, value.isValid() ? value.time() : QTime(0, 0))));
            });
        });
        // Passing clicked on to activated lets the one handler above serve both the mouse and the
        // keyboard.
        connect(calendar_, &QCalendarWidget::clicked, calendar_, &QCalendarWidget::activated);
    }
    QDate shown;
    try {
        shown = ParseText(text(), Value().toDateTime()).date();
    } catch (const EConvertError&) {
        // Half-typed text must not keep the calendar from opening, so it opens on today instead.
        shown = QDate::currentDate();  // typed text that is no date yet
    }
    calendar_->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    ShowDropDown(calendar_);
}
