// SPDX-License-Identifier: GPL-3.0-or-later
// What a mounted volume is: its space, its sector geometry and its file system's name.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// statvfs: f_bavail * f_frsize, f_blocks * f_frsize.
bool GetDiskFreeSpaceEx(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes);

// Geometry: bytes per sector = the device's logical block size (512 when it cannot be asked),
// sectors per cluster = f_frsize / bytes per sector, clusters in f_frsize units.
bool GetDiskFreeSpace(const std::string& root, uint32_t* sectorsPerCluster,
                      uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                      uint32_t* totalNumberOfClusters);

// File-system flags word (FILE_FILE_COMPRESSION where the file system compresses) and the
// file system's display name (FAT32, exFAT, NTFS, ext4, Btrfs, XFS, ...).
bool GetVolumeInformation(const std::string& root, uint32_t* fileSystemFlags,
                          std::string* fileSystemName);

// The file system's label: the one udev read (`knownLabel`) where there is one, else the file
// system's own answer for its mount at `root`, else the name under /dev/disk/by-label that leads
// to `blockDevice`. Empty where the volume has none.
std::string VolumeLabel(const std::string& knownLabel, const std::string& root,
                        const std::string& blockDevice);

}  // namespace korvane
