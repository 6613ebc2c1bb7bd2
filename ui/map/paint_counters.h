// SPDX-License-Identifier: GPL-3.0-or-later
// How long the map's repaints take: what the latency benchmark and a UI test read.
#pragma once

#include <cstdint>

namespace korvane::ui {

// Repaint times on the clock and in the painting thread's processor time (a busy machine
// stretches the one, not the other). The first paint at each new size counts only in its own
// longest: it also pays for the window's new pixel buffer.
class PaintCounters {
 public:
  // Call at the start of a paint; `fresh` when it is the first at a new size.
  void Start(bool fresh);
  // Call at its end.
  void Stop();

  int64_t lastPaintNs() const { return lastPaintNs_; }
  int64_t longestPaintNs() const { return longestPaintNs_; }
  int64_t longestPaintCpuNs() const { return longestPaintCpuNs_; }
  int64_t paintCount() const { return paintCount_; }
  int64_t totalPaintNs() const { return totalPaintNs_; }
  int64_t slowPaints() const { return slowPaints_; }
  int64_t longestFreshPaintNs() const { return longestFreshPaintNs_; }

 private:
  bool fresh_ = false;
  int64_t startNs_ = 0, startCpuNs_ = 0;
  int64_t lastPaintNs_ = 0, longestPaintNs_ = 0, longestPaintCpuNs_ = 0;
  int64_t paintCount_ = 0, totalPaintNs_ = 0, slowPaints_ = 0, longestFreshPaintNs_ = 0;
};

}  // namespace korvane::ui
