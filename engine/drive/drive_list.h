// SPDX-License-Identifier: GPL-3.0-or-later
// Which drives Korvane may test when it is not started from one: the mounted removable drives,
// never the disk the running system stands on. This is the reading from mountinfo and sysfs;
// the window asks UDisks2 first where it runs (ui/system/udisks_drives.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/drive/device_database.h"
#include "engine/drive/device_identity.h"

namespace korvane {

// A mounted drive as the chooser shows it.
struct OfferedDrive {
  std::string mountPoint;
  std::string device;      // the mounted block device, /dev/sdb1
  std::string label;       // the file system's label, else the mount point's last folder
  std::string fileSystem;  // display name: FAT32, exFAT, ext4, ...
  uint64_t sizeBytes = 0;
  std::string what;  // maker and model, or what it is ("回环设备 loop3（映像 a.img）")
  bool operator==(const OfferedDrive&) const = default;
};

// The mounted drives offered to `uid`, ordered by mount point: a file system mounted at its root
// folder on a block device that is removable (the kernel says so), on USB or in a memory-card
// slot; or on a loop device whose image file belongs to `uid` and `uid` is not root — as the
// desktop offers the images a user attached, and not those the system set up. Never a device on
// the system disk (SystemDisks). Mountinfo is read from database.Root()/proc/self/mountinfo.
std::vector<OfferedDrive> ListOfferedDrives(const DeviceDatabase& database, uid_t uid);

// The whole devices (sysfs paths) that the file systems the running system stands on are on: /,
// /usr, /var, /home, /boot and /boot/efi, through partitions, device-mapper and md to the
// disks; and the disk of the seam's stand-in system device, if set.
std::set<std::string> SystemDisks(const DeviceDatabase& database);
// The whole devices under block device `device` (a partition's disk; a stacked device's disks).
std::set<std::string> PhysicalDisks(const DeviceDatabase& database, const std::string& device);

// The name shown for a file system probed (by udev or UDisks2) as `probedType`/`probedVersion`
// and mounted as `kernelType` (empty when not known): FAT32, exFAT, NTFS, ext4, ...
std::string FileSystemNameOf(const std::string& kernelType, const std::string& probedType,
                             const std::string& probedVersion);

// Where a path lies, for deciding whether to test there.
struct PathPlace {
  enum class Kind {
    kDrive,       // on a block device that is not the system disk
    kSystemDisk,  // on the system disk
    kNoDevice,    // a file system with no block device (tmpfs, a network share, overlay)
    kNotFound,    // the path or its mount cannot be found
  };
  Kind kind = Kind::kNotFound;
  std::string mountPoint;
  std::string device;      // the mount's source
  std::string fileSystem;  // mountinfo's type
  std::string systemDisk;  // kSystemDisk: the disk's device node, /dev/nvme0n1
  int error = 0;           // kNotFound: errno
};
PathPlace PlaceOfPath(const std::string& path, const DeviceDatabase& database);

}  // namespace korvane
