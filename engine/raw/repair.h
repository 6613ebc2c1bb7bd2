// SPDX-License-Identifier: GPL-3.0-or-later
// Repair: puts back what an interrupted raw step left on a drive, from the recovery records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/checks/outcome.h"
#include "engine/drive/block_device.h"
#include "engine/drive/device_identity.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"

namespace korvane {

// A repair waiting for a drive, as an unprivileged program can see it: the world-readable markers
// (no data, no root needed), one per record with a pending batch.
struct PendingRepair {
  std::string id;     // the record's name
  std::string drive;  // words for the drive, e.g. "/dev/sdb（SanDisk Cruzer，7.5 GB）"
  // The device now at the record's major:minor (the id begins with them); empty when none is.
  // Whether it is still the record's drive only the helper can tell, from the record itself.
  std::string device;
};
std::vector<PendingRepair> PendingRepairs();

struct RepairReport {
  int repaired = 0;        // records whose data was written back, flushed and verified
  int alreadyInPlace = 0;  // records whose regions already held their data, or held none pending
  int kept = 0;            // records kept: drive absent, changed since, or the write-back failed
  int invalid = 0;         // records that failed validation: reported, left alone
  int mountedBack = 0;     // sticks an interrupted check had unmounted, mounted back
  bool clean() const { return kept == 0 && invalid == 0; }
};
// A repair's end in the shape every raw check shares: done, or some data still waiting.
inline raw::Outcome OutcomeOf(const RepairReport& report) {
  raw::Outcome o;
  o.driveFaults = !report.clean();
  return o;
}

// How one record's repair ended, and what that leaves on its drive.
struct RepairStatus {
  enum class End {
    kNothingPending,  // the record held no pending batch: dropped, nothing said
    kInPlace,         // every region already held its data: dropped
    kRepaired,        // written back, flushed, read back equal: dropped
    kInUse,           // a running helper holds it: left to it
    kInvalid,         // failed validation: nothing written, kept
    kDriveAbsent,     // the drive is not there: nothing written, kept
    kOtherDrive,      // a drive is there but not the record's: nothing written, kept
    kCannotOpen,      // the drive cannot be opened: nothing written, kept
    kOutOfMemory,     // nothing written, kept
    kUnreadable,      // a region cannot be read to be checked: nothing written, kept
    kChangedSince,    // a region holds data neither ours nor the user's: nothing written, kept
    kWriteFailed,     // a write-back failed: the drive may hold part of it, kept
    kFlushFailed,     // the drive's cache could not be flushed after writing: kept
    kDiffersAfter,    // a region read back different after the write-back: kept
    kHeld,            // the drive could not be had alone (its file system busy): nothing written
  };
  End end = End::kNothingPending;
  std::string path;     // the record
  std::string device;   // the drive's device path
  std::string drive;    // words for the drive
  uint64_t offset = 0;  // of the region concerned
  int error = 0;
  int count = 0;                    // kRepaired: regions written back
  bool wroteSome = false;           // kInvalid found while writing back: earlier regions are back
  record::RecordError recordError;  // kInvalid
  // Dropped, but its removal could not be flushed (the errno): a crash may bring the record back.
  int dropError = 0;
};

// Where a repair finds the drive a record is bound to: the system's block devices, or, in tests,
// emulated sticks.
struct DriveFinder {
  // The device path for a record's identity (its major:minor); empty when it is absent.
  std::function<std::string(const DeviceIdentity&)> pathOf;
  std::function<std::optional<DeviceIdentity>(const std::string& path, int* error)> identify;
  std::function<std::unique_ptr<BlockDevice>(const std::string& path, int* error)> open;
  // Whether a write back first has the drive alone (its file systems unmounted, mounted back
  // after), as every raw write does; off for drives that are no kernel devices.
  bool alone = false;
};
DriveFinder SystemDrives();

// Repairs one record (see RunPendingRepairs).
RepairStatus RepairRecord(const std::string& path, const DriveFinder& drives);

// For every record (newest record first, each record's regions newest first): checks the record,
// finds its drive by identity, then per region
//   equal to the saved data                      → nothing to do
//   the pattern, or a mix of pattern and saved   → writes the saved data back
//   anything else (written since, reformatted)   → writes nothing to the record's drive, keeps it
// flushes, reads back, and drops the record when all of it is in place. A record with nothing
// pending goes without a word. Then the sticks such a run left unmounted are mounted back where
// and as they were (once their data is back; a stick that is gone only has its folder opened
// again). Lines go to `sink` (may be null), in the scan's voice.
RepairReport RunPendingRepairs(RawSink* sink, const DriveFinder& drives = SystemDrives());

// The command a user runs to repair after a crash, as lines name it.
inline constexpr const char* kRepairCommand = "korvane-raw repair";

}  // namespace korvane
