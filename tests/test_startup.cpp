// The program's start-up as a user meets it: without its database it stops
// before showing a window and says why, on the terminal and in a box.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/TestDb.h"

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

    // The alias file next to the program and --alias choose the database;
    // the command line wins. What cannot be used stops the start with a reason.
    void AliasesChooseTheDatabase_data() {
        QTest::addColumn<QByteArray>("aliasFile");
        QTest::addColumn<QString>("option");    // %1: the sample copy's parameters
        QTest::addColumn<QByteArray>("error");  // empty: the program starts
        QTest::newRow("file names a missing file")
            << QByteArray("[DEMODATA]\nFile=gone.db\n") << QString() << QByteArray("gone.db");
        QTest::newRow("damaged file") << QByteArray("[DEMODATA]\nEngine=Oracle\n") << QString()
                                      << QByteArray("could not start (aliases)");
        QTest::newRow("option over the file")
            << QByteArray("[DEMODATA]\nFile=gone.db\n") << QString("sqlite:%1") << QByteArray();
        QTest::newRow("option naming the server")
            << QByteArray() << QString("postgresql:%1") << QByteArray();
    }
    void AliasesChooseTheDatabase() {
        QFETCH(QByteArray, aliasFile);
        QFETCH(QString, option);
        QFETCH(QByteArray, error);
        const bool server = option.startsWith("postgresql:");
        if (server && !TTestDb::ServerGiven())
            QSKIP("no PostgreSQL server given (VELMAR_TEST_PG)");
        TTestDb sample(server ? TTestDb::PostgreSQL : TTestDb::SQLite);
        QTemporaryDir dir;
        const QString exe = dir.filePath("velmar");
        QVERIFY(QFile::copy(VELMAR_EXE, exe));
        if (!aliasFile.isEmpty()) {
            QFile f(dir.filePath("Velmar.Aliases.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(aliasFile);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        QStringList args;
        if (!option.isEmpty())
            args << "--alias"
                 << "DEMODATA=" + option.arg(sample.Parameters());
        p.start(exe, args);
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // An error may take a loaded machine a while; a start is given 3 s to fail.
        const int waits = error.isEmpty() ? 30 : 100;
        for (int i = 0; i < waits && !err.contains("could not start"); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        if (error.isEmpty())
            QVERIFY2(!err.contains("could not start"), err.constData());
        else
            QVERIFY2(err.contains(error), err.constData());
        QCOMPARE(p.state(), QProcess::Running);  // the main window or the message box
        p.kill();
        p.waitForFinished();
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
