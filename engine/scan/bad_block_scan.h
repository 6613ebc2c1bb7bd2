// The bad-block scan: save, pattern, read back and restore every mebibyte of the raw volume.
#pragma once

#include <cstdint>

#include "engine/window_ops.h"

namespace korvane {

// Scans the raw volume of the work file's drive (through theTestControls.pPage). Returns the
// number of mebibyte steps that kept the pattern.
int32_t ScanBadBlocks(WindowOps* pList, WindowOps* pProgress);

// Worker-thread body; `pParam` is the address of theTestControls. Returns 0.
unsigned ScanThreadProc(void* pParam);

struct TestControls;
// The last steps of every raw test's worker: the spinner stops, the progress text is emptied,
// 1013 reads "选择测试" again, 1013, 1010 and 1011 come back, and the page is no longer busy.
void EndRawTestThread(TestControls* controls);

}  // namespace korvane
