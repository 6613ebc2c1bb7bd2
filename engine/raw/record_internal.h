// SPDX-License-Identifier: GPL-3.0-or-later
// What the recovery record's files share: the on-disk format and the store's directories. Not
// for use outside engine/raw/record_*.cpp.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/raw/recovery_record.h"

namespace korvane::record::internal {

// ---- format (record_format.cpp)

inline constexpr uint64_t kSlotBytes = 4096;
inline constexpr uint64_t kAreasStart = 2 * kSlotBytes;
inline constexpr std::size_t kEntryBytes = 8 + 4 + 4 + 8 + 32;
inline constexpr const char* kSuffix = ".rec";

inline uint64_t AreaStart(uint32_t area, uint64_t areaBytes) {
  return kAreasStart + area * areaBytes;
}

struct Header {
  uint64_t sequence = 0;
  bool pending = false;
  uint32_t area = 0;
  uint64_t areaBytes = 0;
  uint32_t regionCount = 0;
  uint64_t dataBytes = 0;  // saved data in the area; the table follows it
  Digest tableHash{};
  DeviceIdentity identity;
};

// One header slot's bytes: its fields, then the SHA-256 of everything before it.
std::string EncodeHeader(const Header& h);
// kNone when the slot holds a valid header; the reason otherwise.
RecordProblem DecodeHeader(const uint8_t* slot, Header* h);
// A batch's region table.
std::string EncodeTable(const std::vector<Region>& regions);

// ---- store (record_store.cpp)

// Opens records/ (0700) and pending/ (0755) under the root; false and errno on failure.
bool OpenDirectories(int* recordsFd, int* markersFd);
// The same, closed again when it goes.
struct OpenedDirectories {
  OpenedDirectories() { ok = OpenDirectories(&records, &markers); }
  ~OpenedDirectories() {
    if (!ok) return;
    ::close(records);
    ::close(markers);
  }
  OpenedDirectories(const OpenedDirectories&) = delete;
  OpenedDirectories& operator=(const OpenedDirectories&) = delete;
  int records = -1, markers = -1;
  bool ok = false;
};
// A record is an instruction to write to a disk (or to mount one): only a regular file of the user
// running this (root, for the helper) that nobody else may change is followed.
bool OwnedRegularFile(int fd);
// A descriptor closed when it goes.
struct OwnedFd {
  explicit OwnedFd(int descriptor) : fd(descriptor) {}
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  int fd;
};
// A record file opened for reading, checked as OwnedRegularFile; fd -1 and *why (may be null)
// where it is a link, cannot be opened or is not ours.
OwnedFd OpenOwnedRecord(const std::string& path, RecordError* why);
// The files in RecordDirectory() whose names end in `suffix`, oldest first.
std::vector<std::string> FilesEndingIn(const char* suffix);
// Whether the directory `dirFd` (at `dirPath`) lies on the drive, on a device containing it or
// on one it contains: a record there could go down with the drive.
bool DirectoryOnDrive(const DeviceIdentity& drive, int dirFd, const std::string& dirPath);
// The same asked of the nearest existing folder of `dir`, before anything is made.
bool NearestFolderOnDrive(const DeviceIdentity& drive, const std::string& dir);
// A record's name: drive, time and process; unique even for records made in one instant.
std::string NewRecordId(const DeviceIdentity& drive);
// The whole of `data` written at `at`; false and errno otherwise.
bool Written(int fd, const void* data, std::size_t n, uint64_t at);

}  // namespace korvane::record::internal
