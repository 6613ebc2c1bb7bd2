// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/drive_words.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace korvane::drive_words {

namespace {

constexpr const char* kDisk = "磁盘";
constexpr const char* kUsbStorage = "USB 存储设备";
constexpr const char* kNvmeDisk = "NVMe 固态硬盘";
constexpr const char* kVirtualDisk = "虚拟磁盘";

}  // namespace

const char* KindName(DriveKind kind) {
  switch (kind) {
    case DriveKind::kUnknown:
      return kDisk;
    case DriveKind::kUsb:
      return kUsbStorage;
    case DriveKind::kUsbCardReader:
      return "USB 读卡器中的存储卡";
    case DriveKind::kMemoryCard:
      return "存储卡（电脑自带的读卡器）";
    case DriveKind::kLoop:
      return "回环设备（映像文件）";
    case DriveKind::kNvme:
      return kNvmeDisk;
    case DriveKind::kAta:
      return "硬盘（SATA/SCSI）";
    case DriveKind::kVirtual:
      return kVirtualDisk;
  }
  return kDisk;
}

const char* DriveWithSize() {
  return "%1（%2）";
}
const char* DriveWithNameAndSize() {
  return "%1（%2，%3）";
}

const char* UsbStorage() {
  return kUsbStorage;
}
const char* CardInUsbReader() {
  return "读卡器中的存储卡：%1";
}
const char* UsbReader() {
  return "USB 读卡器";
}
const char* CardOfType() {
  return "%1 卡";
}
const char* CardTypeUnknown() {
  return "存储";
}
const char* CardInBuiltInReader() {
  return "%1（电脑自带的读卡器）";
}
const char* LoopDevice() {
  return "回环设备 %1";
}
const char* LoopDeviceWithImage() {
  return "回环设备 %1（映像 %2）";
}
const char* NvmeDisk() {
  return kNvmeDisk;
}
const char* HardDisk() {
  return "硬盘";
}
const char* VirtualDisk() {
  return "虚拟磁盘 %1";
}
const char* Disk() {
  return kDisk;
}

const char* LinkCapLine() {
  return "当前以 %1 连接，速度上限约 %2；插到 %3 接口可更快";
}
const char* LinkCapVerdictNote() {
  return "（可能是连接所限：当前以 %1 连接，速度上限约 %2）";
}
const char* LinkCapShort() {
  return "%1 连接，上限约 %2";
}

const char* LinkSpeedName(std::string_view mbps) {
  static const std::pair<std::string_view, const char*> kNames[] = {
      {"1.5", "1.5 Mb/s（USB 1.x 低速）"},   {"12", "12 Mb/s（USB 1.1 全速）"},
      {"480", "480 Mb/s（USB 2.0 高速）"},   {"5000", "5 Gb/s（USB 3.2 Gen 1）"},
      {"10000", "10 Gb/s（USB 3.2 Gen 2）"}, {"20000", "20 Gb/s（USB 3.2 Gen 2×2）"},
  };
  for (const auto& [speed, name] : kNames)
    if (mbps == speed) return name;
  return "";
}

const char* InitFileFailure() {
  return "Init The File Failure...";
}

const char* FactDevice() {
  return "设备";
}
const char* FactKind() {
  return "类型";
}
const char* FactVendor() {
  return "厂商";
}
const char* FactModel() {
  return "型号";
}
const char* FactSerial() {
  return "序列号";
}
const char* FactUsbVersion() {
  return "支持的 USB 版本";
}
const char* FactLinkSpeed() {
  return "连接速度";
}
const char* FactSpeedCap() {
  return "速度上限";
}
const char* FactBusPath() {
  return "USB 总线路径";
}
const char* FactBlockDevice() {
  return "块设备";
}
const char* FactWholeDevice() {
  return "整个设备";
}
const char* FactImageFile() {
  return "映像文件";
}
const char* FactLabel() {
  return "卷标";
}

}  // namespace korvane::drive_words
