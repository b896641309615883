#pragma once
// The fuzz targets beside the importers: the settings file, the stored
// listing applied to a real main window, the filter language and the display
// formats. Each is shared by its libFuzzer entry and by the test that
// replays the kept corpus in the normal build.
#include <QString>
#include <cstddef>
#include <cstdint>

struct TFuzzTarget {
    const char* name;  // also the folder of its corpus under tests/fuzz
    void (*setUp)();   // once per process, after the application object exists
    void (*tearDown)();
    // Empty when the input was handled well, else what went wrong.
    QString (*run)(const std::uint8_t* data, std::size_t size);
};

extern const TFuzzTarget FuzzSettings;
extern const TFuzzTarget FuzzListing;
extern const TFuzzTarget FuzzFilter;
extern const TFuzzTarget FuzzFormats;
