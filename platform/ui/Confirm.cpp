/*
 * Supplies the fixed question texts and puts a question to the installed hook or, when none is
 * set, to a modal box.
 */
#include "platform/ui/Confirm.h"

#include <QMessageBox>

namespace {
// A function-local static is built on first use, so a hook set during another file's static
// initialization finds it ready.
TConfirmQuestionHook& Hook() {
    static TConfirmQuestionHook hook;
    return hook;
}
}  // namespace

QString DeleteQuestionText(TDeleteQuestion question) {
    switch (question) {
        case dqDeleteRecord:
            return QStringLiteral("Delete record?");
        case dqDeleteSelectedRecords:
            return QStringLiteral("Delete all selected records?");
        case dqClearSelectedCells:
            return QStringLiteral("Clear selected cells?");
    }
    return {};
}

bool ConfirmQuestion(QWidget* parent, const QString& question) {
    if (const TConfirmQuestionHook& hook = Hook())
        return hook(parent, question);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setAccessibleName(QStringLiteral("Confirm"));
    box.setAccessibleDescription(question);
    // Escape and closing the box count as Cancel, so dismissing the question never goes ahead.
    return box.exec() != QMessageBox::Cancel;
}

void SetConfirmQuestionHook(TConfirmQuestionHook hook) {
    Hook() = std::move(hook);
}
