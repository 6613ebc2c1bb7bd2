// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scan/scan_seam.h"

#include <atomic>
#include <mutex>

namespace korvane::scan_seam {

namespace {
// Holds the scan's adjustable settings as process-wide state behind plain getters and setters. The
// mutex guards the rescue directory, a string; the other settings are atomics that their getters
// and setters use without it. The defaults stand twice, here and in Reset(), and have to be kept
// equal.
std::mutex g_mu;
std::atomic<uint32_t> g_pauseMs{50};
std::string g_rescueDir = "/var/tmp";
std::atomic<bool> g_record{true};
std::atomic<bool> g_verifyEvery{true};
std::atomic<std::size_t> g_maxBatch{16};
std::atomic<bool> g_quickPass{true};
}  // namespace

// The lock protects the string alone: a thread reading the atomics meanwhile can see some settings
// reset and others not yet.
void Reset() {
  std::lock_guard lock(g_mu);
  g_pauseMs = 50;
  g_rescueDir = "/var/tmp";
  g_record = true;
  g_verifyEvery = true;
  g_maxBatch = 16;
  g_quickPass = true;
}

void SetRescueDirectory(const std::string& dir) {
  std::lock_guard lock(g_mu);
  g_rescueDir = dir;
}
// Returns a copy made under the lock, so a later SetRescueDirectory cannot change what the caller
// holds.
std::string RescueDirectory() {
  std::lock_guard lock(g_mu);
  return g_rescueDir;
}

void SetRestorePauseMs(uint32_t ms) {
  g_pauseMs = ms;
}
uint32_t RestorePauseMs() {
  return g_pauseMs;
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

namespace korvane::scan_seam {

void SetMaxStepsPerBatch(std::size_t steps) {
  g_maxBatch = steps;
}
std::size_t MaxStepsPerBatch() {
  return g_maxBatch;
}

}  // namespace korvane::scan_seam

namespace korvane::scan_seam {

void SetQuickCapacityPass(bool enabled) {
  g_quickPass = enabled;
}
bool QuickCapacityPass() {
  return g_quickPass;
}

}  // namespace korvane::scan_seam
