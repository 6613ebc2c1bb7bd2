// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/drive_words.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "engine/i18n/tr.h"

namespace korvane::drive_words {

using i18n::Tr;
using i18n::TrNoop;

namespace {

// Internal helper shared by KindName and Disk, so the facts row and the title use one text.
// TitlePatterns repeats the literal as its lookup key, so a change of wording has to be made there
// too.
const char* DiskName() {
  return Tr("drive", "磁盘");
}
const char* UsbStorageName() {
  return Tr("drive", "USB 存储设备");
}
const char* NvmeDiskName() {
  return Tr("drive", "NVMe 固态硬盘");
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new DriveKind.
const char* KindName(DriveKind kind) {
  switch (kind) {
    case DriveKind::kUnknown:
      return DiskName();
    case DriveKind::kUsb:
      return UsbStorageName();
    case DriveKind::kUsbCardReader:
      return Tr("drive", "USB 读卡器中的存储卡");
    case DriveKind::kMemoryCard:
      return Tr("drive", "存储卡（电脑自带的读卡器）");
    case DriveKind::kLoop:
      return Tr("drive", "回环设备（映像文件）");
    case DriveKind::kNvme:
      return NvmeDiskName();
    case DriveKind::kAta:
      return Tr("drive", "硬盘（SATA/SCSI）");
    case DriveKind::kVirtual:
      return Tr("drive", "虚拟磁盘");
  }
  // Reached only for a value outside the enumerators, which then reads as a plain disk.
  return DiskName();
}

const char* DriveWithSize() {
  return Tr("drive", "%1（%2）");
}
const char* DriveWithNameAndSize() {
  return Tr("drive", "%1（%2，%3）");
}

const char* UsbStorage() {
  return UsbStorageName();
}
const char* CardInUsbReader() {
  return Tr("drive", "读卡器中的存储卡：%1");
}
const char* UsbReader() {
  return Tr("drive", "USB 读卡器");
}
const char* CardOfType() {
  return Tr("drive", "%1 卡");
}
// Stands in for %1 of CardOfType when there is no type: "%1 卡" becomes "存储 卡".
const char* CardTypeUnknown() {
  return Tr("drive", "存储");
}
const char* CardInBuiltInReader() {
  return Tr("drive", "%1（电脑自带的读卡器）");
}
const char* LoopDevice() {
  return Tr("drive", "回环设备 %1");
}
const char* LoopDeviceWithImage() {
  return Tr("drive", "回环设备 %1（映像 %2）");
}
const char* NvmeDisk() {
  return NvmeDiskName();
}
// Shorter than KindName's text for kAta; TitlePatterns looks up this one.
const char* HardDisk() {
  return Tr("drive", "硬盘");
}
const char* VirtualDisk() {
  return Tr("drive", "虚拟磁盘 %1");
}
const char* Disk() {
  return DiskName();
}

const char* LinkCapLine() {
  return Tr("drive", "当前以 %1 连接，速度上限约 %2；插到 %3 接口可更快");
}
const char* LinkCapVerdictNote() {
  return Tr("drive", "（可能是连接所限：当前以 %1 连接，速度上限约 %2）");
}
const char* LinkCapShort() {
  return Tr("drive", "%1 连接，上限约 %2");
}

// Matches the text exactly, without parsing a number: "480" finds its name, while "480.0" gives
// the empty string. The static table holds source texts and Tr runs on each lookup, so the table
// itself does not fix a language.
const char* LinkSpeedName(std::string_view mbps) {
  static const std::pair<std::string_view, const char*> kNames[] = {
      {"1.5", TrNoop("drive", "1.5 Mb/s（USB 1.x 低速）")},
      {"12", TrNoop("drive", "12 Mb/s（USB 1.1 全速）")},
      {"480", TrNoop("drive", "480 Mb/s（USB 2.0 高速）")},
      {"5000", TrNoop("drive", "5 Gb/s（USB 3.2 Gen 1）")},
      {"10000", TrNoop("drive", "10 Gb/s（USB 3.2 Gen 2）")},
      {"20000", TrNoop("drive", "20 Gb/s（USB 3.2 Gen 2×2）")},
  };
  for (const auto& [speed, name] : kNames)
    if (mbps == speed) return Tr("drive", name);
  return "";
}

const char* InitFileFailure() {
  return Tr("drive", "Init The File Failure...");
}

const char* FactDevice() {
  return Tr("drive", "设备");
}
const char* FactKind() {
  return Tr("drive", "类型");
}
const char* FactVendor() {
  return Tr("drive", "厂商");
}
const char* FactModel() {
  return Tr("drive", "型号");
}
const char* FactSerial() {
  return Tr("drive", "序列号");
}
const char* FactUsbVersion() {
  return Tr("drive", "支持的 USB 版本");
}
const char* FactLinkSpeed() {
  return Tr("drive", "连接速度");
}
const char* FactSpeedCap() {
  return Tr("drive", "速度上限");
}
const char* FactBusPath() {
  return Tr("drive", "USB 总线路径");
}
const char* FactBlockDevice() {
  return Tr("drive", "块设备");
}
const char* FactWholeDevice() {
  return Tr("drive", "整个设备");
}
const char* FactImageFile() {
  return Tr("drive", "映像文件");
}
const char* FactLabel() {
  return Tr("drive", "卷标");
}

// Builds the patterns from the same source texts the functions above pass to Tr. The lookup goes
// by literal, so a sentence edited in one place only would no longer be matched here. Order
// matters: where two patterns fit one title, the narrower has to come first.
std::vector<std::pair<std::string, int>> TitlePatterns() {
  using i18n::EveryTranslation;
  std::vector<std::pair<std::string, int>> titles;
  const auto add = [&titles](const std::vector<std::string>& patterns, int slot) {
    for (const std::string& p : patterns) titles.emplace_back(p, slot);
  };
  // The image's one first: the loop device alone would take its text too.
  add(EveryTranslation("drive", "回环设备 %1（映像 %2）"), 2);
  add(EveryTranslation("drive", "回环设备 %1"), 1);
  // The %1 in the brackets is not the model, hence slot 0. The bracketed form goes before the bare
  // one.
  for (const std::string& usb : EveryTranslation("drive", "USB 存储设备"))
    add({usb + " (%1)", usb}, 0);
  // Fills one pattern into another, giving "读卡器中的存储卡：USB 读卡器 (%1)" and the same without brackets.
  // The inner %1 has to survive FillIn as the new placeholder. Each outer translation is paired
  // with each reader translation, so mixed-language pairs occur too.
  for (const std::string& outer : EveryTranslation("drive", "读卡器中的存储卡：%1"))
    for (const std::string& reader : EveryTranslation("drive", "USB 读卡器"))
      add({FillIn(outer, {reader + " (%1)"}), FillIn(outer, {reader})}, 0);
  // The outer %1 is replaced by the whole card text, so the result is "%1 卡（电脑自带的读卡器）" and slot 1
  // now means the card's type.
  for (const std::string& outer : EveryTranslation("drive", "%1（电脑自带的读卡器）"))
    for (const std::string& card : EveryTranslation("drive", "%1 卡"))
      add({FillIn(outer, {card})}, 1);
  // These two texts have no placeholder, so slot 0 is the only fitting value.
  add(EveryTranslation("drive", "NVMe 固态硬盘"), 0);
  add(EveryTranslation("drive", "硬盘"), 0);
  add(EveryTranslation("drive", "虚拟磁盘 %1"), 1);
  for (const std::string& disk : EveryTranslation("drive", "磁盘")) add({disk + " %1", disk}, 1);
  return titles;
}

// Uses the same key as CardTypeUnknown; the two literals must stay equal.
std::vector<std::string> UnknownCardWords() {
  return i18n::EveryTranslation("drive", "存储");
}

}  // namespace korvane::drive_words
