// SPDX-License-Identifier: GPL-3.0-or-later
// How long a fill-and-verify run takes, before it starts and while it runs. A stick writes its
// first hundreds of MB into a fast cache and then at its flash's own speed, so a short trial
// that stays inside the cache promises several times too much: the trial here writes for a few
// seconds, finds where its speed fell, and goes by what came after; where it cannot see past the
// cache, or a stick's earlier fill knows better, the estimate says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/verify/speed_track.h"

namespace korvane {

// What a short trial on the drive's file system measured.
struct FillTrial {
  std::vector<SpeedSample> writes;  // in order, position in the trial file
  double readMBps = 0;              // 0: the reads could not be made to reach the stick
  bool wroteAll = false;            // it wrote all it was given before its time was up
  int error = 0;                    // errno where no trial could be written
};

inline constexpr double kTrialWriteSeconds = 3.0;
inline constexpr double kTrialReadSeconds = 1.0;
inline constexpr uint64_t kTrialPiece = 4ull << 20;  // the largest; a slow stick gets smaller

// Writes stamped pieces over the work file `workFile` (round and round, never past its end; as
// the fill writes: unbuffered where the file system allows, flushed inside the timed span
// otherwise) for `writeSeconds` or `mostBytes` in all, then reads its start back for at most
// kTrialReadSeconds. The file keeps its size; what it held is scratch.
FillTrial RunFillTrial(const std::string& workFile, uint64_t mostBytes,
                       double writeSeconds = kTrialWriteSeconds);

// What the write speed of a trial says.
struct WritePace {
  double sustainedMBps = 0;  // past the cache, or the trial's later part; 0: too few samples
  double cacheMBps = 0;      // the fast start, where one was seen
  uint64_t cacheBytes = 0;   // how much of the trial passed at it
  bool pastCache = false;    // the speed fell and stayed down: the flash's own speed was seen
  uint64_t trialBytes = 0;
};
inline constexpr std::size_t kTrialMinSamples = 6;
WritePace ReadTrialWrites(const std::vector<SpeedSample>& writes);

// The speeds an estimate and a fill's time left go by, in MB/s (10^6 bytes a second).
struct FillPace {
  double writeMBps = 0;  // sustained; 0: nothing known
  double readMBps = 0;   // 0: not known (the write speed stands in)
  double cacheMBps = 0;  // a fast start of `cacheBytes` at this speed; 0: none
  uint64_t cacheBytes = 0;
  // Where they come from. Rough: the trial stayed inside a cache (or its reads did not reach
  // the stick) and no earlier fill of the stick says more.
  enum class Source { kNone, kTrial, kHistory };
  Source source = Source::kNone;
  // The trial wrote all a run would (or more than any cache takes): its speed is the run's.
  bool trialWroteAll = false;
  bool rough = true;
  bool known() const { return writeMBps > 0; }
};

// A stick's last fill as the history keeps it: sustained speeds past its cache, MB/s; 0: none.
struct KnownSpeeds {
  double writeMBps = 0, readMBps = 0;
};

// The pace from a trial and what the history knows of the stick.
FillPace PaceOf(const FillTrial& trial, const KnownSpeeds& history);

struct FillEstimate {
  double capacitySeconds = 0, writeSeconds = 0, readSeconds = 0;
  bool rough = true;
  double total() const { return capacitySeconds + writeSeconds + readSeconds; }
};

// A run writing `writeBytes` and reading back `readBytes` (more, where it goes on with an
// earlier run's files) on a drive of `deviceBytes` at `pace`, the capacity check first when
// `withCapacity`. All zero when the pace is not known.
FillEstimate EstimateFill(uint64_t writeBytes, uint64_t readBytes, uint64_t deviceBytes,
                          const FillPace& pace, bool withCapacity = true);

// The seconds left of a fill of `planned` bytes at fill position `written`, all of it still to
// be read back: the rest of a cache at the speed seen now, the rest at the sustained speed, once
// past the cache what the writes show themselves. `pace` may be unknown (the speed now stands).
double FillSecondsLeft(uint64_t planned, uint64_t written, const SpeedTrack& writes,
                       const FillPace& pace);

// The seconds left of a read-back of `total` bytes, `read` of them read `elapsed` seconds after
// the first read ended (the first read's bytes and time left out of both: opening and warming
// up are paid once), the stick known to read at about `priorMBps` (0: nothing known).
double ReadSecondsLeft(uint64_t total, uint64_t read, double elapsed, double priorMBps);

}  // namespace korvane
