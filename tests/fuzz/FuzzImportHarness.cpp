#include "tests/fuzz/FuzzImportHarness.h"

#include <QBuffer>
#include <QCoreApplication>
#include <memory>

#include "exchange/DBGridXImportAsGRIDXIF.h"
#include "exchange/DBGridXImportAsText.h"
#include "exchange/ImportValueError.h"
#include "platform/ui/Exceptions.h"
#include "tests/ExchangeFixture.h"

namespace {
struct THarness {
    TExchangeFixture db{4};
    TExchangeFixture::TView view = db.MakeView();
    int questions = 0;
};
std::unique_ptr<THarness> harness;

// The situations a paste can meet: overwriting from the current cell with
// records appended past the end, a rectangle, and a dataset already inserting.
enum TScenario { scNoSelection, scRectangle, scInserting, scScenarioCount };

void Prepare(TScenario scenario) {
    TQuery* q = harness->view.Query.get();
    TDBGridX* grid = harness->view.Grid.get();
    q->Close();  // drops the changes of the previous run
    q->Open();
    grid->Selection().Clear();
    grid->AllowedOperations = AllOperations;
    q->SetRecNo(2);
    grid->SetSelectedIndex(1);
    switch (scenario) {
        case scNoSelection:
            break;
        case scRectangle:
            grid->Selection().SelectRect(q->BookmarkAt(1), 2, q->BookmarkAt(2), 9);
            break;
        case scInserting:
            q->Insert();
            break;
        case scScenarioCount:
            break;
    }
}
}  // namespace

void FuzzImportSetUp() {
    if (harness)
        return;
    harness = std::make_unique<THarness>();
    // The grid must go while the application object still exists.
    qAddPostRoutine([] { harness.reset(); });
    // Alternate the answers that go on: ignore once, ignore all.
    SetImportValueErrorPrompt(
        [](const QString&) { return ++harness->questions % 2 ? iveYes : iveAll; });
}

QString FuzzImportRun(TFuzzReader reader, const std::uint8_t* data, std::size_t size) {
    const QString formatError =
        reader == frGRIDXIF
            ? QStringLiteral("TDBGridXImportAsGRIDXIF.ReadPrefix: Invalid GRIDXIF format")
            : QStringLiteral("TDBGridXImportAsText.CheckState: Invalid text format");
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int s = 0; s < scScenarioCount; ++s) {
        Prepare(static_cast<TScenario>(s));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TCustomDBGridX* grid = harness->view.Grid.get();
        try {
            if (reader == frGRIDXIF)
                ImportGridFromStream<TDBGridXImportAsGRIDXIF>(grid, &buffer, false);
            else
                ImportGridFromStream<TDBGridXImportAsText>(grid, &buffer, false);
        } catch (const EAbort&) {
            return QStringLiteral("scenario %1: silent abort").arg(s);
        } catch (const Exception& e) {
            if (e.Message() != formatError)
                return QStringLiteral("scenario %1: unexpected error: %2").arg(s).arg(e.Message());
        } catch (const std::exception& e) {
            return QStringLiteral("scenario %1: foreign exception: %2").arg(s).arg(e.what());
        }
        if (harness->view.Query->ControlsDisabled())
            return QStringLiteral("scenario %1: controls left disabled").arg(s);
    }
    return QString();
}
