// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded sysfs and udev layouts under a scratch root: devices with their subsystem, uevent and
// attributes, the /sys/dev/block and /sys/class/block links, udev's data files and a mountinfo,
// laid out as the kernel and udev lay them out, to be read through MakeFileDeviceDatabase(root).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace korvane::testing {

class RecordedSysfs {
 public:
  explicit RecordedSysfs(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }

  // A device at `path` (/sys/devices/...) of `subsystem`, with its uevent lines and attributes
  // (each written as the kernel writes it, with a final newline).
  void Device(const std::string& path, const std::string& subsystem, const std::string& uevent,
              const std::map<std::string, std::string>& attributes = {}) {
    const std::string dir = root_ + path;
    std::filesystem::create_directories(dir);
    Put(dir + "/uevent", uevent);
    std::filesystem::create_directories(root_ + "/sys/bus/" + subsystem);
    std::error_code ignored;
    std::filesystem::remove(dir + "/subsystem", ignored);
    std::filesystem::create_directory_symlink(root_ + "/sys/bus/" + subsystem, dir + "/subsystem");
    for (const auto& [name, value] : attributes) {
      const std::string file = dir + "/" + name;
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      Put(file, value + "\n");
    }
  }

  // A block device (disk or partition) at `path`, named as its last folder, numbered major:minor.
  void Block(const std::string& path, unsigned major, unsigned minor, bool partition,
             uint64_t sectors, std::map<std::string, std::string> attributes = {}) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string numbers = std::to_string(major) + ":" + std::to_string(minor);
    attributes["dev"] = numbers;
    attributes["size"] = std::to_string(sectors);
    if (partition) attributes["partition"] = "1";
    if (!attributes.count("removable") && !partition) attributes["removable"] = "0";
    Device(path, "block",
           "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) +
               "\nDEVNAME=" + name + "\nDEVTYPE=" + (partition ? "partition" : "disk") + "\n",
           attributes);
    std::filesystem::create_directories(root_ + "/sys/dev/block");
    std::filesystem::create_directories(root_ + "/sys/class/block");
    std::error_code ignored;
    std::filesystem::remove(root_ + "/sys/dev/block/" + numbers, ignored);
    std::filesystem::remove(root_ + "/sys/class/block/" + name, ignored);
    std::filesystem::create_directory_symlink(root_ + path, root_ + "/sys/dev/block/" + numbers);
    std::filesystem::create_directory_symlink(root_ + path, root_ + "/sys/class/block/" + name);
    // A disk's "device" names the device it hangs off (a partition has none).
    if (partition) return;
    for (std::string up = path.substr(0, path.find_last_of('/')); up.size() > 13;
         up = up.substr(0, up.find_last_of('/'))) {
      if (::access((root_ + up + "/uevent").c_str(), F_OK) == 0) {
        std::filesystem::create_directory_symlink(root_ + up, root_ + path + "/device");
        break;
      }
    }
  }

  // `device` is built on `slave` (device-mapper, md).
  void Slave(const std::string& device, const std::string& slave) {
    std::filesystem::create_directories(root_ + device + "/slaves");
    std::filesystem::create_directory_symlink(
        root_ + slave, root_ + device + "/slaves/" + slave.substr(slave.find_last_of('/') + 1));
  }

  // udev's database entry `id` (b8:17, c189:129, +scsi:6:0:0:0): "E:KEY=VALUE" lines.
  void Udev(const std::string& id, const std::string& lines) {
    std::filesystem::create_directories(root_ + "/run/udev/data");
    Put(root_ + "/run/udev/data/" + id, lines);
  }

  void MountInfo(const std::string& text) {
    std::filesystem::create_directories(root_ + "/proc/self");
    Put(root_ + "/proc/self/mountinfo", text);
  }

  // A file below the root (an image a loop device is backed by), owned by `uid`.
  void OwnedFile(const std::string& path, uid_t uid) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    Put(root_ + path, "image");
    if (::getuid() == 0) [[maybe_unused]]
      int ignored = ::chown((root_ + path).c_str(), uid, uid);
  }

 private:
  static void Put(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  std::string root_;
};

// A USB stick as the kernel shows it: the usb_device `usb` (e.g. .../usb2/2-1), its interface, a
// SCSI host, target and device, and the disk `disk` (sdb) with partition `disk`1 when
// `partition`. Attributes of the usb_device and the SCSI device come from the caller.
struct UsbStick {
  std::string usb;  // /sys/devices/pci0000:00/0000:00:14.0/usb2/2-1
  std::string host = "host6";
  std::string scsiId = "6:0:0:0";
  std::string disk = "sdb";
  unsigned major = 8, minor = 16;
  bool partition = true;
  std::map<std::string, std::string> usbAttributes;
  std::map<std::string, std::string> scsiAttributes;
  std::string diskRemovable = "1";
  uint64_t sectors = 30031872;  // 15.4 GB

  // Lays it out; returns the sysfs path of the device the file system is on.
  std::string LayOut(RecordedSysfs& sys) const {
    const std::string name = usb.substr(usb.find_last_of('/') + 1);
    sys.Device(usb, "usb", "DEVTYPE=usb_device\nDRIVER=usb\n", usbAttributes);
    const std::string interface = usb + "/" + name + ":1.0";
    sys.Device(interface, "usb", "DEVTYPE=usb_interface\nDRIVER=usb-storage\n",
               {{"bInterfaceClass", "08"}});
    const std::string hostPath = interface + "/" + host;
    sys.Device(hostPath, "scsi", "DEVTYPE=scsi_host\n");
    const std::string target = hostPath + "/target" + scsiId.substr(0, scsiId.rfind(':'));
    sys.Device(target, "scsi", "DEVTYPE=scsi_target\n");
    const std::string scsi = target + "/" + scsiId;
    sys.Device(scsi, "scsi", "DEVTYPE=scsi_device\nDRIVER=sd\n", scsiAttributes);
    const std::string diskPath = scsi + "/block/" + disk;
    sys.Block(diskPath, major, minor, false, sectors, {{"removable", diskRemovable}});
    if (!partition) return diskPath;
    const std::string part = diskPath + "/" + disk + "1";
    sys.Block(part, major, minor + 1, true, sectors - 2048);
    return part;
  }
};

}  // namespace korvane::testing
