// SPDX-License-Identifier: GPL-3.0-or-later
// The bad-block scan: save, pattern, read back and restore every mebibyte of the raw volume,
// each region durable in the recovery record before its pattern is written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/block_device.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"
#include "engine/scan/scan_report.h"

namespace korvane {

// Scans the session's drive: progress, lines and what each step showed go to `sink`, ending with
// ScanClosingLines. Only what the drive really holds is scanned: up to the real capacity that
// `capacity` (the capacity check of the same run, when it reached a verdict) found, or else that
// the capacity check's quick first pass finds before the scan starts. A MiB written and read
// straight back cannot tell an alias from the real thing.
ScanReport ScanBadBlocks(const RawSession& session, RawSink& sink,
                         const CapacityReport* capacity = nullptr);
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
  // A counterfeit's real capacity: no step reaches past it, and the rest is marked `beyond`.
  // 0: the whole drive.
  uint64_t realBytes = 0;
  RegionVerdict beyond = RegionVerdict::kPastEnd;
};
// The scan's steps over `place`, without the opening and the closing lines.
ScanReport ScanDrive(const ScanPlace& place, RawSink& sink);
// The scan of `place` up to the real capacity: `capacity`'s when it reached a verdict, else the
// quick capacity pass's, run first with `probes` as its record. Without the opening and the
// closing lines.
ScanReport ScanRealCapacity(ScanPlace place, const CapacityReport* capacity,
                            record::RecoveryRecord* probes, RawSink& sink);

}  // namespace korvane
