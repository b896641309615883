/*
 * A trapped value error becomes a question for the installed prompt, or for the message box when
 * there is none, and the answer decides whether the import goes on, goes on without further
 * questions or is aborted.
 */
#include "exchange/ImportValueError.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "platform/core/Exceptions.h"

namespace {
// The local static is built on first use, so a prompt can be installed at any point of program
// start.
TImportValueErrorPrompt& InstalledPrompt() {
    static TImportValueErrorPrompt prompt;
    return prompt;
}
}  // namespace

void SetImportValueErrorPrompt(TImportValueErrorPrompt prompt) {
    InstalledPrompt() = std::move(prompt);
}

TImportValueErrorAnswer ImportValueErrorPrompt(const QString& text) {
    const TImportValueErrorPrompt& prompt = InstalledPrompt();
    return prompt ? prompt(text) : ImportValueErrorMessageBox(text);
}

TImportValueErrorAnswer ImportValueErrorMessageBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString(), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
    // Only the caption changes; exec still reports YesToAll, which the switch relies on.
    box.button(QMessageBox::YesToAll)->setText(QStringLiteral("All"));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return iveYes;
        case QMessageBox::YesToAll:
            return iveAll;
        default:  // No, or the box closed: stop
            return iveNo;
    }
}

QString ImportValueErrorText(const QString& errorMessage) {
    return QStringLiteral("Error during insert value:\n") + errorMessage +
           QStringLiteral("\n\nIgnore error?");
}

void HandleImportValueError(const Exception& error, bool& ignoreAllErrors) {
    // The flag belongs to the caller and must last for the whole run, or an earlier All would be
    // forgotten and the question asked again.
    if (ignoreAllErrors)
        return;
    switch (ImportValueErrorPrompt(ImportValueErrorText(error.Message()))) {
        case iveYes:
            return;
        case iveAll:
            ignoreAllErrors = true;
            return;
        case iveNo:
            Abort();
    }
}
