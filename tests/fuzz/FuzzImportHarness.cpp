#include "tests/fuzz/FuzzImportHarness.h"

#include <QBuffer>
#include <memory>

#include "exchange/DBGridXImportAsGRIDXIF.h"
#include "exchange/DBGridXImportAsText.h"
#include "exchange/ImportValueError.h"
#include "platform/core/Exceptions.h"
#include "tests/ExchangeFixture.h"

namespace {
struct THarness {
    TExchangeFixture db{4};
    TExchangeFixture::TView view = db.MakeView();
    int questions = 0;
};
// Plain pointer: a fuzz process ends without tearing it down.
THarness* harness = nullptr;

// Overwriting from the current cell with records appended past the end, a
// rectangle, and a dataset already inserting.
void Prepare(TFuzzScenario scenario) {
    TQuery* q = harness->view.Query.get();
    TDBGridX* grid = harness->view.Grid.get();
    // Reopening drops the changes of the previous run; the grid hears of it
    // once, not at every step.
    const TDataSet::TControlsDisabled disabled(q);
    q->Close();
    q->Open();
    grid->Selection().Clear();
    grid->AllowedOperations = AllOperations;
    q->SetRecNo(2);
    grid->SetSelectedIndex(1);
    switch (scenario) {
        case fsNoSelection:
        case fsScenarioCount:
            break;
        case fsRectangle:
            grid->Selection().SelectRect(q->BookmarkAt(1), 2, q->BookmarkAt(2), 9);
            break;
        case fsInserting:
            q->Insert();
            break;
    }
}
}  // namespace

void FuzzImportSetUp() {
    if (harness)
        return;
    harness = new THarness;
    // Alternate the answers that go on: ignore once, ignore all.
    SetImportValueErrorPrompt(
        [](const QString&) { return ++harness->questions % 2 ? iveYes : iveAll; });
}

void FuzzImportTearDown() {
    delete harness;
    harness = nullptr;
    SetImportValueErrorPrompt({});
}

QString FuzzImportRun(TFuzzReader reader, TFuzzScenario scenario, const std::uint8_t* data,
                      std::size_t size) {
    const QString formatError =
        reader == frGRIDXIF
            ? QStringLiteral("TDBGridXImportAsGRIDXIF.ReadPrefix: Invalid GRIDXIF format")
            : QStringLiteral("TDBGridXImportAsText.CheckState: Invalid text format");
    Prepare(scenario);
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    buffer.open(QIODevice::ReadOnly);
    TCustomDBGridX* grid = harness->view.Grid.get();
    try {
        if (reader == frGRIDXIF)
            ImportGridFromStream<TDBGridXImportAsGRIDXIF>(grid, &buffer, false);
        else
            ImportGridFromStream<TDBGridXImportAsText>(grid, &buffer, false);
    } catch (const EAbort&) {
        return QStringLiteral("silent abort");
    } catch (const Exception& e) {
        if (e.Message() != formatError)
            return QStringLiteral("unexpected error: %1").arg(e.Message());
    } catch (const std::exception& e) {
        return QStringLiteral("foreign exception: %1").arg(QString::fromUtf8(e.what()));
    }
    if (harness->view.Query->ControlsDisabled())
        return QStringLiteral("controls left disabled");
    return QString();
}
