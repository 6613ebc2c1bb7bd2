// SPDX-License-Identifier: GPL-3.0-or-later
// The drives the desktop offers, as UDisks2 on the system bus knows them: what the desktop's own
// tools show as plugged-in drives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/drive/drive_list.h"

namespace korvane::ui {

// What Korvane reads of one UDisks2 block object, and of the drive object it names.
struct UdisksBlock {
  std::string objectPath;
  std::string device;                    // Block.PreferredDevice, else Block.Device
  std::vector<std::string> mountPoints;  // Filesystem.MountPoints; empty: not mounted
  bool hintSystem = true;
  bool hintIgnore = false;
  uint64_t size = 0;
  std::string idLabel, idType, idVersion;
  std::string drivePath;    // Block.Drive ("/" for none)
  std::string loopBacking;  // Loop.BackingFile, for a loop device
};
struct UdisksDrive {
  std::string objectPath;
  std::string vendor, model;
};

// The offered drives among `blocks`: mounted file systems that UDisks2 does not count as the
// system's (HintSystem, which it clears for removable media and for images a user attached)
// nor hides; never one for which `onSystemDisk` says so. Ordered by mount point.
std::vector<OfferedDrive> OfferedFromUdisks(
    const std::vector<UdisksBlock>& blocks, const std::vector<UdisksDrive>& drives,
    const std::function<bool(const std::string& device)>& onSystemDisk);

// Asks UDisks2 on the system bus; nullopt when there is no system bus or UDisks2 does not answer.
std::optional<std::vector<OfferedDrive>> UdisksOfferedDrives();

// The drives to offer: UDisks2's where it answers, else those mountinfo and sysfs show.
std::vector<OfferedDrive> OfferedDrivesNow();

// Unmounts the file system of block device `device` mounted at `mountPoint` through UDisks2,
// as the desktop does; false where UDisks2 does not answer, does not know it mounted there, or
// refuses. Any thread.
bool UdisksUnmount(const std::string& device, const std::string& mountPoint);
// Mounts it again through UDisks2: where it mounted it; nullopt as above.
std::optional<std::string> UdisksMount(const std::string& device);

}  // namespace korvane::ui
