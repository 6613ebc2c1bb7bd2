// SPDX-License-Identifier: GPL-3.0-or-later
// One stretch of raw work with the file system held still: frozen where the kernel allows, the
// guardian told first (should the helper die inside, it thaws), the time it stayed frozen
// measured. No window call may happen inside one: the program itself may live on the frozen file
// system.
#pragma once

#include <chrono>
#include <string>

#include "engine/drive/volume_freeze.h"

namespace korvane {

class GuardedSpan {
 public:
  GuardedSpan(VolumeFreeze& freeze, const std::string& mountPoint,
              double* longestFrozenSeconds = nullptr);
  ~GuardedSpan();
  GuardedSpan(const GuardedSpan&) = delete;
  GuardedSpan& operator=(const GuardedSpan&) = delete;

 private:
  VolumeFreeze& freeze_;
  double* longest_;
  std::chrono::steady_clock::time_point started_;
  bool noted_ = false;
};

}  // namespace korvane
