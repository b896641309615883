#pragma once
// The one confirmation question of the program: a modal box with the
// question icon and OK and Cancel, asked before records are deleted or cells
// cleared. Anything but Cancel goes ahead.
#include <QString>
#include <functional>

class QWidget;

// The texts the delete commands ask.
enum TDeleteQuestion {
    dqDeleteRecord,           // "Delete record?"
    dqDeleteSelectedRecords,  // "Delete all selected records?"
    dqClearSelectedCells,     // "Clear selected cells?"
};
QString DeleteQuestionText(TDeleteQuestion question);

// Asks question over parent; true to go ahead.
bool ConfirmQuestion(QWidget* parent, const QString& question);
inline bool ConfirmDelete(QWidget* parent, TDeleteQuestion question) {
    return ConfirmQuestion(parent, DeleteQuestionText(question));
}

// Answers every question instead of the box (tests); empty: the box again.
// Belongs to the user-interface thread.
using TConfirmQuestionHook = std::function<bool(QWidget* parent, const QString& question)>;
void SetConfirmQuestionHook(TConfirmQuestionHook hook);
