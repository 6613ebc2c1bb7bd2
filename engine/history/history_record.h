// SPDX-License-Identifier: GPL-3.0-or-later
// From a finished check to a run of the history, and from a stick's runs to what changed since
// the last time it was tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/history/history_store.h"
#include "engine/map/drive_map.h"

namespace korvane::history {

// The map's summary as a run keeps it: the cells' classes and the speed curve, compressed.
struct MapSummary {
  uint64_t deviceBytes = 0;
  std::vector<uint8_t> cells;                  // map::CellClass, in order along the drive
  std::vector<std::pair<float, float>> curve;  // write, read MB/s along the drive; 0: none
};
inline constexpr std::size_t kSummaryCells = 256;
inline constexpr std::size_t kSummaryPoints = 128;
MapSummary SummaryOf(const map::DriveMap& map);
std::string EncodeMapSummary(const MapSummary& summary);
// nullopt for bytes that are not a summary (damaged, or from a newer format).
std::optional<MapSummary> DecodeMapSummary(const std::string& bytes);

// The stick as the system names it, in a run with nothing measured yet: what the drive page
// knows before any check. The claimed size is the whole device's.
RunRecord StickOf(const DriveFacts& facts, const std::string& fileSystem);
// The model kept for a stick that names neither maker nor model: its image's name for a loop
// device, its type for a card, its device name for a virtual disk; in no language.
std::string UnnamedModel(const DriveFacts& facts);

// The run a finished check makes: the stick from `facts` (may be null: then only the map's
// size names it), what the map holds (checks, verdicts, speeds, bad MiBs, the summary), and how
// korvane-raw ended (a raw::RawExit; -1 where it is not known, as in the window). Only the
// checks in `checks` (a bit 1 << RawCheck each) count: the window's map still holds earlier
// ones. No checks: a block-size sweep's run, from the map's sweep alone.
inline constexpr unsigned kAllChecks = (1u << kRawCheckCount) - 1;
RunRecord FromDriveMap(const map::DriveMap& map, const DriveFacts* facts,
                       const std::string& fileSystem, int exitStatus, int64_t when,
                       unsigned checks = kAllChecks);
// The same for korvane-raw's target (a path or a device): reads its facts and file system, and
// sets the run's testedMount so that the history is never written onto it.
RunRecord FromDriveMap(const map::DriveMap& map, const std::string& target, int exitStatus);

// Whether a run measured anything: a check that could not run (refused, no rights) is no
// part of a stick's history.
bool WorthKeeping(const RunRecord& run);

// A speed change counts when it is more than this fraction of the speed before.
inline constexpr double kSpeedChange = 0.20;

// What changed from one run of a stick to the next.
struct Changes {
  double writeBefore = 0, writeNow = 0;  // set only where the write speed changed enough
  double readBefore = 0, readNow = 0;
  uint64_t newBadMiB = 0;
  uint64_t claimedBefore = 0, claimedNow = 0;  // set only where it changed
  uint64_t realBefore = 0, realNow = 0;
  bool any() const {
    return writeNow + writeBefore + readNow + readBefore > 0 || newBadMiB > 0 ||
           claimedNow + claimedBefore > 0 || realNow + realBefore > 0;
  }
};
Changes Compare(const RunRecord& before, const RunRecord& now);

// A stick's passport: how often it was tested, when last, what changed since the last run of
// the same check (and between its last run and the stick as it is now), and the other sizes its
// serial number was seen with (a warning: fakes share serials, "repaired" sticks change size).
struct Passport {
  int64_t runs = 0;
  int64_t lastRun = 0;
  std::string lastVerdict;
  Changes changes;            // between the last run and the one of the same check before it
  std::string comparedCheck;  // that check ("scan+capacity"); empty: no earlier run of it
  std::vector<uint64_t> otherSizes;
  std::vector<std::pair<float, float>> lastCurve;  // the latest kept speed curve (of ten runs)
};
Outcome PassportOf(Store& store, const RunRecord& now, Passport* passport);

}  // namespace korvane::history
