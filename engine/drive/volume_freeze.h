// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps other writers off a mounted file system for a short while (FIFREEZE/FITHAW), so nothing
// changes a region between the moment its data is saved and the moment it is written back.
#pragma once

#include <string>

namespace korvane {

class VolumeFreeze {
 public:
  // Opens the mount point (read-only directory descriptor). Freezing stays off when that fails
  // or when `enabled` is false.
  VolumeFreeze(const std::string& mountPoint, bool enabled);
  ~VolumeFreeze();  // thaws if still frozen
  VolumeFreeze(const VolumeFreeze&) = delete;
  VolumeFreeze& operator=(const VolumeFreeze&) = delete;

  // Freezes if the kernel and our rights allow. A file system that cannot be frozen (FUSE,
  // no CAP_SYS_ADMIN) is not asked again. One frozen by someone else is left to them: we neither
  // own nor thaw it, and it keeps writers out all the same.
  void Freeze();
  // Thaws what Freeze() froze; a no-op otherwise. Safe to call any number of times.
  void Thaw();

  bool frozenByUs() const { return frozen_; }
  bool available() const { return fd_ >= 0; }
  int lastError() const { return lastError_; }

 private:
  int fd_ = -1;
  bool frozen_ = false;
  int lastError_ = 0;
};

// RAII: one step's span of freezing.
class FrozenSpan {
 public:
  explicit FrozenSpan(VolumeFreeze& freeze) : freeze_(freeze) { freeze_.Freeze(); }
  ~FrozenSpan() { freeze_.Thaw(); }
  FrozenSpan(const FrozenSpan&) = delete;
  FrozenSpan& operator=(const FrozenSpan&) = delete;

 private:
  VolumeFreeze& freeze_;
};

}  // namespace korvane
