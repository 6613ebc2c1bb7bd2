// SPDX-License-Identifier: GPL-3.0-or-later
// The counterfeit-capacity check ("黑块检测"): finds how much of a drive really holds data, with
// few writes, each saved first and written back newest first, outside the drive's first MiB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/checks/outcome.h"
#include "engine/drive/block_device.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"

namespace korvane {

struct CapacityReport {
  enum class End {
    kCompleted,   // a verdict was reached
    kNotStarted,  // nothing was written; the reason is on the list
    kStopped,     // a stop was requested; the step in hand was restored first
    kHalted,      // ended early for the drive's or the kernel's sake; the reason is on the list
  };
  enum class Kind {
    kGood,        // no sign of counterfeit capacity
    kDamaged,     // bad blocks where the check wrote, but the announced size is real
    kLimbo,       // writes past the real size vanish (reads give zeros or garbage)
    kWraparound,  // addresses past the real size land on lower ones
  };
  End end = End::kCompleted;
  Kind kind = Kind::kGood;
  uint64_t announcedBytes = 0;
  uint64_t realBytes = 0;   // first byte that does not keep its data (announcedBytes when good)
  uint64_t badBlocks = 0;   // probe blocks below the real size that did not keep their data
  uint64_t cacheBytes = 0;  // filler it took to make the drive show its faults (0: none needed)
  uint32_t blockBytes = 0;
  double seconds = 0;
  double longestFreezeSeconds = 0;
  uint64_t bytesWritten = 0;  // probes and filler, not counting the write-backs
  bool unrestored = false;    // some region could not be written back; the list names it
};

// The check's end in the shape every raw check shares.
raw::Outcome OutcomeOf(const CapacityReport& report);

// The check of the session's drive. Progress, lines and the facts a picture needs go to `sink`:
// the reason for not starting, any region that could not be written back, then
// CapacityVerdictLines.
CapacityReport CheckCapacity(const RawSession& session, RawSink& sink);
// The check alone, in a session of its own for `target` (a file or folder on the drive, or its
// block device).
CapacityReport CheckCapacity(const std::string& target, RawSink& sink);

// Where a check runs: an opened drive (an emulated stick in tests), the words that name it, the
// mount frozen around each piece of work (empty: none), and its two records — one for the probe
// batches, one for the filler pieces (which come and go while probes stay on the drive).
struct CapacityPlace {
  BlockDevice* drive = nullptr;
  std::string device;
  std::string mountPoint;
  record::RecoveryRecord* probes = nullptr;
  record::RecoveryRecord* filler = nullptr;
};
// The check over `place`, without the opening and the verdict lines. How many bytes the records
// must take per batch: CapacityBatchBytes.
CapacityReport CheckCapacityOn(const CapacityPlace& place, RawSink& sink);
inline constexpr uint64_t kCapacityProbeBatchBytes = 16ull << 20;

// The check's first, cheap stage: probes over the top of the drive and one read every few MiB
// below it, about a second. It catches a drive that wraps, and one that drops what is written
// past its real size (finding that edge with a few probe rounds) unless a cache answers for the
// top: no filler is written, and only the probes' record is used (`place.filler` may be null).
// Too small a drive (under 4 MiB) is left alone: kNotStarted without a line.
CapacityReport QuickCapacityPassOn(const CapacityPlace& place, RawSink& sink);
inline constexpr uint64_t kCapacityFillerBatchBytes = 32ull << 20;

// About how long the check of an honest drive of `deviceBytes` takes at these speeds (MB/s of
// 10^6 bytes): what it reads and writes there. 0 when a speed is not known.
double CapacityCheckSeconds(uint64_t deviceBytes, double writeMBps, double readMBps);

// The lines the result list ends with: the verdict and the time taken (none when not started).
std::vector<std::string> CapacityVerdictLines(const CapacityReport& report);

}  // namespace korvane
