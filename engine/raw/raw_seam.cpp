// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_seam.h"

#include <atomic>
#include <mutex>

namespace korvane::raw_seam {

namespace {
// Keeps the process-wide settings of the raw write path behind one mutex, except the freeze flag,
// which is atomic and read without the lock.
std::mutex g_mu;
std::atomic<bool> g_freeze{true};
std::function<void(uint64_t, StepPoint)> g_hook;
bool g_hookEveryPoint = false;
std::string g_recordRoot = "/var/lib/korvane";
}  // namespace

void Reset() {
  std::lock_guard lock(g_mu);
  g_freeze = true;
  g_hook = nullptr;
  g_hookEveryPoint = false;
  g_recordRoot = "/var/lib/korvane";
}

void SetFreezeEnabled(bool enabled) {
  g_freeze = enabled;
}
bool FreezeEnabled() {
  return g_freeze;
}

void SetStepHook(std::function<void(uint64_t, StepPoint)> hook, bool everyPoint) {
  std::lock_guard lock(g_mu);
  g_hook = std::move(hook);
  g_hookEveryPoint = everyPoint;
}

void CallStepHook(uint64_t step, StepPoint point) {
  std::function<void(uint64_t, StepPoint)> hook;
  {
    std::lock_guard lock(g_mu);
    if (point != StepPoint::kPatternOnDevice && !g_hookEveryPoint) return;
    // The hook is copied under the lock and called after its release, so it may itself call
    // Reset() or SetStepHook() without deadlock, and replacing it meanwhile does not destroy the
    // copy that is running.
    hook = g_hook;
  }
  if (hook) hook(step, point);
}

void SetRecordRoot(const std::string& dir) {
  std::lock_guard lock(g_mu);
  g_recordRoot = dir;
}
std::string RecordRoot() {
  std::lock_guard lock(g_mu);
  return g_recordRoot;
}

}  // namespace korvane::raw_seam
