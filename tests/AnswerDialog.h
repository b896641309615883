#pragma once
// Answers the next modal dialog as a user would: edits it, then accepts or
// cancels it.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

inline void AnswerDialog(std::function<void(QDialog*)> edit, bool accept) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        edit(dialog);
        accept ? dialog->accept() : dialog->reject();
    });
}
