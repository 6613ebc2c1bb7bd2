#include "engine/scan/scan_seam.h"

#include <atomic>
#include <mutex>

namespace korvane::scan_seam {

namespace {
std::mutex g_mu;
std::atomic<bool> g_freeze{true};
std::atomic<uint32_t> g_pauseMs{50};
std::function<void(uint64_t, StepPoint)> g_hook;
bool g_hookEveryPoint = false;
std::string g_rescueDir = "/var/tmp";
std::string g_systemDevice;
std::string g_recordRoot = "/var/lib/korvane";
std::atomic<bool> g_record{true};
std::atomic<bool> g_verifyEvery{true};
}  // namespace

void Reset() {
  std::lock_guard lock(g_mu);
  g_freeze = true;
  g_pauseMs = 50;
  g_hook = nullptr;
  g_rescueDir = "/var/tmp";
  g_systemDevice.clear();
  g_recordRoot = "/var/lib/korvane";
  g_record = true;
  g_verifyEvery = true;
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
    hook = g_hook;
  }
  if (hook) hook(step, point);
}

void SetRescueDirectory(const std::string& dir) {
  std::lock_guard lock(g_mu);
  g_rescueDir = dir;
}
std::string RescueDirectory() {
  std::lock_guard lock(g_mu);
  return g_rescueDir;
}

void SetSystemDevice(const std::string& path) {
  std::lock_guard lock(g_mu);
  g_systemDevice = path;
}
std::string SystemDevice() {
  std::lock_guard lock(g_mu);
  return g_systemDevice;
}

void SetRestorePauseMs(uint32_t ms) {
  g_pauseMs = ms;
}
uint32_t RestorePauseMs() {
  return g_pauseMs;
}

void SetRecordRoot(const std::string& dir) {
  std::lock_guard lock(g_mu);
  g_recordRoot = dir;
}
std::string RecordRoot() {
  std::lock_guard lock(g_mu);
  return g_recordRoot;
}

void SetVerifyEveryRestore(bool enabled) {
  g_verifyEvery = enabled;
}
bool VerifyEveryRestore() {
  return g_verifyEvery;
}

void SetRecordEnabled(bool enabled) {
  g_record = enabled;
}
bool RecordEnabled() {
  return g_record;
}

}  // namespace korvane::scan_seam
