#include "engine/drive/device_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korvane {

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string UdevValue(uint32_t maj, uint32_t min, const std::string& key) {
  std::ifstream in("/run/udev/data/b" + std::to_string(maj) + ":" + std::to_string(min));
  const std::string prefix = "E:" + key + "=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

std::string FormatBytes(uint64_t bytes) {
  char text[32];
  if (bytes >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1ull << 30));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1ull << 20));
  return text;
}

}  // namespace

bool SameDrive(const DeviceIdentity& now, const DeviceIdentity& then) {
  return now.major == then.major && now.minor == then.minor && now.sizeBytes == then.sizeBytes &&
         now.logicalBlockSize == then.logicalBlockSize && now.serial == then.serial &&
         now.model == then.model && now.vendor == then.vendor &&
         (now.fsUuid.empty() || then.fsUuid.empty() || now.fsUuid == then.fsUuid);
}

std::string DevicePathOf(uint32_t maj, uint32_t min) {
  const std::string link = "/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  char resolved[PATH_MAX];
  std::string path;
  if (::realpath(link.c_str(), resolved) != nullptr) {
    path = resolved;
  } else {
    // No /dev/block (a minimal /dev): the kernel's name for it.
    const std::string name = ReadSmallFile("/sys/dev/block/" + std::to_string(maj) + ":" +
                                           std::to_string(min) + "/uevent");
    const auto at = name.find("DEVNAME=");
    if (at == std::string::npos) return {};
    path = "/dev/" + name.substr(at + 8, name.find('\n', at) - at - 8);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != makedev(maj, min))
    return {};
  return path;
}

std::optional<DeviceIdentity> IdentifyDevice(const std::string& devicePath, int* error) {
  auto fail = [error](int err) -> std::optional<DeviceIdentity> {
    if (error != nullptr) *error = err;
    return std::nullopt;
  };
  const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st {};
  DeviceIdentity id;
  uint64_t bytes = 0;
  int sector = 0;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
                  ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 && ::ioctl(fd, BLKSSZGET, &sector) == 0;
  const int err = ok ? 0 : (errno != 0 ? errno : ENOTBLK);
  ::close(fd);
  if (!ok) return fail(S_ISBLK(st.st_mode) ? err : ENOTBLK);
  id.major = major(st.st_rdev);
  id.minor = minor(st.st_rdev);
  id.sizeBytes = bytes;
  id.logicalBlockSize = static_cast<uint32_t>(sector);
  const std::string sys =
      "/sys/dev/block/" + std::to_string(id.major) + ":" + std::to_string(id.minor);
  // A partition's disk holds the model and vendor.
  for (const std::string& dev : {sys + "/device", sys + "/../device"}) {
    if (::access(dev.c_str(), F_OK) != 0) continue;
    id.model = ReadSmallFile(dev + "/model");
    id.vendor = ReadSmallFile(dev + "/vendor");
    id.serial = ReadSmallFile(dev + "/serial");
    break;
  }
  if (id.serial.empty()) id.serial = UdevValue(id.major, id.minor, "ID_SERIAL_SHORT");
  // A loop device is who its backing file is.
  if (id.serial.empty()) {
    const std::string backing = ReadSmallFile(sys + "/loop/backing_file");
    if (!backing.empty()) id.serial = "loop:" + backing;
  }
  id.fsUuid = UdevValue(id.major, id.minor, "ID_FS_UUID");
  if (id.fsUuid.empty()) {
    // /dev/disk/by-uuid names the device when udev keeps no data file.
    if (DIR* d = ::opendir("/dev/disk/by-uuid")) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat target {};
        const std::string link = std::string("/dev/disk/by-uuid/") + e->d_name;
        if (::stat(link.c_str(), &target) == 0 && S_ISBLK(target.st_mode) &&
            target.st_rdev == st.st_rdev) {
          id.fsUuid = e->d_name;
          break;
        }
      }
      ::closedir(d);
    }
  }
  if (error != nullptr) *error = 0;
  return id;
}

std::string DescribeDrive(const DeviceIdentity& identity) {
  std::string path = DevicePathOf(identity.major, identity.minor);
  if (path.empty()) path = std::to_string(identity.major) + ":" + std::to_string(identity.minor);
  std::string words = identity.vendor;
  if (!identity.model.empty()) words += (words.empty() ? "" : " ") + identity.model;
  if (!words.empty()) words += "，";
  return path + "（" + words + FormatBytes(identity.sizeBytes) + "）";
}

}  // namespace korvane
