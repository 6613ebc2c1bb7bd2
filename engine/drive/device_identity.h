// Who a block device is: its numbers, size, block size, names and file system, as a recovery
// record binds itself to a drive and as lines name it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// Who a drive is: what a recovery record binds itself to.
struct DeviceIdentity {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint64_t sizeBytes = 0;
  uint32_t logicalBlockSize = 0;
  std::string serial, model, vendor;  // from sysfs where present
  std::string fsUuid;                 // from udev's data where there is a file system
  bool operator==(const DeviceIdentity&) const = default;
};

// Whether the drive seen now is the one a record was made for: the same numbers, size, block size
// and names. The file-system UUID counts only where both sides have one: a pattern written over a
// superblock hides it until the repair has put the superblock back, which is exactly when a
// repair is needed; a drive formatted since shows as changed regions, which the repair refuses.
bool SameDrive(const DeviceIdentity& now, const DeviceIdentity& then);

// The identity of the block device at `devicePath` (or of major:minor); nullopt and *error when
// it is no block device or cannot be asked.
std::optional<DeviceIdentity> IdentifyDevice(const std::string& devicePath, int* error = nullptr);
// The device node for major:minor (/dev/block/M:m resolved); empty when there is none.
std::string DevicePathOf(uint32_t major, uint32_t minor);
// Words for a drive in the result list: "/dev/sdb（Vendor Model，7.5 GB）".
std::string DescribeDrive(const DeviceIdentity& identity);

}  // namespace korvane
