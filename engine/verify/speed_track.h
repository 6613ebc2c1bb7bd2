// SPDX-License-Identifier: GPL-3.0-or-later
// Write or read speed along the whole fill, in a bounded number of samples: when the samples are
// full, neighbours are merged in pairs, so a 2 TB fill keeps as many as a 2 GB one, each covering
// more. Enough to draw a curve, find the slowest stretch and where a stick's fast cache ran out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

struct SpeedSample {
  uint64_t position = 0;  // in the fill, bytes
  uint64_t bytes = 0;
  uint64_t ns = 0;
};

// A write speed that falls once a fast stretch at the start is used up.
struct CacheEdge {
  uint64_t position = 0;  // in the fill, bytes: where the slow part starts
  double beforeMBps = 0;
  double afterMBps = 0;
};

class SpeedTrack {
 public:
  explicit SpeedTrack(std::size_t most = 1024) : most_(most < 2 ? 2 : most) {}
  // A transfer of `bytes` at fill position `position` that took `ns`. Transfers come in order.
  void Add(uint64_t position, uint64_t bytes, uint64_t ns);
  const std::vector<SpeedSample>& samples() const { return samples_; }
  uint64_t bytes() const { return bytes_; }
  uint64_t ns() const { return ns_; }

  // MB/s (10^6 bytes a second); 0 when nothing was timed.
  double AverageMBps() const;
  // The speed of the last `window` bytes or more (all of it when shorter): what the stick does
  // now, past a fast cache at the start that the average still carries.
  double RecentMBps(uint64_t window) const;
  // The slowest stretch of at least `window` bytes (all of it when shorter).
  double LowestSustainedMBps(uint64_t window) const;
  // Where the speed steps down and stays down: the split that best fits two levels, when the
  // first is at least twice the second and each side holds a fair share of the fill.
  std::optional<CacheEdge> FindCacheEdge() const;

 private:
  void Merge();
  std::size_t most_;
  std::vector<SpeedSample> samples_;
  uint64_t bytes_ = 0, ns_ = 0;
  uint64_t grain_ = 0;  // the bytes one sample gathers before it is closed; grows on each merge
};

inline double MBps(uint64_t bytes, uint64_t ns) {
  return ns == 0 ? 0.0 : static_cast<double>(bytes) * 1e3 / static_cast<double>(ns);
}

}  // namespace korvane
