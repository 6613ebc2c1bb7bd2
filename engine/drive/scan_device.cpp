// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/scan_device.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services.h"

namespace korvane {

namespace {

// Decides whether writing to one block device can reach another, by following sysfs from the inner
// device down to what it is built on. Equal numbers match at once; otherwise the inner device's
// resolved folder must lie inside the outer's, or one of its slaves must pass the same test. With
// root on 253:0 built on 8:2, the outer disk 8:0 matches on the second round, as 8:2's folder lies
// inside 8:0's. HoldsSystemRoot runs this test against each device SystemRootDevices collects.
bool Contains(dev_t outer, dev_t inner, const std::string& sysfsRoot, int depth) {
  if (outer == inner) return true;
  // Bounds the recursion, so a looping or very deep chain of slaves ends as no match.
  if (depth > 16) return false;
  const std::string outerPath = SysfsPathOf(outer, sysfsRoot);
  const std::string innerPath = SysfsPathOf(inner, sysfsRoot);
  if (outerPath.empty() || innerPath.empty()) return false;
  // A partition's sysfs directory lies inside its disk's.
  if (innerPath.size() > outerPath.size() &&
      innerPath.compare(0, outerPath.size(), outerPath) == 0 && innerPath[outerPath.size()] == '/')
    return true;
  // A stacked device lists the devices it is built on under slaves/.
  DIR* dir = ::opendir((innerPath + "/slaves").c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    // Skips "." and "..", which readdir lists as well.
    if (e->d_name[0] == '.') continue;
    dev_t slave = 0;
    // An unreadable dev file only drops that slave; the others are still tried.
    if (ReadDevFile(innerPath + "/slaves/" + e->d_name + "/dev", &slave) &&
        Contains(outer, slave, sysfsRoot, depth + 1)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Adds the device number the node stands for (st_rdev), not that of the file system the node lies
// on. Sources that are no block device, such as "tmpfs", add nothing.
void AddBlockDevice(const std::string& path, std::vector<dev_t>* out) {
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    out->push_back(st.st_rdev);
}

}  // namespace

std::string SysfsPathOf(dev_t dev, const std::string& sysfsRoot) {
  const std::string link =
      sysfsRoot + "/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool ReadDevFile(const std::string& path, dev_t* dev) {
  std::ifstream in(path);
  unsigned ma = 0, mi = 0;
  char colon = 0;
  if (!(in >> ma >> colon >> mi) || colon != ':') return false;
  *dev = makedev(ma, mi);
  return true;
}

bool DeviceContains(dev_t outer, dev_t inner, const std::string& sysfsRoot) {
  return Contains(outer, inner, sysfsRoot, 0);
}

std::vector<dev_t> SystemRootDevices() {
  std::vector<dev_t> devices;
  // st_dev names the device for most file systems; btrfs shows an anonymous one, so the mount's
  // source device is taken as well.
  struct stat st {};
  if (::stat("/", &st) == 0 && major(st.st_dev) != 0) devices.push_back(st.st_dev);
  if (auto root = FindMount("/")) AddBlockDevice(root->source, &devices);
  if (const auto stand = seam::internal::SystemDeviceOverride()) AddBlockDevice(*stand, &devices);
  // May list the same device twice, once from st_dev and once from the mount source; callers only
  // look for a match.
  return devices;
}

bool HoldsSystemRoot(const std::string& devicePath) {
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const auto roots = SystemRootDevices();
  return std::any_of(roots.begin(), roots.end(),
                     [&](dev_t root) { return DeviceContains(st.st_rdev, root); });
}

}  // namespace korvane
