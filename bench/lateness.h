// SPDX-License-Identifier: GPL-3.0-or-later
// What the window benchmarks share: a 10 ms timer on the interface thread and how late each of
// its ticks comes while workers run.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "ui/layer/afx_app.h"

namespace korvane::bench {

inline constexpr double kTickMs = 10.0;

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5);
  return v[std::min(rank, v.size() - 1)];
}

// Ticks of a 10 ms timer while workers run: how late each came.
class Lateness {
 public:
  Lateness() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(static_cast<int>(kTickMs));
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (ui::AfxGetRunningThreadCount() > 0) {
        if (lastNs_ >= 0) lateMs_.push_back(std::max(0.0, (now - lastNs_) / 1e6 - kTickMs));
      } else if (started_) {
        tick_.stop();
        if (onEnd_) onEnd_();
      }
      lastNs_ = now;
    });
  }
  // Starts watching; `onEnd` runs once the workers have ended.
  void Start(std::function<void()> onEnd) {
    onEnd_ = std::move(onEnd);
    clock_.start();
    tick_.start();
  }
  void Started() { started_ = ui::AfxGetRunningThreadCount() > 0; }
  bool started() const { return started_; }
  const std::vector<double>& lateMs() const { return lateMs_; }
  double seconds() const { return clock_.nsecsElapsed() / 1e9; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 lastNs_ = -1;
  bool started_ = false;
  std::vector<double> lateMs_;
  std::function<void()> onEnd_;
};

}  // namespace korvane::bench
