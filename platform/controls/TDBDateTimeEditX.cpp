#include "platform/controls/TDBDateTimeEditX.h"

#include <QCalendarWidget>
#include <QKeyEvent>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TField.h"

namespace {

// The system's short date and long time forms.
const char* const DatePattern = "mm/dd/yyyy";
const char* const TimePattern = "hh:nn:ss";

QDate ParseDate(const QString& text) {
    for (const char* form : {"M/d/yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(text, QString::fromLatin1(form));
        if (d.isValid())
            return d;
    }
    // Two-digit years mean 1950 to 2049.
    const QDate d = QDate::fromString(text, QStringLiteral("M/d/yy"));
    return d.isValid() && d.year() < 1950 ? d.addYears(100) : d;
}

QTime ParseTime(const QString& text) {
    for (const char* form : {"H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(text, QString::fromLatin1(form));
        if (t.isValid())
            return t;
    }
    return {};
}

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

QDateTime TDBDateTimeEditX::ParseText(const QString& text, const QDateTime& base) const {
    const QString t = text.simplified();
    QDate date = base.isValid() ? base.date() : QDate::currentDate();
    QTime time = base.isValid() ? base.time() : QTime(0, 0);
    bool ok = false;
    switch (kind_) {
        case dtkDateX:
            date = ParseDate(t);
            ok = date.isValid();
            break;
        case dtkTimeX:
            time = ParseTime(t);
            ok = time.isValid();
            break;
        case dtkDateTimeX: {
            const int space = t.indexOf(' ');
            date = ParseDate(space < 0 ? t : t.left(space));
            time = space < 0 ? QTime(0, 0) : ParseTime(t.mid(space + 1));
            ok = date.isValid() && time.isValid();
            break;
        }
    }
    if (!ok)
        throw EConvertError(
            QString(kind_ == dtkTimeX ? "'%1' is not a valid time" : "'%1' is not a valid date")
                .arg(text));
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
        calendar_ = new TCalendarPopupX(this);
        // A click on a day (or Enter on it) picks it.
        connect(calendar_, &QCalendarWidget::activated, this, [this](QDate date) {
            calendar_->hide();
            UserAction([this, date] {
                const QDateTime value = Value().toDateTime();
                ChangeText(
                    FormatValue(QDateTime(date, value.isValid() ? value.time() : QTime(0, 0))));
            });
        });
        connect(calendar_, &QCalendarWidget::clicked, calendar_, &QCalendarWidget::activated);
    }
    QDate shown;
    try {
        shown = ParseText(text(), Value().toDateTime()).date();
    } catch (const EConvertError&) {
        shown = QDate::currentDate();  // typed text that is no date yet
    }
    calendar_->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    ShowDropDown(calendar_);
}
