// SPDX-License-Identifier: GPL-3.0-or-later
// The mounted file systems, read from /proc/self/mountinfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The mounted file system that holds `path`: mountinfo's entry whose mount id matches statx.
struct MountEntry {
  std::string mountPoint;  // unescaped, e.g. /media/anna/MY STICK
  std::string source;      // the mounted device, e.g. /dev/sdb1
  std::string fsType;      // e.g. ext4, btrfs, exfat, fuseblk
  std::string options;     // super options (e.g. compress=zstd:3)
};
std::optional<MountEntry> FindMount(const std::string& path);

// One line of /proc/self/mountinfo, whole: what unmounting a file system and mounting it back
// as it was needs.
struct MountLine {
  uint64_t id = 0, parent = 0;
  unsigned major = 0, minor = 0;  // the file system's device number, as its files' st_dev
  std::string root;               // the folder of the file system mounted there ("/" mostly)
  std::string mountPoint;
  std::string mountOptions;  // of this mount: rw,nosuid,nodev,relatime
  std::string fsType, source, superOptions;
};
bool ParseMountLine(std::string_view text, MountLine* out);
// Every mount this process sees, in the kernel's order (a mount after the one it is mounted on).
std::vector<MountLine> ReadMountTable(const std::string& path = "/proc/self/mountinfo");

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
