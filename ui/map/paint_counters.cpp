// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/paint_counters.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace korvane::ui {

namespace {

// Times each paint between Start() and Stop() by two clocks, and keeps totals and maxima. The
// calls must come in pairs on one thread, since the second clock counts only the calling thread's
// processor time.
int64_t ClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() {
  struct timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

void PaintCounters::Start(bool fresh) {
  fresh_ = fresh;
  startNs_ = ClockNs();
  startCpuNs_ = ThreadCpuNs();
}

void PaintCounters::Stop() {
  lastPaintNs_ = ClockNs() - startNs_;
  ++paintCount_;
  totalPaintNs_ += lastPaintNs_;
  if (fresh_) {
    longestFreshPaintNs_ = std::max(longestFreshPaintNs_, lastPaintNs_);
    // A fresh paint has entered the count and total by now, but stays out of the ordinary maxima
    // and the slow count.
    return;
  }
  longestPaintNs_ = std::max(longestPaintNs_, lastPaintNs_);
  longestPaintCpuNs_ = std::max(longestPaintCpuNs_, ThreadCpuNs() - startCpuNs_);
  // Exactly 8 ms is not yet slow.
  if (lastPaintNs_ > 8'000'000) ++slowPaints_;
}

}  // namespace korvane::ui
