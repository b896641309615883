// libFuzzer entry for one importer (FUZZ_READER selects which).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzImportHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    FuzzImportSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString problem = FuzzImportRun(FUZZ_READER, data, size);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        std::abort();
    }
    return 0;
}
