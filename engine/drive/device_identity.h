// SPDX-License-Identifier: GPL-3.0-or-later
// Who a block device is: its numbers, size, block size, names and file system, as a recovery
// record binds itself to a drive and as lines name it; and what it is for a person — maker,
// model, USB ids, how it is connected — as the drive page, the chooser and korvane-raw identify
// show it. One reader fills both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/drive/device_database.h"
#include "engine/drive/text_format.h"

namespace korvane {

// Who a drive is: what a recovery record binds itself to. Stored records compare these values,
// so they must not change between versions.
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

enum class DriveKind {
  kUnknown,
  kUsb,            // a USB stick or disk
  kUsbCardReader,  // a memory card in a USB card reader
  kMemoryCard,     // an SD or MMC card in the computer's own slot
  kLoop,           // an image file on a loop device
  kNvme,
  kAta,      // SATA or SCSI, not through USB
  kVirtual,  // a virtual machine's disk (virtio, Xen)
};

// What the drive is, for a person. Texts are cleaned: no control characters, valid UTF-8.
struct DriveFacts {
  DriveKind kind = DriveKind::kUnknown;
  std::string blockDevice;    // the device the file system is on, /dev/sdb1
  std::string disk;           // its whole device, /dev/sdb (the same when it has no partitions)
  uint64_t sizeBytes = 0;     // of blockDevice
  std::string vendor, model;  // as the system names them: the hardware database first
  std::string vidPid;         // USB vendor and product id, "0781:5567"
  std::string serial;
  std::string usbVersion;   // the USB version the device supports (bcdUSB), "3.20"
  std::string linkSpeed;    // Mb/s the link runs at, as the kernel says: "1.5", "480", "5000"
  std::string busPath;      // the USB port path, "2-1.4": bus 2, port 1, then port 4 of a hub
  std::string backingFile;  // loop: the image
  std::string cardType;     // memory card: "SD", "MMC"
  std::string fsLabel;
};

// The identity of the block device at `devicePath`; nullopt and *error when it is no block
// device or cannot be asked. `facts`, when given, is filled from the same reading.
std::optional<DeviceIdentity> IdentifyDevice(const std::string& devicePath, int* error = nullptr,
                                             DriveFacts* facts = nullptr);
// The facts of the block device at `devicePath` without opening it (a user who may not read the
// device still learns what it is); nullopt and *error when it is no block device.
std::optional<DriveFacts> ReadDriveFacts(const std::string& devicePath, int* error = nullptr);
// The names of block device major:minor from `database`: identity's serial, model, vendor and
// fsUuid (its numbers and sizes are the caller's), and `facts` when given.
void ReadDeviceFacts(const DeviceDatabase& database, uint32_t major, uint32_t minor,
                     DeviceIdentity* identity, DriveFacts* facts);

// The device node for major:minor (/dev/block/M:m resolved); empty when there is none.
std::string DevicePathOf(uint32_t major, uint32_t minor);
// Words for a drive in the result list: "/dev/sdb（Vendor Model，7.5 GiB）".
std::string DescribeDrive(const DeviceIdentity& identity);

// What the drive is, in one line: "SanDisk Corp. Cruzer Blade (0781:5567)", "回环设备 loop3（映像
// stick.img）", "SD 卡 SD16G（电脑自带的读卡器）".
std::string DriveTitle(const DriveFacts& facts);

// The link holds the drive back: a USB 3 device on a USB 2 link, or any device on USB 1.x.
// Nothing is said when the device's own version or the link's speed is not known, nor for a
// USB 3.1/3.2 device at 5 Gb/s (bcdUSB does not tell whether it could go faster).
struct LinkCap {
  std::string link;    // "USB 2.0"
  std::string limit;   // "38 MiB/s"
  std::string faster;  // where it would go faster: "USB 3"
};
std::optional<LinkCap> FindLinkCap(const DriveFacts& facts);
// "Connected at USB 2.0, limited to about 38 MiB/s; a USB 3 port is faster"; empty without a cap.
std::string LinkCapLine(const DriveFacts& facts);
std::string LinkCapLine(const LinkCap& cap);
// What a slow verdict adds: "(perhaps limited by the link: …)".
std::string LinkCapVerdictNote(const LinkCap& cap);
// The same in the drive page's narrow row: "USB 2.0 link, at most about 38 MiB/s".
std::string LinkCapShort(const DriveFacts& facts);

// The facts as name/value pairs, in the order a person reads them (the drive page's tooltip,
// korvane-raw identify, a report). Facts that are not known are left out.
std::vector<std::pair<std::string, std::string>> DriveFactPairs(const DriveFacts& facts);

// "USB 3.2" for bcdUSB "3.20"; "480 Mb/s（USB 2.0 高速）" for "480".
std::string UsbVersionName(const std::string& bcdUsb);
std::string LinkSpeedName(const std::string& mbps);

}  // namespace korvane
