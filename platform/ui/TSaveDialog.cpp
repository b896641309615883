#include "platform/ui/TSaveDialog.h"

#include <QFileDialog>

namespace {
std::function<bool(TSaveDialog&)>& ExecuteHook() {
    static std::function<bool(TSaveDialog&)> hook;
    return hook;
}
}  // namespace

void TSaveDialog::SetExecuteHook(std::function<bool(TSaveDialog&)> hook) {
    ExecuteHook() = std::move(hook);
}

QStringList TSaveDialog::NameFilters() const {
    const QStringList parts = Filter.split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the last parentheses of each entry. A
        // description that already ends in the same patterns (the file
        // dialog compares names without case) is shown as it is, so that
        // each pattern shows once.
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        const QString& description = parts[i];
        const QString own = " (" + patterns + ")";
        if (description.endsWith(own, Qt::CaseInsensitive))
            filters << description;
        else
            filters << description + own;
    }
    return filters;
}

bool TSaveDialog::Execute(QWidget* parent) {
    if (ExecuteHook())
        return ExecuteHook()(*this);
    QFileDialog dialog(parent, Title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = NameFilters();
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().first();
    const int index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        FilterIndex = index + 1;
    return true;
}
