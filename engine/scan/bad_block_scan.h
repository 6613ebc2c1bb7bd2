// SPDX-License-Identifier: GPL-3.0-or-later
// The bad-block scan: save, pattern, read back and restore every mebibyte of the raw volume,
// each region durable in the recovery record before its pattern is written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/drive/block_device.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"
#include "engine/scan/scan_report.h"

namespace korvane {

// Scans the session's drive: progress, lines and what each step showed go to `sink`, ending with
// ScanClosingLines.
ScanReport ScanBadBlocks(const RawSession& session, RawSink& sink);
// The scan alone, in a session of its own for `target` (a file or folder on the drive, or its
// block device).
ScanReport ScanBadBlocks(const std::string& target, RawSink& sink);

// Where a scan runs: an opened drive (an emulated stick in tests), the words that name it, the
// mount frozen around each batch (empty: none), the steps from the start, and the record every
// region goes through first (null only when a benchmark measures what the record costs).
struct ScanPlace {
  BlockDevice* drive = nullptr;
  std::string device;
  std::string mountPoint;
  uint64_t stepCount = 0;
  record::RecoveryRecord* record = nullptr;
};
// The scan's steps over `place`, without the opening and the closing lines.
ScanReport ScanDrive(const ScanPlace& place, RawSink& sink);

}  // namespace korvane
