// SPDX-License-Identifier: GPL-3.0-or-later
// The throughput probe: write and read speed of one block plan on the work file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/test_page_state.h"

namespace korvane {

struct BlockPlan {
  uint32_t nBlockSize = 0;
  uint32_t nBlockCount = 0;
};

struct ThroughputResult {
  double dWriteSpeed = 0.0;  // KB/s, 1 KB = 1024 bytes
  double dReadSpeed = 0.0;
};

// Where a compressed work file's read pass copies its blocks: on the system disk, outside the
// test drive.
inline constexpr char kCopyFilePath[] = "/var/tmp/$$$temp";

// KB/s of `successfulBlocks` blocks of `blockSize` bytes moved in `elapsed`; 0.0 for no time.
double SpeedKBps(uint32_t blockSize, int32_t successfulBlocks, std::chrono::nanoseconds elapsed);

// Writes nBlockCount blocks to the page's work file from its start, then reads nBlockCount blocks
// onward from there (copying each to the copy file when the page's work file is compressed).
// When the work file cannot be opened: "OpenFile Failed" over the page, exit status 1.
void RunThroughputProbe(DiskCheckState* page, const BlockPlan* plan, ThroughputResult* result);
// The same on the work file at `workFile` (`compressed`: its file system compresses it); false,
// with nothing measured, when it cannot be opened.
bool ProbeWorkFile(const std::string& workFile, bool compressed, const BlockPlan& plan,
                   ThroughputResult* result);

}  // namespace korvane
