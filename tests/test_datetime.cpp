// Date and time texts as fields, filters and edits read them: every text
// either reads as the time it names or is refused; none reads as another.
#include <QtTest>

#include "platform/db/DateTimeNumber.h"

class TestDateTime : public QObject {
    Q_OBJECT

  private slots:
    void timeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");  // invalid: refused
        const QDate day0(1899, 12, 30);
        const QDate day(2026, 12, 22);
        const QDateTime refused;
        struct TCase {
            const char* text;
            QDateTime expected;
        };
        const TCase cases[] = {
            {"0:30", QDateTime(day0, QTime(0, 30))},
            {"13:00", QDateTime(day0, QTime(13, 0))},
            {"23:59:59", QDateTime(day0, QTime(23, 59, 59))},
            {"1:05 PM", QDateTime(day0, QTime(13, 5))},
            {"01:05pm", QDateTime(day0, QTime(13, 5))},
            {"11:59:59 PM", QDateTime(day0, QTime(23, 59, 59))},
            {"9:05:30.5 pm", QDateTime(day0, QTime(21, 5, 30, 500))},
            {"12:00 AM", QDateTime(day0, QTime(0, 0))},
            {"12:30 am", QDateTime(day0, QTime(0, 30))},
            {"12:00 PM", QDateTime(day0, QTime(12, 0))},
            {"11:00 AM", QDateTime(day0, QTime(11, 0))},
            {"12/22/2026 10:30 PM", QDateTime(day, QTime(22, 30))},
            {"12/22/2026 12:30 am", QDateTime(day, QTime(0, 30))},
            {"2026-12-22T12:15 PM", QDateTime(day, QTime(12, 15))},
            // An hour a twelve-hour clock cannot show.
            {"13:00 PM", refused},
            {"13:00 AM", refused},
            {"23:30 PM", refused},
            {"0:30 AM", refused},
            {"00:00 PM", refused},
            {"12/22/2026 13:00 PM", refused},
            {"2026-12-22 0:15 AM", refused},
            // Other impossible times and markers.
            {"24:00", refused},
            {"23:60", refused},
            {"12:00 XM", refused},
            {"12:00 P M", refused},
            {"12:00 AMPM", refused},
        };
        for (const TCase& c : cases)
            QTest::newRow(c.text) << QString(c.text) << c.expected;
    }
    void timeTexts() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        double v = -1;
        // A time alone reads both ways; a date with a time only as a date-time.
        const bool timeAlone = !text.contains('/') && !text.contains('-');
        const bool read = timeAlone ? ParseTimeText(text, v) : ParseDateTimeText(text, v);
        QCOMPARE(read, expected.isValid());
        if (read)
            QCOMPARE(NumberToDateTime(v), expected);
        if (timeAlone) {
            double byDateTime = -1;
            const QString dated = "12/22/2026 " + text;
            QCOMPARE(ParseDateTimeText(dated, byDateTime), expected.isValid());
            if (read)
                QCOMPARE(NumberToDateTime(byDateTime),
                         QDateTime(QDate(2026, 12, 22), expected.time()));
        }
    }
};

QTEST_MAIN(TestDateTime)
#include "test_datetime.moc"
