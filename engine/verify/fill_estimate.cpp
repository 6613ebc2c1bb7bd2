// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/fill_estimate.h"

#include <algorithm>

#include "engine/capacity/capacity_check.h"

namespace korvane {

namespace {

constexpr uint64_t kMiB = 1ull << 20;

double Seconds(uint64_t bytes, double mbps) {
  return mbps > 0 ? double(bytes) / (mbps * 1e6) : 0;
}

// The speed of the samples from `from` on; 0 where none lies wholly past it.
double SpeedSince(const SpeedTrack& track, uint64_t from) {
  uint64_t bytes = 0, ns = 0;
  const auto& samples = track.samples();
  for (auto it = samples.rbegin(); it != samples.rend() && it->position >= from; ++it) {
    bytes += it->bytes;
    ns += it->ns;
  }
  return MBps(bytes, ns);
}

}  // namespace

WritePace ReadTrialWrites(const std::vector<SpeedSample>& writes) {
  WritePace pace;
  SpeedTrack track(writes.size() + 2);
  for (const SpeedSample& s : writes) track.Add(s.position, s.bytes, s.ns);
  pace.trialBytes = track.bytes();
  if (writes.size() < kTrialMinSamples || track.ns() == 0) return pace;
  if (const auto edge = track.FindCacheEdge()) {
    pace.pastCache = true;
    pace.cacheBytes = edge->position;
    pace.cacheMBps = edge->beforeMBps;
    // The slow side's later half: the first samples past the edge may still hold cached bytes.
    uint64_t bytes = 0, ns = 0, slow = 0;
    for (const SpeedSample& s : writes)
      if (s.position >= edge->position) slow += s.bytes;
    for (auto it = writes.rbegin(); it != writes.rend() && bytes * 2 < slow; ++it) {
      bytes += it->bytes;
      ns += it->ns;
    }
    pace.sustainedMBps = MBps(bytes, ns);
    return pace;
  }
  // No step down seen: the later half of the trial's time, which is nearer to what comes after.
  uint64_t bytes = 0, ns = 0;
  for (auto it = writes.rbegin(); it != writes.rend() && ns * 2 < track.ns(); ++it) {
    bytes += it->bytes;
    ns += it->ns;
  }
  pace.sustainedMBps = MBps(bytes, ns);
  return pace;
}

FillPace PaceOf(const FillTrial& trial, const KnownSpeeds& history) {
  FillPace pace;
  const WritePace w = ReadTrialWrites(trial.writes);
  if (history.writeMBps > 0) {
    // An earlier fill saw the whole stick: its speed past the cache is the one to go by; the
    // trial only tells how much of a fast start there is now.
    pace.source = FillPace::Source::kHistory;
    pace.writeMBps = history.writeMBps;
    pace.readMBps = history.readMBps > 0 ? history.readMBps : trial.readMBps;
    pace.rough = pace.readMBps <= 0;
    if (w.pastCache) {
      pace.cacheBytes = w.cacheBytes;
      pace.cacheMBps = w.cacheMBps;
    } else if (w.sustainedMBps > 1.5 * history.writeMBps) {
      // The whole trial was faster than the stick's own speed: a cache at least that large.
      pace.cacheBytes = w.trialBytes;
      pace.cacheMBps = w.sustainedMBps;
    }
    return pace;
  }
  if (w.sustainedMBps <= 0) return pace;
  pace.source = FillPace::Source::kTrial;
  pace.writeMBps = w.sustainedMBps;
  pace.readMBps = trial.readMBps;
  if (w.pastCache) {
    pace.cacheBytes = w.cacheBytes;
    pace.cacheMBps = w.cacheMBps;
  }
  pace.trialWroteAll = trial.wroteAll && !w.pastCache;
  pace.rough = !(w.pastCache || trial.wroteAll) || trial.readMBps <= 0;
  return pace;
}

FillEstimate EstimateFill(uint64_t writeBytes, uint64_t readBytes, uint64_t deviceBytes,
                          const FillPace& pace, bool withCapacity) {
  FillEstimate e;
  if (!pace.known()) return e;
  const double read = pace.readMBps > 0 ? pace.readMBps : pace.writeMBps;
  uint64_t fast = 0;
  if (pace.cacheMBps > pace.writeMBps) fast = std::min(writeBytes, pace.cacheBytes);
  e.writeSeconds = Seconds(fast, pace.cacheMBps) + Seconds(writeBytes - fast, pace.writeMBps);
  e.readSeconds = Seconds(readBytes, read);
  // The capacity check's filler meets the cache the trial has just used up: the flash's speed.
  if (withCapacity) e.capacitySeconds = CapacityCheckSeconds(deviceBytes, pace.writeMBps, read);
  e.rough = pace.rough;
  return e;
}

double FillSecondsLeft(uint64_t planned, uint64_t written, const SpeedTrack& writes,
                       const FillPace& pace) {
  written = std::min(written, planned);
  const bool told = pace.known() && pace.cacheMBps > pace.writeMBps && pace.cacheBytes > 0;
  double now = writes.RecentMBps(std::max<uint64_t>(planned / 20, 64 * kMiB));
  uint64_t fastLeft = 0;
  if (const auto edge = writes.FindCacheEdge()) {
    // Past a step down of its own: the speed since, not the cache's before it.
    now = SpeedSince(writes, edge->position);
  } else if (told && written < pace.cacheBytes) {
    fastLeft = std::min(pace.cacheBytes, planned) - written;
  } else if (told) {
    // Past where the trial saw the cache end, before the fill can tell a step of its own.
    now = SpeedSince(writes, pace.cacheBytes);
    if (now <= 0) now = pace.writeMBps;
  }
  if (now <= 0) now = pace.writeMBps;
  if (now <= 0) return 0;
  const double sustained = fastLeft > 0 ? pace.writeMBps : now;
  const double write = Seconds(fastLeft, now) + Seconds(planned - written - fastLeft, sustained);
  const double read = pace.readMBps > 0 ? pace.readMBps : now;
  return write + Seconds(planned, read);
}

double ReadSecondsLeft(uint64_t total, uint64_t read, double elapsed, double priorMBps) {
  const double left = double(total - std::min(read, total));
  // The clock's rate counts what the stick's own leaves out (the file opens, the classing), but
  // over its first few pieces it is mostly their rounding and the stick's read-ahead: it leans
  // on the speed known before, as though a twentieth (32 to 64 MiB) had been read at it.
  const uint64_t weight = std::min(total, std::clamp<uint64_t>(total / 20, 32 * kMiB, 64 * kMiB));
  const double priorBytes = priorMBps > 0 ? double(weight) : 0;
  const double seconds = elapsed + (priorBytes > 0 ? priorBytes / (priorMBps * 1e6) : 0);
  if (seconds <= 0) return 0;
  const double rate = (double(read) + priorBytes) / seconds;
  return rate > 0 ? left / rate : 0;
}

}  // namespace korvane
