// Pure pieces of the volume services, open to their tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/volume_services.h"

namespace korvane::internal {

// One line of /proc/self/mountinfo, its escapes undone.
struct MountInfoLine {
  uint64_t id = 0;
  unsigned major = 0, minor = 0;
  MountEntry entry;
};
bool ParseMountInfoLine(std::string_view line, MountInfoLine* out);

// Whether the display name of `fsType` depends on the boot sector of the mounted device.
bool NameNeedsBootSector(const std::string& fsType);
// The name shown for a mount of `fsType` whose device starts with `bootSector` (empty when it
// could not be read).
std::string FileSystemDisplayName(const std::string& fsType, std::string_view bootSector);
bool FileSystemCompresses(const std::string& displayName);

}  // namespace korvane::internal
