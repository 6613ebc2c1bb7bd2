// SPDX-License-Identifier: GPL-3.0-or-later
// The mounted file systems, read from /proc/self/mountinfo.
#pragma once

#include <optional>
#include <string>

namespace korvane {

// The mounted file system that holds `path`: mountinfo's entry whose mount id matches statx.
struct MountEntry {
  std::string mountPoint;  // unescaped, e.g. /media/anna/MY STICK
  std::string source;      // the mounted device, e.g. /dev/sdb1
  std::string fsType;      // e.g. ext4, btrfs, exfat, fuseblk
  std::string options;     // super options (e.g. compress=zstd:3)
};
std::optional<MountEntry> FindMount(const std::string& path);

// The first mount of block device `devicePath` (by device number), if it is mounted.
std::optional<MountEntry> FindMountOfDevice(const std::string& devicePath);

// Drive text: the mount point of the file system that holds `path`. Drive root: drive text
// followed by "/" ("/" for the root file system). Empty when the mount cannot be found.
std::string DriveTextOf(const std::string& path);
std::string DriveRootOf(const std::string& path);

// The block device behind the drive text (its mount point): mountinfo's source, or what the
// seam says.
std::string RawVolumePath(const std::string& driveText);

}  // namespace korvane
