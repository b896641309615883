// Replays the kept fuzz corpus through the real importers: every input must
// end well or with the reader's own format error, and never crash.
#include <QDir>
#include <QtTest>

#include "tests/fuzz/FuzzImportHarness.h"

class TestFuzzCorpus : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { FuzzImportSetUp(); }
    void cleanupTestCase() { FuzzImportTearDown(); }
    void corpus_data();
    void corpus();
};

void TestFuzzCorpus::corpus_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(VELMAR_FUZZ_CORPUS_DIR));
    int files = 0;
    for (const auto& [dir, reader] : {std::pair{"gridxif", frGRIDXIF}, std::pair{"text", frText}}) {
        const QDir sub(root.filePath(QString::fromLatin1(dir)));
        for (const QString& name : sub.entryList(QDir::Files, QDir::Name)) {
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(dir, name)))
                << int(reader) << sub.filePath(name);
            ++files;
        }
    }
    QVERIFY2(files > 0, "the corpus is missing");
}

void TestFuzzCorpus::corpus() {
    QFETCH(int, reader);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every file in every grid situation.
    for (int s = 0; s < fsScenarioCount; ++s) {
        const QString problem =
            FuzzImportRun(static_cast<TFuzzReader>(reader), static_cast<TFuzzScenario>(s),
                          reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size()));
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("situation %1: %2").arg(s).arg(problem)));
    }
}

QTEST_MAIN(TestFuzzCorpus)
#include "test_fuzz_corpus.moc"
