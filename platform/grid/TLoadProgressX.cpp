#include "platform/grid/TLoadProgressX.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>

#include "platform/db/TDataSet.h"

namespace {

// Short waits show nothing: the window comes after a quarter second.
constexpr int kTicksBeforeShowing = 5;  // of 50 ms each

struct TWaitDisplay {
    QPointer<QProgressDialog> dialog;
    int ticks = 0;
};

TWaitDisplay& Display() {
    static TWaitDisplay display;
    return display;
}

void ShowLoadWait(TDataSet* dataSet, int rowsRead, bool finished) {
    TWaitDisplay& w = Display();
    if (finished) {
        delete w.dialog.data();
        w.ticks = 0;
        return;
    }
    if (++w.ticks < kTicksBeforeShowing ||
        !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!w.dialog) {
        w.dialog = new QProgressDialog;
        w.dialog->setObjectName("LoadProgress");
        w.dialog->setWindowTitle("Reading records");
        w.dialog->setAccessibleName("Reading records");
        w.dialog->setCancelButton(nullptr);
        w.dialog->setRange(0, 0);  // the number of records is not known yet
        w.dialog->setMinimumDuration(0);
    }
    const QString text =
        QString("Reading %1: %L2 records so far").arg(dataSet->Name()).arg(rowsRead);
    w.dialog->setLabelText(text);
    w.dialog->setAccessibleDescription(text);
    w.dialog->show();
    // Paint the window and the one behind it; the user's input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void InstallLoadProgress() {
    if (!TDataSet::OnLoadWait)
        TDataSet::OnLoadWait = ShowLoadWait;
}
