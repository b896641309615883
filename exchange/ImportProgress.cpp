#include "exchange/ImportProgress.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QProgressDialog>
#include <algorithm>

#include "platform/clipboard/TClipboardTextStream.h"
#include "platform/core/Exceptions.h"

namespace {
TImportProgressHook& InstalledHook() {
    static TImportProgressHook hook;
    return hook;
}
int progressDelay = 1000;
constexpr int Steps = 1000;
}  // namespace

void SetImportProgressHook(TImportProgressHook hook) {
    InstalledHook() = std::move(hook);
}

void SetImportProgressDelay(int milliseconds) {
    progressDelay = milliseconds;
}

TImportProgress::TImportProgress(QIODevice* source)
    : source_(source), total_(source && !source->isSequential() ? source->size() : -1) {
    // Text that arrives in pieces tells how much its owner announced.
    arriving_ = dynamic_cast<const TClipboardTextStream*>(source);
    if (arriving_ && arriving_->isSequential())
        total_ = arriving_->SourceSize() > 0 ? arriving_->SourceSize() : -1;
    else
        arriving_ = nullptr;
    timer_.start();
    lookEveryRow_ = progressDelay <= 0;
}

TImportProgress::~TImportProgress() = default;

void TImportProgress::Look() {
    const qint64 now = timer_.elapsed();
    // Once showing, the box answers the user a few dozen times a second;
    // more would spend the import in the event loop.
    if (now < progressDelay || (!lookEveryRow_ && lastLook_ >= 0 && now - lastLook_ < 30))
        return;
    lastLook_ = now;
    // Another program announces its size once it has answered, which may be
    // after the import began.
    if (arriving_ && total_ < 0 && arriving_->SourceSize() > 0) {
        total_ = arriving_->SourceSize();
        if (box_)
            box_->setMaximum(Steps);
    }
    const qint64 done = arriving_ ? arriving_->SourceBytesTaken() : source_ ? source_->pos() : 0;
    if (const TImportProgressHook& hook = InstalledHook()) {
        if (!hook(done, total_))
            throw EAbort();
        return;
    }
    if (!box_) {
        box_ =
            std::make_unique<QProgressDialog>(QStringLiteral("Importing rows ..."),
                                              QStringLiteral("Cancel"), 0, total_ > 0 ? Steps : 0);
        box_->setObjectName(QStringLiteral("ImportProgress"));
        box_->setAccessibleName(QStringLiteral("Import progress"));
        box_->setWindowModality(Qt::ApplicationModal);
        box_->setMinimumDuration(0);
        box_->setAutoReset(false);
        box_->setAutoClose(false);
        box_->show();
    }
    if (total_ > 0)
        box_->setValue(static_cast<int>(std::min(done, total_) * Steps / total_));
    QCoreApplication::processEvents();
    if (box_->wasCanceled())
        throw EAbort();
}
