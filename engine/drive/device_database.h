// SPDX-License-Identifier: GPL-3.0-or-later
// Where the facts about a device come from: the kernel's device tree in sysfs and udev's
// database beside it. Read through libudev in the window, straight from the files in the static
// helper (there is no static libudev), and from recorded copies under a scratch root in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Devices are named by their sysfs path (/sys/devices/...), as libudev names them.
class DeviceDatabase {
 public:
  virtual ~DeviceDatabase() = default;
  // Prefix of every file path this database reads ("" for this machine; a scratch root in
  // tests): mountinfo, backing files and /dev are looked up below it too.
  virtual std::string Root() const = 0;
  // The block device major:minor, or the block device the kernel names `name` (sdb1); empty
  // when sysfs has no such device.
  virtual std::string BlockDevice(uint32_t major, uint32_t minor) const = 0;
  virtual std::string BlockDeviceNamed(const std::string& name) const = 0;
  // The nearest device above `device`; empty at the top of the tree.
  virtual std::string Parent(const std::string& device) const = 0;
  // A sysfs attribute as the kernel gives it (the final newline taken off); nullopt when there is
  // no such attribute. `name` may name a file below the device ("loop/backing_file").
  virtual std::optional<std::string> Attribute(const std::string& device,
                                               const std::string& name) const = 0;
  // A property: udev's database entry of the device, else its uevent. Empty when neither has it.
  virtual std::string Property(const std::string& device, const std::string& key) const = 0;
  // udev's database entry of block device major:minor, which needs no sysfs.
  virtual std::string BlockProperty(uint32_t major, uint32_t minor,
                                    const std::string& key) const = 0;
  virtual std::string Subsystem(const std::string& device) const = 0;
  // The devices a stacked device (dm, md) is built on.
  virtual std::vector<std::string> Slaves(const std::string& device) const = 0;
};

// sysfs and udev's data files below `root` ("" or "/" for this machine).
std::unique_ptr<DeviceDatabase> MakeFileDeviceDatabase(const std::string& root = "");

// The database of this machine: through libudev where the program was built with it (see
// UseDeviceDatabase), else the files. A fresh one on each call: libudev's objects belong to one
// thread.
std::unique_ptr<DeviceDatabase> MakeSystemDeviceDatabase();
// Makes `factory` the source of MakeSystemDeviceDatabase (nullptr: the files). Call before any
// thread starts; a factory that returns nullptr falls back to the files.
void UseDeviceDatabase(std::function<std::unique_ptr<DeviceDatabase>()> factory);

// The last path component (sysfs names a device by it: sdb1, 2-1.4, loop3).
std::string SysName(const std::string& device);

}  // namespace korvane
