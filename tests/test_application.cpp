// The application pieces: the standard error box for escaping exceptions,
// the silent abort, the idle event and MulDiv.
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <climits>
#include <stdexcept>

#include "platform/core/Exceptions.h"
#include "platform/core/MulDiv.h"
#include "platform/ui/Confirm.h"
#include "platform/ui/PopupPlace.h"
#include "platform/ui/TApplicationX.h"

namespace {

// Throws from its event handler, as a window's handler would.
class TThrower : public QObject {
  public:
    // Run inside event(); an empty function is skipped.
    std::function<void()> action;
    int handled = 0;

  protected:
    bool event(QEvent* e) override {
        // Only User events count, so other events Qt delivers to the object leave handled alone.
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Counted before the action runs, since a throwing action would skip anything after it.
        ++handled;
        if (action)
            action();
        return true;
    }
};

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT
  private:
    QStringList boxes;

  private slots:
    void init() {
        boxes.clear();
        // Collects the text that the error box would show; a real modal box would wait for a user
        // and hold up the run.
        TApplicationX::ErrorBoxHook = [this](const QString& m) { boxes << m; };
    }
    void cleanup() {
        // Idle handlers capture locals of their test by reference. A failed check returns early,
        // past the test's own removal, so the handler is dropped here before it can run on dead
        // variables.
        TApplicationX::SetOnIdle(nullptr);
        TApplicationX::ErrorBoxHook = nullptr;
    }

