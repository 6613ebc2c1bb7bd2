// SPDX-License-Identifier: GPL-3.0-or-later
// The worker that runs the raw tests of one press of 1013 (the bad-block scan, the black-block
// check, the fill-and-verify check) in one korvane-raw run, and gives the page back at the end.
#pragma once

#include "engine/test_page_state.h"
#include "ui/system/raw_helper.h"

namespace korvane::ui {

struct RawTestJob {
  TestControls* controls = nullptr;
  // The checks chosen, verify's options and the target: one helper run, one elevation.
  raw::Invocation invocation;
};

// Worker-thread body; `pParam` is a RawTestJob from new, which it deletes. Returns 0.
unsigned ScanThreadProc(void* pParam);

// The last steps of every raw test's worker: the spinner stops, the progress text is emptied,
// 1013 reads "选择测试" again, 1013, 1010, 1011 and 1016 come back, and the page is no longer busy.
void EndRawTestThread(TestControls* controls);

}  // namespace korvane::ui
