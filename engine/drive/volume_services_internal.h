// SPDX-License-Identifier: GPL-3.0-or-later
// Pure pieces of the volume services, open to their tests, and what their files share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/drive/volume_services.h"

namespace korvane::internal {

// One line of /proc/self/mountinfo, its escapes undone.
struct MountInfoLine {
  uint64_t id = 0;
  unsigned major = 0, minor = 0;
  std::string root;  // the folder of the file system mounted there ("/" unless a bind mount)
  MountEntry entry;
};
bool ParseMountInfoLine(std::string_view line, MountInfoLine* out);

// Whether the display name of `fsType` depends on what the mounted device holds.
bool NameNeedsBootSector(const std::string& fsType);
// What udev's probe recorded for a block device (ID_FS_TYPE, ID_FS_VERSION).
struct ProbedType {
  std::string type, version;
};
ProbedType ParseUdevRecord(std::string_view record);
// The name shown for a mount of `fsType` whose device starts with `bootSector` (empty when it
// could not be read) and which udev probed as `probed`.
std::string FileSystemDisplayName(const std::string& fsType, std::string_view bootSector,
                                  const ProbedType& probed = {});
bool FileSystemCompresses(const std::string& displayName);

// Shared between the services' files.
void SetLastError(int error);  // what GetLastError() reports next on this thread
bool IsFatType(std::string_view type);
bool HasCompressOption(const std::string& options);
// The mount that holds `path`; with `follow` false a final symlink is not followed.
std::optional<MountEntry> FindMountOf(const std::string& path, bool follow);

}  // namespace korvane::internal
