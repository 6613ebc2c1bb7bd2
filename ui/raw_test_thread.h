// SPDX-License-Identifier: GPL-3.0-or-later
// The worker that runs the raw tests of one press of 1013 (the bad-block scan, the black-block
// check) one after another, each in korvane-raw, and gives the page back at the end.
#pragma once

#include <string>
#include <vector>

#include "engine/test_page_state.h"
#include "ui/raw_helper.h"

namespace korvane::ui {

struct RawTestJob {
  TestControls* controls = nullptr;
  std::vector<RawCommand> commands;        // in bit order; both at once as kScanAndCapacity
  std::string target;                      // PATH|DEVICE for the helper
  std::vector<std::string> verifyOptions;  // --limit MB, --continue or --fresh
};

// Worker-thread body; `pParam` is a RawTestJob from new, which it deletes. Returns 0.
unsigned ScanThreadProc(void* pParam);

// The last steps of every raw test's worker: the spinner stops, the progress text is emptied,
// 1013 reads "选择测试" again, 1013, 1010, 1011 and 1016 come back, and the page is no longer busy.
void EndRawTestThread(TestControls* controls);

}  // namespace korvane::ui
