#pragma once
// The real main window over a fresh copy of the sample database, shown and
// active, for tests that drive its pages as a user does.
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>

#include "data/DM1.h"
#include "tests/TestDb.h"
#include "ui/Unit1.h"

class TMainWindowFixture {
  public:
    std::unique_ptr<TTestDb> db;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TForm1> form;

    // For init(): a fresh database, data module and window; `prepare` may
    // change the database before the data module opens it.
    void Start(const std::function<void(TTestDb&)>& prepare = {}) {
        db = std::make_unique<TTestDb>();
        if (prepare)
            prepare(*db);
        dm = std::make_unique<TDataModule1>();
        DataModule1 = dm.get();
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
    }
    // For cleanup(): everything gone again, the window first.
    void Stop() {
        form.reset();
        Form1 = nullptr;
        dm.reset();
        DataModule1 = nullptr;
        db.reset();
    }
    void ShowPage(QWidget* page) {
        form->PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }
};

// A main() for these tests: the application at 96 dpi.
#define VELMAR_MAIN_WINDOW_TEST_MAIN(App, TestClass) \
    int main(int argc, char** argv) {                \
        App app(argc, argv);                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);     \
        TestClass test;                              \
        QTEST_SET_MAIN_SOURCE_PATH                   \
        return QTest::qExec(&test, argc, argv);      \
    }
