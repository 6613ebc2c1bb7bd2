// SPDX-License-Identifier: GPL-3.0-or-later
// Test seam of the volume and file services: injected failures, redirected paths, the clock.
// The product never arms it; everything above the services layer is the same code either way.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane::seam {

enum class Op { kOpen, kRead, kWrite };

// Makes the `nth` call (1-based, counted per op since the rule was added) of `op` on a path that
// contains `pathContains` fail with `error`, or, when `shortBy` > 0, transfer that many bytes
// fewer than asked. `times` consecutive calls from the nth on are affected. Only the calls the
// rule matches are counted; transfers match on the path their handle was opened with.
struct Fault {
  Op op = Op::kWrite;
  uint64_t nth = 1;
  uint32_t times = 1;
  int error = EIO;
  uint32_t shortBy = 0;
  std::string pathContains;
};

void Reset();  // removes every fault and override
void AddFault(const Fault& fault);
void SetConfigDirectory(const std::string& dir);
void SetRawVolumePath(const std::string& path);
void SetModulePath(const std::string& path);
// A device the raw checks treat as holding the running system's root file system, in addition to
// the real one.
void SetSystemDevice(const std::string& path);
void SetClock(std::function<std::chrono::nanoseconds()> clock);
uint64_t CallCount(Op op);  // calls of op since Reset()

}  // namespace korvane::seam
