#pragma once
// While an operation waits for a result still being read (a sort, a total,
// an export, moving to the last record), a small window shows how far the
// reading has come; it closes when the wait ends.

// Installs the display for every dataset; once is enough, more do nothing.
void InstallLoadProgress();
