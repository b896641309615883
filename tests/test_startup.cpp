// The program's start-up as a user meets it: without its database it stops
// before showing a window and says why, on the terminal and in a box.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef VELMAR_EXE
#error "VELMAR_EXE must name the program"
#endif

class TestStartup : public QObject {
    Q_OBJECT
  private slots:
    void MissingDatabaseIsReportedBeforeAnyWindow() {
        // The program alone in a folder: no sample database next to it.
        QTemporaryDir dir;
        const QString exe = dir.filePath("velmar");
        QVERIFY(QFile::copy(VELMAR_EXE, exe));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(exe);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        for (int i = 0; i < 100 && !err.contains("could not start"); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("Velmar could not start (DataModule1)"), err.constData());
        QVERIFY2(err.contains("DEMODATA") || err.contains("demodata"), err.constData());
        // The message box waits for the user; the main window never came and
        // so wrote no settings.
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(!QFile::exists(dir.filePath("Velmar.Ini")));
        p.kill();
        p.waitForFinished();
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
