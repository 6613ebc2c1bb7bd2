// SPDX-License-Identifier: GPL-3.0-or-later
// What a raw session (raw_session.h) opens by: which device is behind a target, the system-disk
// rule, and why a drive is refused. The same refusals, whichever check asks.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/drive/block_device.h"

namespace korvane {

// The raw device behind `target` (a file or folder on the drive, or the block device itself) and
// the mount it is frozen and measured through (empty when the device is not mounted).
struct ScanTarget {
  std::string device;
  std::string driveText;
  std::string driveRoot;
};
ScanTarget ResolveScanTarget(const std::string& target);

// Why a drive is not opened for raw work. Nothing is written in any of these cases.
enum class OpenProblem {
  kNone,
  kNoDevice,     // no block device found for the target
  kCannotOpen,   // `error` says why (ENOTBLK for something that is no block device)
  kSystemDrive,  // it holds the running system's root file system
};

// The stricter system-disk rule every raw check keeps: the device of the running system's root
// file system, anything it is built on, and any partition of the same whole disk.
bool OnSystemDisk(const std::string& device);
// The whole disk a partition lies on (the device itself when it is no partition).
dev_t WholeDiskOf(dev_t dev);

// The device's size in bytes, or the file system's size when the device cannot tell.
uint64_t RawVolumeBytes(const BlockDevice& drive, const std::string& driveRoot);

// SIGINT, SIGTERM and SIGHUP: what asks a raw run to stop.
sigset_t StopSignals();

// Stop signals go to another thread while a raw check runs: a handler that ran here, between a
// freeze and its thaw, could end the process with the file system frozen.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace korvane
