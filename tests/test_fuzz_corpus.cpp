// Replays the kept fuzz corpus: through the real importers and the rich-text
// reader every input must end well or with the reader's own format error;
// the settings, listing, filter and format inputs must keep their targets'
// promises.
#include <QDir>
#include <QtTest>

#include <QPainter>
#include <QTextDocument>

#include "platform/core/Exceptions.h"
#include "platform/print/TRtfReaderX.h"
#include "tests/fuzz/FuzzImportHarness.h"
#include "tests/fuzz/FuzzTargets.h"

// Feeds stored input files to the fuzz targets as ordinary Qt Test rows. The `_data` methods list
// the files under `VELMAR_FUZZ_CORPUS_DIR`, one row per file, and the method of the same name
// without the suffix opens and runs it. The import harness is set up once for the whole class,
// while the other targets are set up on demand, with `ready` remembering the active one between
// rows. Harness and targets report a problem as text, and an empty string means the input passed.
struct TFuzzTarget;

class TestFuzzCorpus : public QObject {
    Q_OBJECT
    const TFuzzTarget* ready = nullptr;
  private slots:
    void initTestCase() { FuzzImportSetUp(); }
    void cleanupTestCase() {
        FuzzImportTearDown();
        // Tears down the target left active by the last `targets` row; `ready` is still null when
        // no such row ran.
        if (ready)
            ready->tearDown();
    }
    void corpus_data();
    void corpus();
    void targets_data();
    void targets();
    void rtfCorpus_data();
    void rtfCorpus();
};

void TestFuzzCorpus::corpus_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(VELMAR_FUZZ_CORPUS_DIR));
    int files = 0;
    for (const auto& [dir, reader] : {std::pair{"gridxif", frGRIDXIF}, std::pair{"text", frText}}) {
        const QDir sub(root.filePath(QString::fromLatin1(dir)));
        for (const QString& name : sub.entryList(QDir::Files, QDir::Name)) {
            // The folder is part of the row name, so equal file names under `gridxif` and `text`
            // stay distinct.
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
        // A failure leaves the method at once, so the remaining situations are not tried for that
        // file.
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("situation %1: %2").arg(s).arg(problem)));
    }
}

namespace {
// Rows carry an index into this array, and a target's `name` is also its corpus folder.
const TFuzzTarget* const Targets[] = {&FuzzSettings, &FuzzListing, &FuzzFilter, &FuzzFormats};
}

void TestFuzzCorpus::targets_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(VELMAR_FUZZ_CORPUS_DIR));
    for (int t = 0; t < int(std::size(Targets)); ++t) {
        const QString dir = QString::fromLatin1(Targets[t]->name);
        const QDir sub(root.filePath(dir));
        const QStringList names = sub.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), qPrintable("the corpus of " + dir + " is missing"));
        for (const QString& name : names)
            QTest::newRow(qPrintable(dir + '/' + name)) << t << sub.filePath(name);
    }
}

void TestFuzzCorpus::targets() {
    QFETCH(int, target);
    QFETCH(QString, path);
    // One target's set-up at a time, kept while its rows run.
    if (ready != Targets[target]) {
        if (ready)
            ready->tearDown();
        ready = Targets[target];
        ready->setUp();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString problem = Targets[target]->run(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestFuzzCorpus::rtfCorpus_data() {
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(VELMAR_FUZZ_CORPUS_DIR "/rtf"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    QVERIFY2(!dir.entryList(QDir::Files).isEmpty(), "the rich-text corpus is missing");
}

// Two outcomes pass: an `Exception` with a non-empty message, or a document that can then be laid
// out and painted.
void TestFuzzCorpus::rtfCorpus() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    try {
        ReadRtf(file.readAll(), document);
    } catch (const Exception& e) {
        QVERIFY(!e.Message().isEmpty());
        return;
    }
    // Setting a width and drawing make Qt lay out the parsed content, which reading alone need not
    // do.
    document.setTextWidth(400);
    QImage image(64, 64, QImage::Format_RGB32);
    // Declared after `image`, so the painter is destroyed first, as Qt requires of a paint device.
    QPainter painter(&image);
    document.drawContents(&painter, QRectF(0, 0, 64, 64));
}

QTEST_MAIN(TestFuzzCorpus)
#include "test_fuzz_corpus.moc"
