// SPDX-License-Identifier: GPL-3.0-or-later
// What the volume and file services ask of their test seam. Not for use outside those two files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/drive/services_seam.h"

namespace korvane::seam::internal {

// Set while at least one fault is armed; the transfer path reads nothing else of the seam.
extern std::atomic<bool> g_faultsArmed;
// Set while a test clock replaces the monotonic clock.
extern std::atomic<bool> g_clockSet;

// What the seam decides for one call: fail with `error` (when non-zero), else move `shortBy`
// bytes fewer than asked.
struct Decision {
  int error = 0;
  uint32_t shortBy = 0;
};

// Counts one call of `op` (always, armed or not).
void CountCall(Op op);
// Only worth calling while g_faultsArmed is set. Opens are matched on the path given to the
// open, transfers on the path their handle was opened with.
Decision CheckOpen(const std::string& path);
Decision CheckTransfer(Op op, int fd);

// Which path each open descriptor was opened with, so transfer faults can match on it.
void NoteOpened(int fd, const std::string& path);
void NoteClosed(int fd);

std::optional<std::string> ConfigDirectoryOverride();
std::optional<std::string> RawVolumePathOverride();
std::optional<std::string> ModulePathOverride();
std::optional<std::string> SystemDeviceOverride();
std::chrono::nanoseconds TestClock();

}  // namespace korvane::seam::internal
