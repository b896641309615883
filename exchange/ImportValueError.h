#pragma once
// What an importer does when a value cannot be stored: it asks the user
// whether to ignore the error (Yes), stop the whole import silently (No) or
// ignore this and every later value error of the run (All). The question is
// a replaceable function, so that tests and other front ends can answer it;
// the default is a modal message box.
#include <QString>
#include <functional>

class Exception;

enum TImportValueErrorAnswer { iveYes, iveNo, iveAll };

// Gets the full text of the question, "Error during insert value:" ... "Ignore error?".
using TImportValueErrorPrompt = std::function<TImportValueErrorAnswer(const QString& text)>;

// Installs a prompt; an empty function brings the message box back.
void SetImportValueErrorPrompt(TImportValueErrorPrompt prompt);
// Asks the installed prompt.
TImportValueErrorAnswer ImportValueErrorPrompt(const QString& text);
// The message box with the error icon and the buttons Yes, No and All.
TImportValueErrorAnswer ImportValueErrorMessageBox(const QString& text);

// The question about one failed value.
QString ImportValueErrorText(const QString& errorMessage);

// Handles a value error trapped by an importer: asks unless ignoreAllErrors
// is set, raises the silent abort on No, sets ignoreAllErrors on All.
void HandleImportValueError(const Exception& error, bool& ignoreAllErrors);
