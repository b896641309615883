#pragma once
// Feeds arbitrary bytes through the real importers into a real grid over a
// small SQLite database. Shared by the libFuzzer targets and by the test that
// replays the kept corpus in the normal build.
#include <QString>
#include <cstddef>
#include <cstdint>

enum TFuzzReader { frGRIDXIF, frText };

// Once per process, after the application object exists.
void FuzzImportSetUp();
// The grid situations a paste can meet.
enum TFuzzScenario { fsNoSelection, fsRectangle, fsInserting, fsScenarioCount };

// Frees the grid and its database; before the application object goes.
void FuzzImportTearDown();

// Runs the input through the reader in one grid situation. Returns an empty
// string when the run ended well (finished, or stopped by the reader's own
// format error), else what went wrong.
QString FuzzImportRun(TFuzzReader reader, TFuzzScenario scenario, const std::uint8_t* data,
                      std::size_t size);
