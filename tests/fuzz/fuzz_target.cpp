// libFuzzer entry for one of the targets in FuzzTargets.h (FUZZ_TARGET
// names it).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never freed: the process ends by exit(), and tearing Qt down there
    // would race the static destruction of its own globals.
    new QApplication(*argc, *argv);
    FUZZ_TARGET.setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString problem = FUZZ_TARGET.run(data, size);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        std::abort();
    }
    return 0;
}
