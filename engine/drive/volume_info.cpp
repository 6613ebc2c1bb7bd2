// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/volume_info.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/drive/mount_info.h"
#include "engine/drive/volume_services_internal.h"

namespace korvane {

namespace {

// Opens the mount's source only when it really is a block device: sources such as "tmpfs" or
// "none" are not paths.
int OpenSourceDevice(const std::string& source) {
  struct stat st {};
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return -1;
  }
  // Fails with -1 when this user may not read the device, which callers handle just like a source
  // that is no device.
  return open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Falls back to 512 when the device cannot be opened or asked, so the result is never 0 and can be
// divided by.
uint32_t LogicalSectorSize(const std::string& source) {
  const int fd = OpenSourceDevice(source);
  if (fd < 0) return 512;
  int size = 0;
  const bool ok = ioctl(fd, BLKSSZGET, &size) == 0 && size > 0;
  close(fd);
  return ok ? static_cast<uint32_t>(size) : 512;
}

std::string ReadBootSector(const std::string& source) {
  const int fd = OpenSourceDevice(source);
  if (fd < 0) return {};
  char sector[512] = {};
  const ssize_t got = pread(fd, sector, sizeof sector, 0);
  close(fd);
  // A short read keeps just the bytes that arrived; NameFromBootSector checks the length itself.
  return got > 0 ? std::string(sector, static_cast<std::size_t>(got)) : std::string();
}

// udev's record of the block device, readable to every user (the device itself often is not).
std::string ReadUdevRecord(const std::string& source) {
  // stat needs no read permission on the device node, so the numbers are available even where
  // ReadBootSector fails. Device 8:17 leads to /run/udev/data/b8:17.
  struct stat st {};
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return {};
  }
  const std::string path = "/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev));
  std::ifstream in(path);
  std::string record, line;
  // Reads at most 1000 lines. A record that cannot be opened yields an empty string, which parses
  // to an empty ProbedType.
  for (int n = 0; n < 1000 && std::getline(in, line); ++n) record += line + "\n";
  return record;
}

// The FAT family, exFAT or NTFS by their boot sector signatures, else "".
std::string NameFromBootSector(std::string_view s) {
  // 90 is the end of the furthest field compared (82 + 8), so no substr below starts past the end
  // and throws.
  if (s.size() < 90) return {};
  if (s.substr(3, 8) == "EXFAT   ") return "exFAT";
  if (s.substr(3, 8) == "NTFS    ") return "NTFS";
  if (s.substr(82, 8) == "FAT32   ") return "FAT32";
  if (s.substr(54, 8) == "FAT16   ") return "FAT16";
  if (s.substr(54, 8) == "FAT12   ") return "FAT12";
  return {};
}

}  // namespace

bool internal::IsFatType(std::string_view type) {
  return type == "vfat" || type == "msdos";
}

// These types leave the disk format open: vfat covers FAT12, FAT16 and FAT32, and fuseblk names no
// format at all. For other types the kernel's name is enough and the device is not read.
bool internal::NameNeedsBootSector(const std::string& fsType) {
  return internal::IsFatType(fsType) || fsType.starts_with("fuse");
}

// Takes the type and version from lines such as "E:ID_FS_TYPE=vfat". Keys that are absent leave
// their field empty, and if a key is repeated the last one wins.
internal::ProbedType internal::ParseUdevRecord(std::string_view record) {
  ProbedType probed;
  while (!record.empty()) {
    std::size_t end = record.find('\n');
    if (end == std::string_view::npos) end = record.size();
    const std::string_view line = record.substr(0, end);
    // The last line may lack its newline; end + 1 would then exceed the size, which remove_prefix
    // does not allow.
    record.remove_prefix(std::min(end + 1, record.size()));
    // 13 and, below, 16 are the lengths of the prefixes, so what remains is the bare value.
    if (line.starts_with("E:ID_FS_TYPE=")) probed.type = line.substr(13);
    if (line.starts_with("E:ID_FS_VERSION=")) probed.version = line.substr(16);
  }
  return probed;
}

