// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the speed measurements: the everyday-work verdicts and the sweep's lines. Each
// sentence once; places for what changes are %1, %2, ... (FillIn).
#pragma once

namespace korvane::measure_words {

// The four everyday kinds of file work, judged against their thresholds.
const char* TinyFilesSlow();
const char* TinyFilesFine();
const char* ApplicationsSlow();
const char* ApplicationsFine();
const char* OrdinaryFilesSlow();
const char* OrdinaryFilesFine();
const char* LargeMediaSlow();
const char* LargeMediaFine();

// The sweep's first line, while it runs.
const char* SweepRunning();
// One row of the sweep: %1 block KiB, %2 write MiB/s, %3 read MiB/s, one decimal.
const char* SweepRow();
// The open of the work file failed: the program ends with this.
const char* OpenFileFailed();

}  // namespace korvane::measure_words
