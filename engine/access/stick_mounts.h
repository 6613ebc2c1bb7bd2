// SPDX-License-Identifier: GPL-3.0-or-later
// A stick's mounts as they are, how each goes away and comes back exactly as it was (the same
// place, type, options and owner; a FUSE file system through its own driver), and the guard that
// keeps writers out of an empty mount point while the stick is away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/drive/mount_info.h"

namespace korvane::access {

// What stands in a mount point while its file system is away.
enum class Guard : uint8_t {
  kNone,
  kImmutable,    // the bare folder made immutable: nothing can be created in it, even by root
  kPlaceholder,  // an empty read-only file system mounted over it (where the flag is not kept)
};

// One mount of the stick as it was, and how it comes back.
struct StickMount {
  enum class Way : uint8_t {
    kKernel,  // mount(2) with the same source, type, flags and options
    kBind,    // the same folder of a mount before it, shown here again
    kFuse,    // its FUSE driver started again with the options it was started with
  };
  std::string mountPoint;
  std::string root;    // the file system's folder shown there
  std::string fsType;  // as the kernel names it: ext4, fuseblk
  std::string source;  // the device as it was named at the mount
  dev_t sourceDevice = 0;
  dev_t fileSystem = 0;     // mountinfo's major:minor
  unsigned long flags = 0;  // MS_RDONLY, MS_NOSUID, ... of the mount and of its file system
  std::string data;         // the file system's own options
  Way way = Way::kKernel;
  std::string bindFrom;                  // kBind: the folder shown (on a mount before it)
  std::vector<std::string> fuseCommand;  // kFuse: the driver's program, then its arguments
  Guard guard = Guard::kNone;
  uint32_t folderFlags = 0;  // the bare mount point's inode flags before the guard
  bool viaDesktop = false;   // unmounted through the desktop's disk service (not in the note)
};

// Why the stick's file systems cannot all be unmounted and mounted back by Korvane. Nothing has
// been changed when a plan has a problem.
enum class PlanProblem {
  kNone,
  kNested,         // another file system is mounted inside the stick's (at `path`)
  kUnknownDriver,  // a FUSE mount whose driver cannot be found or trusted (at `path`)
  kUserDriver,     // a FUSE mount a user's own driver made (at `path`): theirs to unmount
  kPartOnly,       // only a folder of the file system is mounted (at `path`): no way back
  kStacked,        // the device is part of another device (RAID, LVM, encryption): `path` names it
};

struct MountPlan {
  std::vector<StickMount> mounts;  // each after the mount it lies on
  std::set<dev_t> fileSystems;     // their device numbers (mountinfo's major:minor)
  std::set<uint64_t> mountIds;     // mountinfo's ids of them
  std::set<pid_t> fuseDrivers;     // the processes serving FUSE mounts among them
  PlanProblem problem = PlanProblem::kNone;
  std::string path;
};

// The block device `device` and its partitions.
std::set<dev_t> DevicesOfStick(dev_t device, const std::string& sysfsRoot = "/sys");

// How the mounts of `devices` in `table` go away and come back.
MountPlan PlanMounts(const std::set<dev_t>& devices, const std::vector<MountLine>& table,
                     const std::string& procRoot = "/proc", const std::string& sysfsRoot = "/sys");

// mountinfo's words as mount(2) takes them: the flags of the mount's and the file system's
// options, and what is left of the file system's options for it.
unsigned long MountFlagsOf(const std::string& mountOptions, const std::string& superOptions);
std::string MountDataOf(const std::string& superOptions);
// The arguments a FUSE driver was started with (its argv), as it is started again: the program,
// each -o option, then the device and the mount point.
std::vector<std::string> FuseCommandOf(const std::string& program,
                                       const std::vector<std::string>& argv,
                                       const std::string& device, const std::string& mountPoint);

// Unmounts `mount` (never lazily). 0 or the errno.
int Unmount(const StickMount& mount);
// Makes its bare folder immutable (fills mount.guard and folderFlags). The folder is reached
// under the stick's mount, so this is done before the unmount: no moment passes in which a
// writer could land in it. False and errno where the folder's file system keeps no such flag.
bool GuardFolder(StickMount* mount, int* error);
// After the unmount, where GuardFolder could not: an empty read-only file system over it.
bool PlaceholderOver(StickMount* mount, int* error);
// Mounts it back where it was and lifts its guard. 0 or the errno (of the mount, or of the
// driver's start: ECHILD for a driver that failed).
int MountBack(const StickMount& mount);
// Lifts the guard alone (the stick is gone; its folder must not stay closed).
void LiftGuard(const StickMount& mount);
// Whether `mountPoint` shows a mount of `fileSystemType` now (a FUSE driver's mount is seen
// only once it answers).
bool IsMountedAt(const std::string& mountPoint);

}  // namespace korvane::access