// Works out what the device says first, then lets the mounted type decide how far that counts.
// "vfat" accepts only a FAT name, "fuseblk" takes whatever the device named, and other types
// ignore it. So "fuseblk" on a device probed as ntfs gives "NTFS", while "ext4" gives "ext4"
// regardless.
std::string internal::FileSystemDisplayName(const std::string& fsType, std::string_view bootSector,
                                            const ProbedType& probed) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"exfat", "exFAT"}, {"ntfs", "NTFS"},    {"ntfs3", "NTFS"},  {"ext2", "ext2"},
      {"ext3", "ext3"},   {"ext4", "ext4"},    {"btrfs", "Btrfs"}, {"xfs", "XFS"},
      {"f2fs", "F2FS"},   {"hfsplus", "HFS+"}, {"udf", "UDF"},     {"iso9660", "ISO9660"},
      {"jfs", "JFS"},
  };
  auto known = [&](std::string_view type) -> std::string {
    for (const auto& [kernel, display] : kNames) {
      if (type == kernel) return std::string(display);
    }
    return {};
  };
  // What the device itself says: its boot sector, or else what udev read from it (when the
  // device is not readable to this user).
  std::string named = NameFromBootSector(bootSector);
  if (named.empty() && internal::IsFatType(probed.type)) {
    // udev's type is the same for every FAT size, so the version, such as "FAT16", supplies the
    // name; without a usable one FAT32 is assumed.
    named = probed.version.starts_with("FAT") ? probed.version : "FAT32";
  }
  // A probed type missing from the table leaves `named` empty, so the fallbacks below apply.
  if (named.empty()) named = known(probed.type);

  if (internal::IsFatType(fsType)) {
    // Most sticks are FAT32; the device tells the smaller kinds apart.
    return named.starts_with("FAT") ? named : "FAT32";
  }
  std::string type = fsType;
  if (type.starts_with("fuse")) {
    // A FUSE driver for a disk format: the device says which one.
    if (!named.empty()) return named;
    // With nothing from the device, the part after the dot is the name: "fuse.sshfs" becomes
    // "sshfs", and "fuse.exfat" is still looked up as "exFAT". "fuseblk" has no dot and is
    // returned as it is.
    const std::size_t dot = type.find('.');
    if (dot == std::string::npos) return type;
    type = type.substr(dot + 1);
  }
  const std::string display = known(type);
  // Types outside the table are shown under the kernel's own name.
  return display.empty() ? type : display;
}

// Expects the result of FileSystemDisplayName, not the kernel's type: "ntfs3" and an NTFS volume
// behind fuseblk both arrive here as "NTFS". The comparison is case-sensitive.
bool internal::FileSystemCompresses(const std::string& displayName) {
  return displayName == "Btrfs" || displayName == "NTFS";
}

// Either output may be null. On failure neither is written and the error is left in SetLastError.
bool GetDiskFreeSpaceEx(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) {
    internal::SetLastError(errno);
    return false;
  }
  // statvfs counts blocks in f_frsize units; f_bsize stands in only where the file system reports
  // 0 there.
  const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can fill.
  // Widening before the product keeps it in 64 bits.
  if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = uint64_t{vfs.f_bavail} * unit;
  if (totalNumberOfBytes) *totalNumberOfBytes = uint64_t{vfs.f_blocks} * unit;
  return true;
}

