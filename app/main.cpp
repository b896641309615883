// The program's entry: the settings storage, the application object, the
// data module and the windows, in this order, then the message loop until
// the main window closes.
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

#include "data/DM1.h"
#include "exchange/DBGridXClipboard.h"
#include "platform/db/TDatabase.h"
#include "platform/storage/TIniPropStorageManX.h"
#include "platform/ui/TApplicationX.h"
#include "ui/CustPrev.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

// A start-up failure ends the program before any window is shown; the user
// sees why on the terminal and in a message box.
int StartupFailed(const char* step, const QString& message) {
    const QString text = QString("Velmar could not start (%1):\n%2").arg(step, message);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox::critical(nullptr, "Velmar", text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // 1. The settings file lies next to the program; the manager lives until
    //    the program ends.
    static TIniPropStorageManX storageManager(FileNextToProgram("Velmar.Ini"));
    SetDefaultPropStorageManager(&storageManager);

    // 2. The application object, with the standard error box.
    TApplicationX app(argc, argv);
    // The grids' edit keys run the clipboard actions.
    InstallClipboardActions();

    // The databases the aliases name: the alias file next to the program,
    // then --alias options; with neither, DEMODATA is the bundled file.
    try {
        TAliasRegistry::LoadConfiguration(FileNextToProgram("Velmar.Aliases.ini"), app.arguments());
    } catch (const std::exception& error) {
        return StartupFailed("aliases", QString::fromUtf8(error.what()));
    }

    std::unique_ptr<TDataModule1> dataModule;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TfCustomPreview> customPreview;
    std::unique_ptr<TForm2> form2;
    const char* step = "DataModule1";
    try {
        // 3. The data module opens every dataset.
        dataModule = std::make_unique<TDataModule1>();
        DataModule1 = dataModule.get();
        // 4. The main window: closing it ends the program.
        step = "Form1";
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        // 5. and 6. The custom preview window and the vendor picker, hidden.
        step = "fCustomPreview";
        customPreview = std::make_unique<TfCustomPreview>();
        fCustomPreview = customPreview.get();
        step = "Form2";
        form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
    } catch (const std::exception& error) {
        return StartupFailed(step, QString::fromUtf8(error.what()));
    }

    // 7. The message loop.
    form1->show();
    return app.exec();
}
