// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/speed_track.h"

#include <algorithm>
#include <limits>

namespace korvane {

void SpeedTrack::Add(uint64_t position, uint64_t bytes, uint64_t ns) {
  bytes_ += bytes;
  ns_ += ns;
  // Within the grain, a transfer joins the last sample, so that merged samples stay even.
  if (!samples_.empty() && grain_ > 0 && samples_.back().bytes < grain_ &&
      samples_.back().position + samples_.back().bytes == position) {
    samples_.back().bytes += bytes;
    samples_.back().ns += ns;
    return;
  }
  samples_.push_back({position, bytes, ns});
  if (samples_.size() >= most_) Merge();
}

void SpeedTrack::Merge() {
  std::vector<SpeedSample> merged;
  merged.reserve(samples_.size() / 2 + 1);
  uint64_t widest = 0;
  for (std::size_t i = 0; i < samples_.size(); i += 2) {
    SpeedSample s = samples_[i];
    if (i + 1 < samples_.size() && samples_[i + 1].position == s.position + s.bytes) {
      s.bytes += samples_[i + 1].bytes;
      s.ns += samples_[i + 1].ns;
    }
    widest = std::max(widest, s.bytes);
    merged.push_back(s);
  }
  samples_.swap(merged);
  grain_ = widest;
}

double SpeedTrack::AverageMBps() const {
  return MBps(bytes_, ns_);
}

double SpeedTrack::RecentMBps(uint64_t window) const {
  uint64_t bytes = 0, ns = 0;
  for (auto it = samples_.rbegin(); it != samples_.rend() && bytes < window; ++it) {
    bytes += it->bytes;
    ns += it->ns;
  }
  return MBps(bytes, ns);
}

double SpeedTrack::LowestSustainedMBps(uint64_t window) const {
  if (samples_.empty()) return 0;
  double lowest = std::numeric_limits<double>::max();
  bool any = false;
  std::size_t j = 0;
  uint64_t bytes = 0, ns = 0;
  // Two pointers: [i, j) is the shortest run of samples from i that covers the window.
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    while (j < samples_.size() && bytes < window) {
      bytes += samples_[j].bytes;
      ns += samples_[j].ns;
      ++j;
    }
    if (bytes < window) break;
    lowest = std::min(lowest, MBps(bytes, ns));
    any = true;
    bytes -= samples_[i].bytes;
    ns -= samples_[i].ns;
  }
  return any ? lowest : AverageMBps();
}

std::optional<CacheEdge> SpeedTrack::FindCacheEdge() const {
  const std::size_t n = samples_.size();
  if (n < 4 || bytes_ == 0) return std::nullopt;
  // Two levels fit as time per byte: the split with the least squared error, weighted by bytes.
  std::vector<double> rate(n);
  for (std::size_t i = 0; i < n; ++i)
    rate[i] = samples_[i].bytes == 0 ? 0 : double(samples_[i].ns) / double(samples_[i].bytes);
  double bestError = std::numeric_limits<double>::max();
  std::size_t best = 0;
  for (std::size_t k = 1; k < n; ++k) {
    double err = 0;
    for (auto [from, to] : {std::pair{std::size_t{0}, k}, std::pair{k, n}}) {
      double w = 0, sum = 0;
      for (std::size_t i = from; i < to; ++i) {
        w += double(samples_[i].bytes);
        sum += double(samples_[i].bytes) * rate[i];
      }
      const double mean = w > 0 ? sum / w : 0;
      for (std::size_t i = from; i < to; ++i)
        err += double(samples_[i].bytes) * (rate[i] - mean) * (rate[i] - mean);
    }
    if (err < bestError) {
      bestError = err;
      best = k;
    }
  }
  uint64_t b1 = 0, n1 = 0, b2 = 0, n2 = 0;
  for (std::size_t i = 0; i < n; ++i) (i < best ? b1 : b2) += samples_[i].bytes;
  for (std::size_t i = 0; i < n; ++i) (i < best ? n1 : n2) += samples_[i].ns;
  const double before = MBps(b1, n1), after = MBps(b2, n2);
  // A slow start (the file system warming up) or a dip at the end is no cache.
  if (before < 2 * after || b2 * 20 < bytes_ || b1 * 50 < bytes_) return std::nullopt;
  // The slow side must stay slow: most of it below the middle of the two levels.
  const double middle = (before + after) / 2;
  uint64_t slowBytes = 0;
  for (std::size_t i = best; i < n; ++i)
    if (MBps(samples_[i].bytes, samples_[i].ns) < middle) slowBytes += samples_[i].bytes;
  if (slowBytes * 10 < b2 * 8) return std::nullopt;
  return CacheEdge{samples_[best].position, before, after};
}

}  // namespace korvane
