// libFuzzer entry for one importer (FUZZ_READER selects which).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzImportHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never freed: the process ends by exit(), and tearing Qt down there
    // would race the static destruction of its own globals.
    new QApplication(*argc, *argv);
    FuzzImportSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The length picks the grid situation, so that every byte stays the reader's.
    const auto scenario = static_cast<TFuzzScenario>(size % fsScenarioCount);
    const QString problem = FuzzImportRun(FUZZ_READER, scenario, data, size);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        std::abort();
    }
    return 0;
}
