// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/services_seam.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/drive/services_internal.h"

namespace korvane::seam {
namespace internal {

// Holds the fault rules, path overrides and test clock that a test installs, and answers the
// service layer's questions about them. The setters and queries share one State behind one mutex;
// the two atomic flags and the call counters sit outside it, so a call with nothing armed can skip
// the lock. An open goes through Match with its own path, a transfer with the path noted for its
// descriptor, so NoteOpened has to run before a transfer can match on a path. Reset returns
// faults, overrides, clock and counters to their unset state.
std::atomic<bool> g_faultsArmed{false};
std::atomic<bool> g_clockSet{false};

namespace {

struct ArmedFault {
  Fault fault;
  uint64_t seen = 0;  // matching calls since the fault was added
};

struct State {
  std::mutex mutex;
  std::vector<ArmedFault> faults;
  std::optional<std::string> configDirectory, rawVolumePath, modulePath, systemDevice;
  std::function<std::chrono::nanoseconds()> clock;
  // Keyed by descriptor number, which the kernel reuses, so an entry must go before its descriptor
  // is closed. Reset leaves this map alone, so handles already open can still be matched.
  std::unordered_map<int, std::string> openPaths;
};

State& TheState() {
  static State state;
  return state;
}

// One counter per Op enumerator, indexed by its value; a new enumerator needs a larger array.
std::array<std::atomic<uint64_t>, 3> g_calls{};

std::size_t IndexOf(Op op) {
  return static_cast<std::size_t>(op);
}

// Every matching fault counts the call; the first one whose window covers it decides.
Decision Match(Op op, const std::string& path) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  Decision decision;
  bool decided = false;
  for (ArmedFault& armed : s.faults) {
    const Fault& f = armed.fault;
    // An empty pathContains is found in any path, including the empty one a transfer gets for an
    // unknown descriptor.
    if (f.op != op || path.find(f.pathContains) == std::string::npos) continue;
    const uint64_t call = ++armed.seen;
    const uint64_t first = f.nth == 0 ? 1 : f.nth;
    // With nth 3 and times 2, calls 3 and 4 are hit: 4 - 3 = 1 is below 2, 5 - 3 = 2 is not.
    // Subtracting avoids the overflow that first + times could have, and the call is already
    // counted above, so later faults stay in step.
    if (decided || call < first || call - first >= f.times) continue;
    decided = true;
    if (op != Op::kOpen && f.shortBy > 0) {
      decision.shortBy = f.shortBy;
    } else {
      decision.error = f.error != 0 ? f.error : EIO;
    }
  }
  return decision;
}

}  // namespace

void CountCall(Op op) {
  g_calls[IndexOf(op)].fetch_add(1, std::memory_order_relaxed);
}

Decision CheckOpen(const std::string& path) {
  return Match(Op::kOpen, path);
}

Decision CheckTransfer(Op op, int fd) {
  std::string path;
  {
    // The lookup's lock ends with this block because Match takes the same non-recursive mutex.
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    auto it = s.openPaths.find(fd);
    if (it != s.openPaths.end()) path = it->second;
  }
  return Match(op, path);
}

void NoteOpened(int fd, const std::string& path) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.openPaths[fd] = path;
}

void NoteClosed(int fd) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.openPaths.erase(fd);
}

std::optional<std::string> ConfigDirectoryOverride() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.configDirectory;
}

std::optional<std::string> RawVolumePathOverride() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.rawVolumePath;
}

std::optional<std::string> ModulePathOverride() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.modulePath;
}

std::optional<std::string> SystemDeviceOverride() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.systemDevice;
}

std::chrono::nanoseconds TestClock() {
  std::function<std::chrono::nanoseconds()> clock;
  {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    clock = s.clock;
  }
  // Called outside the lock: a test clock may itself use the services.
  if (clock) return clock();
  // Reached when the clock was cleared after the caller saw g_clockSet but before the copy above.
  return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace internal

void Reset() {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
  s.configDirectory.reset();
  s.rawVolumePath.reset();
  s.modulePath.reset();
  s.systemDevice.reset();
  s.clock = nullptr;
  internal::g_faultsArmed.store(false, std::memory_order_release);
  internal::g_clockSet.store(false, std::memory_order_release);
  for (auto& calls : internal::g_calls) calls.store(0, std::memory_order_relaxed);
}

void AddFault(const Fault& fault) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.faults.push_back({fault, 0});
  internal::g_faultsArmed.store(true, std::memory_order_release);
}

void SetConfigDirectory(const std::string& dir) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.configDirectory = dir;
}

void SetRawVolumePath(const std::string& path) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.rawVolumePath = path;
}

void SetModulePath(const std::string& path) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.modulePath = path;
}

void SetSystemDevice(const std::string& path) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  s.systemDevice = path;
}

void SetClock(std::function<std::chrono::nanoseconds()> clock) {
  internal::State& s = internal::TheState();
  std::lock_guard lock(s.mutex);
  // Read before the move, which leaves the source in an unspecified state; an empty function
  // brings back the steady clock.
  const bool set = static_cast<bool>(clock);
  s.clock = std::move(clock);
  internal::g_clockSet.store(set, std::memory_order_release);
}

uint64_t CallCount(Op op) {
  return internal::g_calls[internal::IndexOf(op)].load(std::memory_order_relaxed);
}

}  // namespace korvane::seam