    void mulDivRoundsToNearest_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 1000 << 96 << 120 << 800;
        QTest::newRow("rounds up") << 126 << 96 << 120 << 101;     // 100.8
        QTest::newRow("rounds down") << 127 << 96 << 128 << 95;    // 95.25
        QTest::newRow("half away from zero") << 1 << 1 << 2 << 1;  // 0.5
        QTest::newRow("negative half") << -3 << 1 << 2 << -2;      // -1.5
        QTest::newRow("negative divisor") << 5 << 3 << -2 << -8;   // -7.5
        // The product is near 2^62, far beyond int, yet the quotient fits; it must be formed in 64
        // bits.
        QTest::newRow("64-bit product") << INT_MAX << INT_MAX << INT_MAX << INT_MAX;
        // A zero divisor and a result outside int both give -1, which is also an ordinary result,
        // as for -1 * 1 / 1; callers cannot tell them apart.
        QTest::newRow("zero divisor") << 7 << 3 << 0 << -1;
        QTest::newRow("overflow") << INT_MAX << 2 << 1 << -1;
    }
    void mulDivRoundsToNearest() {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, expected);
        QCOMPARE(MulDiv(a, b, c), expected);
    }

    // An exception escaping a handler shows its text alone; the silent abort
    // shows nothing; the application goes on delivering events.
    void escapingExceptionsReachTheErrorBox() {
        QVERIFY(Application());
        TThrower target;
        // The last two cases expect no box for different reasons: Abort() throws silently, and the
        // empty action throws nothing.
        const std::vector<std::pair<std::function<void()>, QStringList>> cases = {
            {[] { throw Exception("Unable to write to /x/Velmar.Ini"); },
             {"Unable to write to /x/Velmar.Ini"}},
            {[] { throw EDatabaseError("Table is read-only"); }, {"Table is read-only"}},
            {[] { throw std::runtime_error("plain error"); }, {"plain error"}},
            {[] { Abort(); }, {}},
            {[] {}, {}},
        };
        for (const auto& [action, expected] : cases) {
            boxes.clear();
            target.action = action;
            QEvent e(QEvent::User);
            // sendEvent delivers at once and returns only after the handler, so the boxes can be
            // compared on the next line. The exception has to be caught on the way, or it would
            // leave this test.
            QCoreApplication::sendEvent(&target, &e);
            QCOMPARE(boxes, expected);
        }
        // One delivery for each of the five cases: no exception kept a later event from arriving.
        QCOMPARE(target.handled, 5);
    }

    // Through a widget's own handling (a button click), twice: the button
    // still works after an exception went through it.
    void exceptionFromAClickHandler() {
        QPushButton button("Go");
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            throw Exception("Click failed");
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(boxes, QStringList({"Click failed", "Click failed"}));
    }

    void codeThatCatchesReportsThroughTheSameBox() {
        try {
            throw Exception("Own message");
        } catch (...) {
            // Takes no argument: it works on the exception being handled, so it has to be called
            // within the catch block.
            ApplicationHandleException();
        }
        try {
            Abort();
        } catch (...) {
            ApplicationHandleException();
        }
        // Reports an exception object directly, without a throw. With the silent Abort() above,
        // three reports leave two texts.
        ShowException(EConvertError("'x' is not a valid integer value"));
        QCOMPARE(boxes, QStringList({"Own message", "'x' is not a valid integer value"}));
    }

    void idleRunsWhenTheLoopIsAboutToWait() {
        int calls = 0;
        // Stays -1 unless the first timer fires, so the check after the loop also proves that it
        // did.
        int callsAtTimer = -1;
        TApplicationX::SetOnIdle([&](bool& done) {
            ++calls;
            QVERIFY(done);  // the default lets the loop wait
        });
        QEventLoop loop;
        // Notes the idle count when the first timer fires. Any call after that must come from the
        // wait for the 30 ms timer, which is what calls > callsAtTimer shows.
        QTimer::singleShot(0, [&] { callsAtTimer = calls; });
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(callsAtTimer >= 0);
        QVERIFY(calls > callsAtTimer);  // it ran after the burst, waiting for the second timer

        // Removing the handler stops the calls.
        TApplicationX::SetOnIdle(nullptr);
        const int before = calls;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(calls, before);
    }

    void idleNotDoneRunsAgainWithoutWaiting() {
        int calls = 0;
        TApplicationX::SetOnIdle([&](bool& done) {
            ++calls;
            // Calls 1 to 199 leave done false and so ask to be called again; the 200th lets the
            // loop wait.
            done = calls >= 200;
        });
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // only a safety net
        QTimer check;
        // Timers have to be served between idle calls, or this check could not end the loop. If
        // the 5000 ms timer ends it first with fewer than 200 calls, the final check fails.
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (calls >= 200)
                loop.quit();
        });
        check.start(1);
        loop.exec();
        QVERIFY(calls >= 200);
    }

    // A handler that waits in a nested loop (a modal box) is not entered
    // again from inside; its exceptions go to the error box.
    void idleIsNotReentered() {
        // Raised on entry and lowered on the way out, so a second entry during the nested loop
        // would bring maxDepth to 2.
        int depth = 0;
        int maxDepth = 0;
        int calls = 0;
        TApplicationX::SetOnIdle([&](bool&) {
            ++calls;
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Only the first call nests. Its loop has nothing to do for 20 ms, just the moment
            // when an idle call could come in again.
            if (calls == 1) {
                QEventLoop nested;
                QTimer::singleShot(20, &nested, &QEventLoop::quit);
                nested.exec();
            }
            // Lowered before the throw, so the exception does not leave the count one too high.
            --depth;
            if (calls == 2)
                throw Exception("Idle failed");
        });
        QEventLoop loop;
        // Longer than the nested 20 ms, leaving time for the second call, the one that throws.
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(calls >= 2);
        QCOMPARE(maxDepth, 1);
        QCOMPARE(boxes, QStringList({"Idle failed"}));
    }

    // A pop-up beside its anchor on a 1000 x 800 area (a second screen's
    // area starts at x 1000): below, above when that has more room, kept on
    // the area; a scrolling pop-up is cut to the room it gets.
    void popupPlacement_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shrink");
        QTest::addColumn<QRect>("expected");
        const QRect area(0, 0, 1000, 800);
        const QSize popup(200, 150);
        QTest::newRow("room below")
            << area << QRect(100, 100, 80, 20) << popup << false << QRect(100, 120, 200, 150);
        // The anchor ends at 630 + 20 = 650, and 650 + 150 = 800 meets the bottom edge exactly,
        // which still fits.
        QTest::newRow("just fits below")
            << area << QRect(100, 630, 80, 20) << popup << false << QRect(100, 650, 200, 150);
        // One pixel lower, 651 + 150 = 801 is too far. Above there are 631 pixels against 149, so
        // the top is 631 - 150 = 481.
        QTest::newRow("bottom edge: above")
            << area << QRect(100, 631, 80, 20) << popup << false << QRect(100, 481, 200, 150);
        // Neither side holds 200: 180 below, 100 above. The larger side wins, and uncut the pop-up
        // runs past the area to 320.
        QTest::newRow("less room above: below")
            << QRect(0, 0, 1000, 300) << QRect(100, 100, 80, 20) << QSize(200, 200) << false
            << QRect(100, 120, 200, 200);
        QTest::newRow("less room above, cut")
            << QRect(0, 0, 1000, 300) << QRect(100, 100, 80, 20) << QSize(200, 200) << true
            << QRect(100, 120, 200, 180);
        // 700 pixels above against 80 below: the height of 900 is cut to 700 and the top lands on
        // 0.
        QTest::newRow("taller than above, cut")
            << area << QRect(100, 700, 80, 20) << QSize(200, 900) << true
            << QRect(100, 0, 200, 700);
        // 900 + 200 passes 1000, so the left edge moves back to 800.
        QTest::newRow("right edge")
            << area << QRect(900, 100, 80, 20) << popup << false << QRect(800, 120, 200, 150);
        QTest::newRow("left edge")
            << area << QRect(-50, 100, 80, 20) << popup << false << QRect(0, 120, 200, 150);
        // When both edges cannot be kept, the left one is: x is 0 and the excess hangs over on the
        // right.
        QTest::newRow("wider than the area") << area << QRect(500, 100, 80, 20) << QSize(1200, 100)
                                             << false << QRect(0, 120, 1200, 100);
        QTest::newRow("wider than the area, cut")
            << area << QRect(500, 100, 80, 20) << QSize(1200, 100) << true
            << QRect(0, 120, 1000, 100);
        // Both directions at once: the area ends at x 1800, so left is 1800 - 200 = 1600; 590 +
        // 150 passes 600, so top is 570 - 150 = 420.
        QTest::newRow("second screen corner")
            << QRect(1000, 0, 800, 600) << QRect(1750, 570, 50, 20) << popup << false
            << QRect(1600, 420, 200, 150);
        // An empty area sets no limits: the pop-up goes below at 790 + 20 = 810, with x unchanged.
        QTest::newRow("no screen")
            << QRect() << QRect(900, 790, 80, 20) << popup << false << QRect(900, 810, 200, 150);
    }
    void popupPlacement() {
        QFETCH(QRect, area);
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(bool, shrink);
        QFETCH(QRect, expected);
        QCOMPARE(PopupPlace(anchor, size, area, shrink), expected);
    }

    // The confirmation box as a user sees it: its caption, text and two
    // buttons; only Cancel stops. The hook, when set, answers instead.
    void confirmationQuestion_data() {
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("Escape") << -1 << false;
    }
    void confirmationQuestion() {
        QFETCH(int, press);
        QFETCH(bool, expected);
        QString caption, text;
        QStringList buttons;
        // Queued before the question is asked, because ConfirmDelete blocks until answered; the
        // timer fires inside the box's own loop. Caption, text and buttons are copied out there,
        // while the box is open.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            if (press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(static_cast<QMessageBox::StandardButton>(press))->click();
        });
        QCOMPARE(ConfirmDelete(nullptr, dqDeleteSelectedRecords), expected);
        QCOMPARE(caption, QString("Confirm"));
        QCOMPARE(text, QString("Delete all selected records?"));
        // The order of the buttons depends on the platform's style, so they are compared sorted.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Cancel", "OK"}));

        QStringList asked;
        // The hook answers the opposite of what the box gave, so the result can only come from the
        // hook: in the "OK" row the box gave true and the hook gives false.
        SetConfirmQuestionHook([&](QWidget*, const QString& q) {
            asked << q;
            return !expected;
        });
        QCOMPARE(ConfirmDelete(nullptr, dqClearSelectedCells), !expected);
        // Removed before the test returns, since it refers to the locals asked and expected.
        SetConfirmQuestionHook({});
        QCOMPARE(asked, QStringList({"Clear selected cells?"}));
    }
};

// A main of its own, because these tests need TApplicationX as the application object: it has to
// exist before any event is sent or widget made.
int main(int argc, char** argv) {
    TApplicationX app(argc, argv);
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