// Splits the statvfs block into sectors of the source device: 4096-byte blocks on 512-byte sectors
// give 8 sectors per cluster. Null outputs are skipped, and a mount that cannot be found still
// succeeds, with 512 assumed.
bool GetDiskFreeSpace(const std::string& root, uint32_t* sectorsPerCluster,
                      uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                      uint32_t* totalNumberOfClusters) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) {
    internal::SetLastError(errno);
    return false;
  }
  const uint64_t cluster = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const auto mount = FindMount(root);
  uint64_t sector = mount ? LogicalSectorSize(mount->source) : 512;
  uint64_t perCluster = sector != 0 ? cluster / sector : 0;
  // A 512-byte cluster on 4096-byte sectors divides to 0, so it is reported as 1 sector of 512
  // bytes.
  if (perCluster == 0 || perCluster * sector != cluster) {
    // A cluster smaller than (or not a multiple of) the sector: report the cluster as one
    // sector so that sectors x bytes is still the cluster size the counts are in.
    sector = cluster;
    perCluster = 1;
  }
  // The outputs have 32 bits. Larger counts stop at UINT32_MAX instead of wrapping to a small
  // number; with 4 KiB clusters that happens from about 16 TiB.
  auto clamp = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
  if (sectorsPerCluster) *sectorsPerCluster = clamp(perCluster);
  if (bytesPerSector) *bytesPerSector = clamp(sector);
  if (numberOfFreeClusters) *numberOfFreeClusters = clamp(vfs.f_bavail);
  if (totalNumberOfClusters) *totalNumberOfClusters = clamp(vfs.f_blocks);
  return true;
}

// Fails only when the mount is not found, leaving both outputs untouched. An unreadable device or
// a missing udev record merely makes the name less exact.
bool GetVolumeInformation(const std::string& root, uint32_t* fileSystemFlags,
                          std::string* fileSystemName) {
  const auto mount = FindMount(root);
  if (!mount) return false;
  std::string bootSector;
  internal::ProbedType probed;
  if (internal::NameNeedsBootSector(mount->fsType)) {
    bootSector = ReadBootSector(mount->source);
    probed = internal::ParseUdevRecord(ReadUdevRecord(mount->source));
  }
  const std::string name = internal::FileSystemDisplayName(mount->fsType, bootSector, probed);
  if (fileSystemFlags) {
    *fileSystemFlags = internal::FileSystemCompresses(name) ? FILE_FILE_COMPRESSION : 0;
  }
  if (fileSystemName) *fileSystemName = name;
  return true;
}

namespace {

// udev writes a blank or a slash in a by-label name as \x20, \x2f.
std::string DecodeLabelName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // An escape takes four characters, so three more must follow the backslash.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const std::string hex = name.substr(i + 2, 2);
      // Both characters must be hex digits, otherwise stoi could throw or read only one; anything
      // else is copied literally. "MY\x20STICK" becomes "MY STICK".
      if (std::strspn(hex.c_str(), "0123456789abcdefABCDEF") == 2) {
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        // Together with the loop's own ++i this passes the whole escape.
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

}  // namespace

// Tries the label already known, then the mounted file system, then udev's by-label links. Empty
// means no label was found.
std::string VolumeLabel(const std::string& knownLabel, const std::string& root,
                        const std::string& blockDevice) {
  if (!knownLabel.empty()) return knownLabel;
  if (!root.empty()) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      // The extra zeroed byte and the bounded strnlen keep the text within the array even if the
      // label fills all FSLABEL_MAX bytes.
      char label[FSLABEL_MAX + 1] = {};
      const bool ok = ::ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
      ::close(fd);
      // A successful answer is final even when empty: the file system has no label, so the links
      // are not searched.
      if (ok) return std::string(label, ::strnlen(label, FSLABEL_MAX));
    }
  }
  if (blockDevice.empty()) return {};
  std::error_code ec;
  // Both sides are resolved to real nodes, since the given device may itself be a link, such as
  // one under /dev/mapper.
  const auto device = std::filesystem::canonical(blockDevice, ec);
  if (ec) return {};
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
    // Each entry has its own error code, so a dangling link is passed over and the search goes on.
    std::error_code each;
    if (std::filesystem::canonical(entry.path(), each) == device && !each)
      return DecodeLabelName(entry.path().filename().string());
  }
  return {};
}

}  // namespace korvane
