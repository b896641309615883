/*
 * Brings exceptions from event handlers and from the idle handler to one reporting path, and runs
 * that idle handler before the event loop waits. Both catch sites call ApplicationHandleException,
 * which sorts the current exception by type; ShowException then extracts the text and ShowErrorBox
 * picks the outlet. The idle handler lives in a single helper object, created by the first
 * SetOnIdle that finds an application and destroyed with that application.
 */
#include "platform/ui/TApplicationX.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

#include "platform/core/Exceptions.h"

std::function<void(const QString&)> TApplicationX::ErrorBoxHook;

namespace {

// Runs the idle handler each time the main thread's event loop is about to
// block. A handler that opens a modal box runs a nested loop, which blocks
// too: the guard keeps the handler from running inside itself.
class TIdleDispatcher : public QObject {
  public:
    TIdleEvent handler;

    void Attach() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
        // Connecting again to the same dispatcher would run the handler twice for each wait.
        if (!dispatcher || dispatcher == attached_)
            return;
        if (attached_)
            disconnect(attached_, nullptr, this, nullptr);
        attached_ = dispatcher;
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TIdleDispatcher::RunIdle);
    }

  private:
    void RunIdle() {
        if (running_ || !handler)
            return;
        running_ = true;
        // Starts true, so a handler that never touches it lets the loop wait.
        bool done = true;
        try {
            // A copy: the handler may replace itself.
            TIdleEvent current = handler;
            current(done);
        } catch (...) {
            // Reported here so that control reaches the reset of running_ below; left set, it
            // would block every later idle call.
            ApplicationHandleException();
        }
        running_ = false;
        // Waking the dispatcher sends the loop round once more instead of sleeping, which brings
        // the next idle call.
        if (!done && attached_)
            attached_->wakeUp();
    }

    QPointer<QAbstractEventDispatcher> attached_;
    bool running_ = false;
};

TIdleDispatcher* IdleDispatcher(bool create) {
    // The QPointer turns null when the application deletes its child, so a later application
    // object gets a fresh dispatcher.
    static QPointer<TIdleDispatcher> instance;
    if (!instance && create && qApp) {
        instance = new TIdleDispatcher;
        instance->setParent(qApp);  // gone with the application object
    }
    return instance;
}

}  // namespace

TApplicationX::TApplicationX(int& argc, char** argv) : QApplication(argc, argv) {}

TApplicationX::~TApplicationX() = default;

bool TApplicationX::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ApplicationHandleException();
    }
    return false;
}

void TApplicationX::SetOnIdle(TIdleEvent handler) {
    TIdleDispatcher* dispatcher = IdleDispatcher(true);
    if (!dispatcher)
        return;
    dispatcher->handler = std::move(handler);
    dispatcher->Attach();
}

const TIdleEvent& TApplicationX::OnIdle() {
    // Static because the function returns a reference, which must outlive the call.
    static const TIdleEvent none;
    TIdleDispatcher* dispatcher = IdleDispatcher(false);
    return dispatcher ? dispatcher->handler : none;
}

TApplicationX* Application() {
    return qobject_cast<TApplicationX*>(QCoreApplication::instance());
}

void ShowErrorBox(const QString& message) {
    if (TApplicationX::ErrorBoxHook) {
        TApplicationX::ErrorBoxHook(message);
        return;
    }
    // A message box needs a QApplication; without one the text goes to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok);
    box.exec();
}

void ShowException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error))
        return;
    if (auto* own = dynamic_cast<const Exception*>(&error)) {
        ShowErrorBox(own->Message());
        return;
    }
    ShowErrorBox(QString::fromUtf8(error.what()));
}

void ApplicationHandleException() {
    try {
        // Rethrows the exception being handled to recover its type; with none in flight, this
        // would end the program through std::terminate.
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}
