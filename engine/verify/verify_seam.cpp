// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/verify_seam.h"

#include <atomic>
#include <mutex>

namespace korvane::verify_seam {

namespace {

// Keeps the check's process-wide test settings and hands them to the running fill. Numbers and
// flags are atomics read one at a time, while the two hooks share a mutex because a std::function
// cannot be read while another thread assigns it. An error of 0 means a fault is off, which leaves
// position 0 usable as a real fault point.
constexpr uint64_t kDefaultFileBytes = 1ull << 30;
constexpr uint64_t kDefaultGuardBytes = 64ull << 20;

std::atomic<uint64_t> g_fileBytes{kDefaultFileBytes};
std::atomic<uint64_t> g_guardBytes{kDefaultGuardBytes};
std::atomic<bool> g_refuseDirect{false};
std::atomic<bool> g_skipCapacity{false};
std::atomic<uint64_t> g_faultAt{0};
std::atomic<int> g_faultError{0};
std::atomic<uint64_t> g_flushFaultAt{0};
std::atomic<int> g_flushFaultError{0};
std::mutex g_hookMutex;
std::function<void(uint64_t)> g_hook;
std::function<void(uint64_t, double)> g_timeLeftHook;

}  // namespace

// Not one atomic step: a hook copied just before the lock is taken can still run after this
// returns.
void Reset() {
  g_fileBytes = kDefaultFileBytes;
  g_guardBytes = kDefaultGuardBytes;
  g_refuseDirect = false;
  g_skipCapacity = false;
  g_faultAt = 0;
  g_faultError = 0;
  g_flushFaultAt = 0;
  g_flushFaultError = 0;
  std::lock_guard lock(g_hookMutex);
  g_hook = nullptr;
  g_timeLeftHook = nullptr;
}

void SetFileBytes(uint64_t bytes) {
  g_fileBytes = bytes;
}
uint64_t FileBytes() {
  return g_fileBytes;
}
void SetGuardBytes(uint64_t bytes) {
  g_guardBytes = bytes;
}
uint64_t GuardBytes() {
  return g_guardBytes;
}
void SetRefuseDirect(bool refuse) {
  g_refuseDirect = refuse;
}
bool RefuseDirect() {
  return g_refuseDirect;
}
void SetSkipCapacityCheck(bool skip) {
  g_skipCapacity = skip;
}
bool SkipCapacityCheck() {
  return g_skipCapacity;
}

void SetWriteHook(std::function<void(uint64_t)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

void SetTimeLeftHook(std::function<void(uint64_t, double)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_timeLeftHook = std::move(hook);
}

void CallTimeLeftHook(uint64_t written, double secondsLeft) {
  // Copied under the lock but run outside it, so a hook may itself call Reset() or set a hook
  // without deadlocking.
  std::function<void(uint64_t, double)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_timeLeftHook;
  }
  if (hook) hook(written, secondsLeft);
}

void CallWriteHook(uint64_t written) {
  std::function<void(uint64_t)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) hook(written);
}

void SetWriteFault(uint64_t at, int error) {
  // Stored before the error, and read after it, so a reader that sees a newly armed error sees its
  // position too.
  g_faultAt = at;
  g_faultError = error;
}

// The range is half open: with `at` at 1 MiB, a buffer over [0, 1 MiB) passes and the one starting
// at 1 MiB fails.
int WriteFaultFor(uint64_t from, uint64_t to) {
  const int error = g_faultError;
  const uint64_t at = g_faultAt;
  return error != 0 && from <= at && at < to ? error : 0;
}

void SetFlushFault(uint64_t at, int error) {
  g_flushFaultAt = at;
  g_flushFaultError = error;
}

// No upper bound, unlike the write fault: once reached, later flushes fail too.
int FlushFaultFor(uint64_t written) {
  const int e = g_flushFaultError;
  return e != 0 && written >= g_flushFaultAt ? e : 0;
}

}  // namespace korvane::verify_seam
