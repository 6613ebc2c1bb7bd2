// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_opening.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/drive/scan_device.h"

namespace korvane {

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

RawOpening OpenRawTarget(const std::string& target) {
  RawOpening out;
  out.target = target;
  auto refuse = [&](OpenProblem problem, int error = 0) {
    out.problem = problem;
    out.error = error;
    out.drive.reset();
    return std::move(out);
  };
  const ScanTarget where = ResolveScanTarget(target);
  out.driveText = where.driveText;
  out.driveRoot = where.driveRoot;
  std::string device = where.device;
  if (device.empty()) return refuse(OpenProblem::kNoDevice);
  // A mount source such as "tmpfs" is no path at all: only a block device is ever opened.
  // Symlinked names (/dev/mapper/...) are resolved, since opens do not follow links.
  if (char resolved[PATH_MAX]; ::realpath(device.c_str(), resolved) != nullptr) device = resolved;
  out.device = device;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return refuse(OpenProblem::kCannotOpen, errno);
  if (!S_ISBLK(st.st_mode)) return refuse(OpenProblem::kCannotOpen, ENOTBLK);
  if (HoldsSystemRoot(device)) return refuse(OpenProblem::kSystemDrive);

  uint32_t freeClusters = 0;
  if (!GetDiskFreeSpace(out.driveRoot, &out.sectorsPerCluster, &out.bytesPerSector, &freeClusters,
                        &out.totalClusters)) {
    out.sectorsPerCluster = out.bytesPerSector = out.totalClusters = 0;
  }
  int error = 0;
  out.drive = PosixBlockDevice::Open(device, &error);
  if (!out.drive) return refuse(OpenProblem::kCannotOpen, error);
  return out;
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace korvane
