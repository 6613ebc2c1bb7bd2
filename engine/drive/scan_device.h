// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about the block device a raw check writes to: whether it holds the running system, and
// which errors are the kernel's refusals rather than the drive failing.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>
#include <vector>

namespace korvane {

// The sysfs folder of block device `dev` (its /sys/dev/block link resolved); empty when none.
std::string SysfsPathOf(dev_t dev, const std::string& sysfsRoot = "/sys");
// A sysfs "dev" file's major:minor.
bool ReadDevFile(const std::string& path, dev_t* dev);

// True when writing to block device `outer` can write over block device `inner`: the same
// device, the disk `inner` is a partition of, or a device that a stacked device (LVM, dm-crypt,
// md) under `inner` is built on. Read from sysfs (`sysfsRoot`, /sys normally).
bool DeviceContains(dev_t outer, dev_t inner, const std::string& sysfsRoot = "/sys");

// The block devices behind the running system's root file system "/" (as far as they can be
// told; a file system on no block device gives none), plus the seam's stand-in if one is set.
std::vector<dev_t> SystemRootDevices();

// True when the scan must not write to `devicePath` because it holds the root file system.
bool HoldsSystemRoot(const std::string& devicePath);

// Refusals by the kernel or our rights, as opposed to the drive failing.
inline bool IsWriteRefusal(int err) {
  return err == EBUSY || err == EPERM || err == EACCES || err == EROFS;
}

}  // namespace korvane
