// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify check ("全盘写满校验"): fills the free space of the drive's file system with
// stamped blocks in a hidden folder, reads everything back from the stick and classes every
// block, places what it finds on the device, and measures the speed the stick holds all along.
// It runs the counterfeit-capacity check first: filling a stick that wraps would write over its
// own start. The user's files are never opened.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/checks/outcome.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"
#include "engine/verify/extent_map.h"
#include "engine/verify/fill_estimate.h"
#include "engine/verify/fill_pattern.h"
#include "engine/verify/speed_track.h"

namespace korvane {

struct VerifyOptions {
  uint64_t limitBytes = 0;  // the most to write; 0: all the free space but the reserve
  // What to do with the files of an earlier run that was stopped or cut short.
  enum class Leftover {
    kAsk,       // nothing is written; the line says how to choose
    kContinue,  // go on where it stopped, once its files still read back right
    kFresh,     // delete them and start anew
    kRemove,    // only delete them: nothing is written
  };
  Leftover leftover = Leftover::kAsk;
  // The counterfeit-capacity check that just ran on this drive in the same run; null: run it.
  const CapacityReport* capacity = nullptr;
  // The speeds expected of the stick (a trial's, or its last fill's), for the time left before
  // the fill has seen them itself; unknown: the fill goes by what it measures.
  FillPace pace;
};

struct VerifyReport {
  enum class End {
    kCompleted,   // everything written was read back and classed
    kNotStarted,  // refused: nothing was written (`refusal` says why, and so does a line)
    kStopped,     // stopped on request: the fill files are kept for continuing
    kVanished,    // the stick went away; the line says what was verified until then
  };
  enum class Refusal {
    kNone,
    kNoFileSystem,  // no mounted file system, or no block device under it
    kSystemDisk,    // the running system's root file system, or its disk
    kReadOnly,
    kNotOurs,  // a folder of our name that Korvane did not make
    kNoSpace,
    kLeftover,        // an earlier run's files, and neither continue nor fresh was chosen
    kCounterfeit,     // the capacity check found the stick counterfeit
    kCapacityUnsure,  // the capacity check did not reach a verdict
    kCannotWrite,     // the folder or its state file could not be made
    kOutOfMemory,
  };
  End end = End::kNotStarted;
  Refusal refusal = Refusal::kNone;
  std::string device, root;
  uint64_t deviceBytes = 0;
  uint64_t freeBytes = 0;
  uint64_t plannedBytes = 0;
  uint64_t writtenBytes = 0;   // fill bytes on the stick (with what an earlier run kept)
  uint64_t verifiedBytes = 0;  // of them, read back and classed
  uint64_t continuedFrom = 0;  // fill bytes an earlier run had written (0: a fresh run)
  std::array<uint64_t, kBlockClasses> classBytes{};
  bool buffered = false;         // the file system refused O_DIRECT: flushed and dropped instead
  int writeError = 0;            // errno of the write that ended the write phase early
  bool aliasDuringFill = false;  // the guard saw a block overwritten by a later one
  MapWay mapWay = MapWay::kNone;
  bool anyBad = false;
  uint64_t firstBad = 0, lastBad = 0;  // positions (device ones where mapped)
  uint64_t realBytes = 0;              // where blocks alias: the real capacity (0: no alias)
  double writeMBps = 0, readMBps = 0, lowestWriteMBps = 0, lowestReadMBps = 0;
  std::optional<CacheEdge> cacheEdge;  // position in the fill
  uint64_t cacheEdgeDevice = 0;        // the same on the device, where mapped
  double seconds = 0;
  bool filesLeft = false;   // fill files still on the stick (kept for continuing, or stuck)
  CapacityReport capacity;  // the counterfeit-capacity check's verdict the fill went by
  bool ok() const;          // completed, and every block came back as written
};

// The check of the file system on the session's drive. Lines, progress and the facts for a
// picture go to `sink`; the verdict lines (VerifyVerdictLines) come last. The capacity check it
// runs first (unless options.capacity holds one) uses the same session.
VerifyReport FillAndVerify(const RawSession& session, const VerifyOptions& options, RawSink& sink);
// The check alone, in a session of its own for `target` (a file or folder on the drive, or its
// mounted block device).
VerifyReport FillAndVerify(const std::string& target, const VerifyOptions& options, RawSink& sink);

// The check's end in the shape every raw check shares.
raw::Outcome OutcomeOf(const VerifyReport& report);

std::vector<std::string> VerifyVerdictLines(const VerifyReport& report);

// The room kept free so the file system stays usable, and what a run writes of `freeBytes` under
// `limitBytes` (0: no limit): whole MiBs.
uint64_t FillReserveBytes(uint64_t freeBytes);
uint64_t PlanFillBytes(uint64_t freeBytes, uint64_t limitBytes);

}  // namespace korvane
