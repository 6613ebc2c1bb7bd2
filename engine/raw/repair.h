// Repair: puts back what an interrupted raw step left on a drive, from the recovery records.
#pragma once

#include <string>
#include <vector>

#include "engine/window_ops.h"

namespace korvane {

// A repair waiting for a drive, as an unprivileged program can see it: the world-readable markers
// (no data, no root needed).
struct PendingRepair {
  std::string id;     // the record's name
  std::string drive;  // words for the drive, e.g. "/dev/sdb（SanDisk Cruzer，7.5 GB）"
};
std::vector<PendingRepair> PendingRepairs();

struct RepairReport {
  int repaired = 0;        // records whose data was written back, flushed and verified
  int alreadyInPlace = 0;  // records whose regions already held their data
  int kept = 0;            // records kept: drive absent, changed since, or the write-back failed
  int invalid = 0;         // records that failed validation: reported, left alone
  bool clean() const { return kept == 0 && invalid == 0; }
};

// For every pending record (newest record first, each record's regions newest first): checks the
// record, finds its drive by identity, then per region
//   equal to the saved data                      → nothing to do
//   the pattern, or a mix of pattern and saved   → writes the saved data back
//   anything else (written since, reformatted)   → writes nothing to the record's drive, keeps it
// flushes, reads back, and drops the record when all of it is in place. Lines go to `pList`
// (may be null), in the scan's voice.
RepairReport RunPendingRepairs(WindowOps* pList);

// The command a user runs to repair after a crash, as lines name it.
inline constexpr const char* kRepairCommand = "korvane-raw repair";

}  // namespace korvane
