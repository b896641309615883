#pragma once
// The file save dialog: a filter list of description and pattern pairs
// ("Text files (*.txt)|*.TXT|..."), a 1-based filter index kept between
// uses, and the chosen file name.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

class TSaveDialog {
  public:
    QString Filter;
    int FilterIndex = 1;
    QString FileName;
    QString Title;

    // Shows the dialog; true when the user chose a file (FileName and
    // FilterIndex then hold the choice).
    bool Execute(QWidget* parent = nullptr);

    // The Qt name filters of Filter, one per pair.
    QStringList NameFilters() const;

    // Replaces the dialog for every TSaveDialog while set (tests answer it
    // without a user); it gets the dialog and returns what Execute returns.
    static void SetExecuteHook(std::function<bool(TSaveDialog&)> hook);
};
