// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_opening.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/drive/scan_device.h"

namespace korvane {

// Resolves a target to a block device with its mount, works out which devices share a disk with
// the running system, sizes a volume and blocks stop signals. RawSession resolves first and then
// asks OnSystemDisk, so a refused drive is never opened. Disks are compared by device number
// through sysfs, not by path.
ScanTarget ResolveScanTarget(const std::string& target) {
  ScanTarget t;
  struct stat st {};
  if (!target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    // The device itself: it is frozen and measured through its mount, if it has one.
    t.device = target;
    if (const auto mount = FindMountOfDevice(target)) {
      t.driveText = mount->mountPoint;
      t.driveRoot = DriveRootOf(mount->mountPoint);
    }
    return t;
  }
  t.driveText = DriveTextOf(target);
  t.driveRoot = DriveRootOf(target);
  if (!t.driveText.empty()) t.device = RawVolumePath(t.driveText);
  return t;
}

uint64_t RawVolumeBytes(const BlockDevice& drive, const std::string& driveRoot) {
  if (drive.Size() > 0) return drive.Size();
  struct statvfs vfs {};
  if (!driveRoot.empty() && ::statvfs(driveRoot.c_str(), &vfs) == 0)
    return uint64_t{vfs.f_blocks} * vfs.f_frsize;
  return 0;
}

dev_t WholeDiskOf(dev_t dev) {
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  if (::access((base + "/partition").c_str(), F_OK) != 0) return dev;
  // The sysfs link leads into the partition's directory, and its parent is the whole disk's. For
  // 8:17 this reads "8:16". If it cannot be parsed, the number passed in is returned.
  std::ifstream in(base + "/../dev");
  unsigned ma = 0, mi = 0;
  char colon = 0;
  if (in >> ma >> colon >> mi && colon == ':') return makedev(ma, mi);
  return dev;
}

bool OnSystemDisk(const std::string& device) {
  if (HoldsSystemRoot(device)) return true;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const dev_t disk = WholeDiskOf(st.st_rdev);
  for (dev_t root : SystemRootDevices())
    if (DeviceContains(disk, root) || WholeDiskOf(root) == disk) return true;
  return false;
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  // Puts back the saved mask instead of unblocking the set, so signals blocked before the
  // constructor stay blocked.
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace korvane
