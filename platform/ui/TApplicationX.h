#pragma once
// The application object and the little of the class library's application
// that Qt lacks: the standard error box for exceptions that escape an event
// handler, the silent abort, and the idle event.
//
// The error box shows the message text alone, titled with the application's
// name. Tests replace it through ErrorBoxHook to count messages without a
// modal box.
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

// The idle handler (var Done): runs when the event loop has nothing left to
// do and is about to wait. Leaving done true lets the loop wait; setting it
// false asks for another call before waiting.
using TIdleEvent = std::function<void(bool& done)>;

class TApplicationX : public QApplication {
    Q_OBJECT
  public:
    TApplicationX(int& argc, char** argv);
    ~TApplicationX() override;

    // Catches what an event handler lets escape: EAbort silently, any other
    // exception through the standard error box. The event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // Replaces the modal error box when set (tests).
    static std::function<void(const QString& message)> ErrorBoxHook;

    // The application's idle handler (one at a time; an empty one removes it).
    // Works with any QApplication, so windows can install it in tests too.
    static void SetOnIdle(TIdleEvent handler);
    static const TIdleEvent& OnIdle();
};

// The running application object when it is a TApplicationX, else null.
TApplicationX* Application();

// Shows the message text of an error in the standard error box (nothing for EAbort).
void ShowException(const std::exception& error);
// Shows a message text in the standard error box.
void ShowErrorBox(const QString& message);
// For code that catches by itself: call inside a catch block to report the
// exception being handled as the application would (EAbort stays silent).
void ApplicationHandleException();
