// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/udev_database.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <map>

namespace korvane {

namespace {

// Answers device questions through libudev, with sysfs paths as the handles callers pass around.
// Lookups by number or name hand their new device to Keep, which caches it under its path; the
// queries then reach it through Get, which creates and caches a device for a path not seen before.
// Each non-null cached device holds one reference, released in the destructor before the context's
// own. The cache is filled from const methods without a lock, so concurrent calls on one object
// need synchronising by the caller.
class UdevDeviceDatabase : public DeviceDatabase {
 public:
  explicit UdevDeviceDatabase(udev* context) : udev_(context) {}
  ~UdevDeviceDatabase() override {
    for (auto& [path, device] : devices_)
      if (device != nullptr) udev_device_unref(device);
    udev_unref(udev_);
  }
  UdevDeviceDatabase(const UdevDeviceDatabase&) = delete;
  UdevDeviceDatabase& operator=(const UdevDeviceDatabase&) = delete;

  std::string Root() const override { return {}; }

  std::string BlockDevice(uint32_t major, uint32_t minor) const override {
    return Keep(udev_device_new_from_devnum(udev_, 'b', makedev(major, minor)));
  }

  std::string BlockDeviceNamed(const std::string& name) const override {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return Keep(udev_device_new_from_subsystem_sysname(udev_, "block", name.c_str()));
  }

  std::string Parent(const std::string& device) const override {
    udev_device* d = Get(device);
    if (d == nullptr) return {};
    // The parent belongs to the child; only its path is kept.
    udev_device* parent = udev_device_get_parent(d);
    const char* path = parent != nullptr ? udev_device_get_syspath(parent) : nullptr;
    return path != nullptr ? path : "";
  }

  std::optional<std::string> Attribute(const std::string& device,
                                       const std::string& name) const override {
    udev_device* d = Get(device);
    // A name may hold a '/' to reach a file below the device's directory, but ".." is refused so
    // that it cannot climb out.
    if (d == nullptr || name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    const char* value = udev_device_get_sysattr_value(d, name.c_str());
    if (value == nullptr) return std::nullopt;
    std::string text = value;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Only trailing line ends are cut: "Flash \n" comes back as "Flash " with its blank.
    return text;
  }

  std::string Property(const std::string& device, const std::string& key) const override {
    udev_device* d = Get(device);
    const char* value = d != nullptr ? udev_device_get_property_value(d, key.c_str()) : nullptr;
    return value != nullptr ? value : "";
  }

  std::string BlockProperty(uint32_t major, uint32_t minor, const std::string& key) const override {
    // An unknown number gives an empty path, for which Get returns null and Property the empty
    // string.
    return Property(BlockDevice(major, minor), key);
  }

  std::string Subsystem(const std::string& device) const override {
    udev_device* d = Get(device);
    const char* value = d != nullptr ? udev_device_get_subsystem(d) : nullptr;
    return value != nullptr ? value : "";
  }

  std::vector<std::string> Slaves(const std::string& device) const override {
    std::vector<std::string> out;
    if (Get(device) == nullptr) return out;
    const std::string dir = device + "/slaves";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char resolved[PATH_MAX];
      // The entries are links to the underlying devices; the resolved path is the form Get can
      // open and cache.
      if (::realpath((dir + "/" + e->d_name).c_str(), resolved) != nullptr)
        out.emplace_back(resolved);
    }
    ::closedir(d);
    return out;
  }

 private:
  udev_device* Get(const std::string& path) const {
    if (path.empty()) return nullptr;
    auto it = devices_.find(path);
    if (it != devices_.end()) return it->second;
    udev_device* d = udev_device_new_from_syspath(udev_, path.c_str());
    // A failed lookup is stored as null too, so the path is not asked for again; the destructor
    // therefore checks for null.
    devices_.emplace(path, d);
    return d;
  }

  std::string Keep(udev_device* d) const {
    if (d == nullptr) return {};
    const char* path = udev_device_get_syspath(d);
    if (path == nullptr) {
      udev_device_unref(d);
      return {};
    }
    const std::string key = path;
    // Keep takes over the caller's reference. When the path is already cached, emplace stores
    // nothing and this extra reference must be dropped or it would leak.
    if (!devices_.emplace(key, d).second) udev_device_unref(d);
    return key;
  }

  udev* udev_;
  mutable std::map<std::string, udev_device*> devices_;
};

}  // namespace

std::unique_ptr<DeviceDatabase> MakeUdevDeviceDatabase() {
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  return std::make_unique<UdevDeviceDatabase>(context);
}

}  // namespace korvane
