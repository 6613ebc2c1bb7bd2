// SPDX-License-Identifier: GPL-3.0-or-later
// The stick's identity: recorded sysfs/udev layouts read through the file database (what the
// drive page, the chooser and korvane-raw identify show, and the recovery record's fields), the
// link's cap, and a real loop device read through libudev and through the files alike.
#include "engine/drive/device_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "engine/drive/udev_database.h"
#include "tests/engine/recorded_sysfs.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RecordedSysfs;
using testing::ScratchDir;
using testing::UsbStick;

// Every USB layout below hangs its bus under this one controller path. It is written as an
// absolute sysfs path without the scratch root, which is also the form in which the file database
// hands paths back.
const std::string kXhci = "/sys/devices/pci0000:00/0000:00:14.0";

// The reader the recovery record used before the facts were added, kept here word for word
// (with a root) so that the record's fields are seen to stay what stored records hold.
std::string OldSmallFile(const std::string& path) {
  // A file that is missing or cannot be opened gives an empty string, which the callers take as
  // "not there". Only newlines and blanks are cut, and only at the end, so " STORE N GO\t     "
  // comes out as " STORE N GO\t": the leading blank stays, and the tab stops the trimming.
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}
std::string OldUdevValue(const std::string& root, uint32_t maj, uint32_t min,
                         const std::string& key) {
  // The udev database keeps one file per block device, named by its numbers, such as b8:17. No
  // file means no lines and so an empty value.
  std::ifstream in(root + "/run/udev/data/b" + std::to_string(maj) + ":" + std::to_string(min));
  // The "=" belongs to the prefix, so a search for ID_FS_LABEL does not stop at a line for
  // ID_FS_LABEL_ENC. With the key ID_FS_UUID, the line "E:ID_FS_UUID=1234-ABCD" gives "1234-ABCD";
  // the first matching line wins.
  const std::string prefix = "E:" + key + "=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}
// Fills only the four text fields; numbers and sizes keep their defaults. That is why the table
// test compares its result field by field and not as a whole.
DeviceIdentity OldIdentityFields(const std::string& root, uint32_t maj, uint32_t min) {
  DeviceIdentity id;
  const std::string sys =
      root + "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  // A whole disk has its own "device" link, a partition has none and borrows that of the disk
  // above it. The entry under /sys/dev/block is itself a link, so ".." climbs from the directory
  // it leads to: for 8:17 that is from sdb1 to sdb, not to /sys/dev/block.
  for (const std::string& dev : {sys + "/device", sys + "/../device"}) {
    if (::access(dev.c_str(), F_OK) != 0) continue;
    id.model = OldSmallFile(dev + "/model");
    id.vendor = OldSmallFile(dev + "/vendor");
    id.serial = OldSmallFile(dev + "/serial");
    // The first directory that exists settles all three fields, even when its files are missing or
    // blank, so values of two devices are never mixed.
    break;
  }
  // The serial has a fixed order of sources: the device's own file, then udev, then the loop
  // image. The udev lookup uses the numbers it was given, so for a partition it reads the
  // partition's record and not the disk's. In "odd characters" only b8:16 has a record, and 8:17
  // therefore ends with no serial.
  if (id.serial.empty()) id.serial = OldUdevValue(root, maj, min, "ID_SERIAL_SHORT");
  if (id.serial.empty()) {
    // A loop device has no serial of its own, so the path of its image stands in. The "loop:"
    // prefix is part of the stored value, and a change to it would make the field differ from what
    // existing records hold.
    const std::string backing = OldSmallFile(sys + "/loop/backing_file");
    if (!backing.empty()) id.serial = "loop:" + backing;
  }
  id.fsUuid = OldUdevValue(root, maj, min, "ID_FS_UUID");
  return id;
}

// One row of the table: layOut builds a tree under an empty root, and the other fields are what
// must be read from it. Rows are filled by position, so a field added or moved here shifts the
// values in every row of Layouts().
struct Layout {
  std::string name;
  std::function<void(RecordedSysfs&)> layOut;
  // These names can live beside the major() and minor() macros of sys/sysmacros.h because a
  // function-like macro expands only when a parenthesis follows it.
  unsigned major, minor;  // the device the file system is on
  // Expected facts.
  DriveKind kind;
  // Facts are expected cleaned for display, so the attribute " 3.20" appears here as "3.20". An
  // empty string means that the fact must stay unknown. blockDevice and disk differ only when the
  // file system is on a partition.
  std::string title, serial, usbVersion, linkSpeed, busPath, blockDevice, disk;
  std::string capLine;      // LinkCapLine
  DeviceIdentity identity;  // serial, model, vendor, fsUuid
};

// The same stick at whatever port and speed the caller names, so that two layouts differ in the
// link alone. Disk name and numbers are left at the defaults of UsbStick, which the layouts using
// it expect to give sdb with its partition at 8:17.
UsbStick SanDiskUltra(const std::string& usbPath, const std::string& speed) {
  UsbStick s;
  s.usb = usbPath;
  // The "dev" numbers tie the USB device to its udev record: 189:129 here is the "c189:129" passed
  // to UltraUdev. If one changes without the other, the record no longer belongs to this stick.
  s.usbAttributes = {{"dev", "189:129"},    {"idVendor", "0781"},
                     {"idProduct", "5581"}, {"version", " 3.20"},
                     {"speed", speed},      {"manufacturer", " SanDisk"},
                     {"product", " Ultra"}, {"serial", "4C530001230528117144"}};
  // SCSI strings have fixed widths, 8 characters for the vendor and 16 for the model, filled up
  // with blanks. The identity expected from them has the blanks at the end removed.
  s.scsiAttributes = {{"vendor", "SanDisk "}, {"model", "Ultra           "}, {"rev", "1.00"}};
  return s;
}

// Adds three udev records: the USB device with its names from the hardware database, the whole
// disk, and the partition. The short serial stands in both block records because the identity asks
// the partition's record for it.
void UltraUdev(RecordedSysfs& sys, const std::string& usbId) {
  sys.Udev(usbId, "E:ID_VENDOR_FROM_DATABASE=SanDisk Corp.\nE:ID_MODEL_FROM_DATABASE=Ultra\n");
  sys.Udev("b8:16", "E:ID_SERIAL_SHORT=4C530001230528117144\nE:ID_VENDOR_ENC=SanDisk\\x20\n");
  // The two labels differ on purpose. In the encoded one udev writes a blank as \x20, so
  // "ULTRA\x2032G" means "ULTRA 32G". The pairs test expects that text, which shows that the
  // encoded label is preferred and decoded.
  sys.Udev("b8:17",
           "E:ID_SERIAL_SHORT=4C530001230528117144\nE:ID_FS_UUID=1234-ABCD\n"
           "E:ID_FS_LABEL=ULTRA\nE:ID_FS_LABEL_ENC=ULTRA\\x2032G\n");
}

std::vector<Layout> Layouts() {
  // The line expected for a USB 3 stick on a 480 Mb/s link. It has to match LinkCapLine character
  // for character.
  const std::string cap2 = "当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快";
  std::vector<Layout> layouts;

  // The plain case: the link is as fast as the stick's version allows, so no cap line is expected.
  layouts.push_back({"usb3 stick at 5 Gb/s",
                     [](RecordedSysfs& sys) {
                       SanDiskUltra(kXhci + "/usb2/2-1", "5000").LayOut(sys);
                       UltraUdev(sys, "c189:129");
                     },
                     8,
                     17,
                     DriveKind::kUsb,
                     "SanDisk Ultra (0781:5581)",
                     "4C530001230528117144",
                     "3.20",
                     "5000",
                     "2-1",
                     "/dev/sdb1",
                     "/dev/sdb",
                     "",
                     {0, 0, 0, 0, "4C530001230528117144", "Ultra", "SanDisk", "1234-ABCD"}});

  layouts.push_back({"the same stick at 480 Mb/s behind a hub",
                     [](RecordedSysfs& sys) {
                       // The hub is a USB device too, with vendor and product ids of its own, and
                       // lies between the controller and the stick. The search upwards from the
                       // disk must stop at the nearest USB device. Going one step too far would
                       // give the ids 05e3:0610 and the bus path 1-2 instead of 1-2.3.
                       sys.Device(kXhci + "/usb1/1-2", "usb", "DEVTYPE=usb_device\n",
                                  {{"idVendor", "05e3"},
                                   {"idProduct", "0610"},
                                   {"speed", "480"},
                                   {"version", " 2.10"},
                                   {"maxchild", "4"}});
                       SanDiskUltra(kXhci + "/usb1/1-2/1-2.3", "480").LayOut(sys);
                       UltraUdev(sys, "c189:129");
                     },
                     8,
                     17,
                     DriveKind::kUsb,
                     "SanDisk Ultra (0781:5581)",
                     "4C530001230528117144",
                     "3.20",
                     "480",
                     "1-2.3",
                     "/dev/sdb1",
                     "/dev/sdb",
                     cap2,
                     {0, 0, 0, 0, "4C530001230528117144", "Ultra", "SanDisk", "1234-ABCD"}});

  layouts.push_back({"usb2 stick",
                     [](RecordedSysfs& sys) {
                       UsbStick s;
                       s.usb = kXhci + "/usb1/1-4";
                       s.disk = "sdc";
                       s.major = 8;
                       s.minor = 32;
                       s.usbAttributes = {{"dev", "189:3"},
                                          {"idVendor", "0951"},
                                          {"idProduct", "1665"},
                                          {"version", " 2.00"},
                                          {"speed", "480"},
                                          {"manufacturer", "Kingston"},
                                          {"product", "DataTraveler 2.0"},
                                          {"serial", "001D0F0CAAB7"}};
                       s.scsiAttributes = {{"vendor", "Kingston"}, {"model", "DataTraveler 2.0"}};
                       s.LayOut(sys);
                       // The hardware database names another model than the stick does, and the
                       // expected title keeps the stick's own strings. No block record is written,
                       // so the identity's serial stays empty although the facts take one from the
                       // USB attributes.
                       sys.Udev("c189:3",
                                "E:ID_VENDOR_FROM_DATABASE=Kingston Technology\n"
                                "E:ID_MODEL_FROM_DATABASE=Digital DataTraveler SE9 64GB\n");
                     },
                     8,
                     33,
                     DriveKind::kUsb,
                     "Kingston DataTraveler 2.0 (0951:1665)",
                     "001D0F0CAAB7",
                     "2.00",
                     "480",
                     "1-4",
                     "/dev/sdc1",
                     "/dev/sdc",
                     "",
                     {0, 0, 0, 0, "", "DataTraveler 2.0", "Kingston", ""}});

  layouts.push_back({"sd card in a usb reader",
                     [](RecordedSysfs& sys) {
                       UsbStick s;
                       s.usb = kXhci + "/usb1/1-3";
                       s.disk = "sdd";
                       s.major = 8;
                       s.minor = 48;
                       // With no partition the file system is on the disk itself, so the layout
                       // reads 8:48 and expects /dev/sdd both as block device and as disk.
                       s.partition = false;
                       s.usbAttributes = {
                           {"dev", "189:2"},          {"idVendor", "0bda"},
                           {"idProduct", "0158"},     {"version", " 2.00"},
                           {"speed", "480"},          {"manufacturer", "Generic"},
                           {"product", "USB2.0-CRW"}, {"serial", "20060413092100000"}};
                       s.scsiAttributes = {{"vendor", "Generic-"}, {"model", "SD/MMC          "}};
                       s.LayOut(sys);
                       // The reader calls its maker just "Generic", which tells the user nothing,
                       // so the title takes the vendor from this record. The product string is
                       // kept from the device: the result joins the database's vendor with
                       // "USB2.0-CRW".
                       sys.Udev("c189:2",
                                "E:ID_VENDOR_FROM_DATABASE=Realtek Semiconductor Corp.\n"
                                "E:ID_MODEL_FROM_DATABASE=USB 2.0 multicard reader\n");
                     },
                     8,
                     48,
                     DriveKind::kUsbCardReader,
                     "读卡器中的存储卡：Realtek Semiconductor Corp. USB2.0-CRW (0bda:0158)",
                     "20060413092100000",
                     "2.00",
                     "480",
                     "1-3",
                     "/dev/sdd",
                     "/dev/sdd",
                     "",
                     {0, 0, 0, 0, "", "SD/MMC", "Generic-", ""}});

  layouts.push_back(
      {"sd card in the computer's slot",
       [](RecordedSysfs& sys) {
         const std::string card = "/sys/devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa";
         // The card has "name" and "serial" files but no "model" or "vendor". The title can
         // therefore show SC32G while the identity's model stays empty, as it was with the former
         // reader.
         sys.Device(
             card, "mmc", "MMC_TYPE=SD\nMMC_NAME=SC32G\n",
             {{"type", "SD"}, {"name", "SC32G"}, {"serial", "0x1a2b3c4d"}, {"manfid", "0x000003"}});
         // The disk says it is not removable, yet the drive must still be taken for a memory card.
         sys.Block(card + "/block/mmcblk0", 179, 0, false, 62333952, {{"removable", "0"}});
         sys.Block(card + "/block/mmcblk0/mmcblk0p1", 179, 1, true, 62325760);
       },
       179,
       1,
       DriveKind::kMemoryCard,
       "SD 卡 SC32G（电脑自带的读卡器）",
       "0x1a2b3c4d",
       "",
       "",
       "",
       "/dev/mmcblk0p1",
       "/dev/mmcblk0",
       "",
       {0, 0, 0, 0, "0x1a2b3c4d", "", "", ""}});

  layouts.push_back({"loop device",
                     [](RecordedSysfs& sys) {
                       // The image path goes into the identity's serial with the "loop:" prefix,
                       // while the serial among the facts stays empty, since the path is no serial
                       // to show a user. The title carries only the file name of the image.
                       sys.Block("/sys/devices/virtual/block/loop3", 7, 3, false, 1048576,
                                 {{"loop/backing_file", "/home/anna/stick.img"}});
                     },
                     7,
                     3,
                     DriveKind::kLoop,
                     "回环设备 loop3（映像 stick.img）",
                     "",
                     "",
                     "",
                     "",
                     "/dev/loop3",
                     "/dev/loop3",
                     "",
                     {0, 0, 0, 0, "loop:/home/anna/stick.img", "", "", ""}});

  layouts.push_back(
      {"no serial, no vendor, no product strings, no udev",
       [](RecordedSysfs& sys) {
         UsbStick s;
         s.usb = kXhci + "/usb1/1-1";
         // No "dev", manufacturer, product or serial: the title falls back to the general name for
         // USB storage followed by the two ids.
         s.usbAttributes = {
             {"idVendor", "1234"}, {"idProduct", "5678"}, {"version", " 1.10"}, {"speed", "12"}};
         // Strings of blanks alone must count as absent, or the identity would hold a vendor and
         // model made of padding.
         s.scsiAttributes = {{"vendor", "        "}, {"model", "                "}};
         s.LayOut(sys);
       },
       8,
       17,
       DriveKind::kUsb,
       "USB 存储设备 (1234:5678)",
       "",
       "1.10",
       "12",
       "1-1",
       "/dev/sdb1",
       "/dev/sdb",
       "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 2.0 接口可更快",
       {0, 0, 0, 0, "", "", "", ""}});

  layouts.push_back({"odd characters",
                     [](RecordedSysfs& sys) {
                       UsbStick s;
                       s.usb = kXhci + "/usb2/2-2";
                       // The strings show each cleaning step: ids turn to lower case, the control
                       // character 0x01 goes, the stray byte 0xff becomes U+FFFD, and the newline
                       // and the double blank each become one blank, while valid UTF-8 passes. The
                       // literal is split after \xff because the letters "ba" would otherwise be
                       // read as more hex digits.
                       s.usbAttributes = {{"idVendor", "18A5"},
                                          {"idProduct", "0302"},
                                          {"version", " 3.00"},
                                          {"speed", "5000"},
                                          {"manufacturer",
                                           "\x01Ver\xff"
                                           "batim\t"},
                                          {"product", "Store\n'n'Go  \xe4\xb8\xad"},
                                          {"serial", "\xff\xfe"}};
                       // The record keeps a model as the kernel gave it, leading blanks and tab
                       // included.
                       s.scsiAttributes = {{"vendor", "Verbatim"}, {"model", " STORE N GO\t     "}};
                       s.LayOut(sys);
                       // The USB serial is nothing but invalid bytes, so the facts fall back to
                       // this one. It is on the disk's record, 8:16, while the layout reads 8:17:
                       // the facts look there as well, the identity does not, and its serial stays
                       // empty.
                       sys.Udev("b8:16", "E:ID_SERIAL_SHORT=07B2_A1\n");
                     },
                     8,
                     17,
                     DriveKind::kUsb,
                     "Ver\xEF\xBF\xBD"
                     "batim Store 'n'Go \xe4\xb8\xad (18a5:0302)",
                     "07B2_A1",
                     "3.00",
                     "5000",
                     "2-2",
                     "/dev/sdb1",
                     "/dev/sdb",
                     "",
                     {0, 0, 0, 0, "", " STORE N GO\t", "Verbatim", ""}});
  return layouts;
}

TEST(DeviceFacts, RecordedLayouts) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    // A new root for each layout. Several of them use 8:17, and leftovers of an earlier tree would
    // be read as facts of the next one.
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    RecordedSysfs sys(dir.path());
    layout.layOut(sys);
    const auto db = MakeFileDeviceDatabase(dir.path());

    // One call fills both results from the same database. The identity keeps raw text for
    // comparing with records, and the facts hold text cleaned for people, so the two may rightly
    // differ, as in the serial of "odd characters".
    DeviceIdentity identity;
    DriveFacts facts;
    ReadDeviceFacts(*db, layout.major, layout.minor, &identity, &facts);
    EXPECT_EQ(facts.kind, layout.kind);
    EXPECT_EQ(DriveTitle(facts), layout.title);
    EXPECT_EQ(facts.serial, layout.serial);
    EXPECT_EQ(facts.usbVersion, layout.usbVersion);
    EXPECT_EQ(facts.linkSpeed, layout.linkSpeed);
    EXPECT_EQ(facts.busPath, layout.busPath);
    EXPECT_EQ(facts.blockDevice, layout.blockDevice);
    EXPECT_EQ(facts.disk, layout.disk);
    EXPECT_EQ(LinkCapLine(facts), layout.capLine);

    EXPECT_EQ(identity.serial, layout.identity.serial);
    EXPECT_EQ(identity.model, layout.identity.model);
    EXPECT_EQ(identity.vendor, layout.identity.vendor);
    EXPECT_EQ(identity.fsUuid, layout.identity.fsUuid);
    // The fields a stored record compares are what the former reader gave.
    const DeviceIdentity old = OldIdentityFields(dir.path(), layout.major, layout.minor);
    EXPECT_EQ(identity.serial, old.serial);
    EXPECT_EQ(identity.model, old.model);
    EXPECT_EQ(identity.vendor, old.vendor);
    EXPECT_EQ(identity.fsUuid, old.fsUuid);
  }
}

// Whole lists are compared, so the order of the pairs counts, and a pair with an empty value would
// fail the test just as a missing one would.
TEST(DeviceFacts, PairsNameWhatIsKnownAndLeaveOutTheRest) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  RecordedSysfs sys(dir.path());
  SanDiskUltra(kXhci + "/usb1/1-2/1-2.3", "480").LayOut(sys);
  UltraUdev(sys, "c189:129");
  DriveFacts facts;
  // The identity is optional: a caller that only shows facts passes null.
  ReadDeviceFacts(*MakeFileDeviceDatabase(dir.path()), 8, 17, nullptr, &facts);
  // The pair for the whole device appears here because /dev/sdb differs from /dev/sdb1. The loop
  // device further down has the same path for both and gets no such pair.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"设备", "SanDisk Ultra (0781:5581)"},
      {"类型", "USB 存储设备"},
      {"厂商", "SanDisk"},
      {"型号", "Ultra"},
      {"VID:PID", "0781:5581"},
      {"序列号", "4C530001230528117144"},
      {"支持的 USB 版本", "USB 3.2"},
      {"连接速度", "480 Mb/s（USB 2.0 高速）"},
      {"速度上限", "当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快"},
      {"USB 总线路径", "1-2.3"},
      {"块设备", "/dev/sdb1"},
      {"整个设备", "/dev/sdb"},
      {"卷标", "ULTRA 32G"},
  };
  EXPECT_EQ(DriveFactPairs(facts), want);

  // Filled by hand with no database behind it, which shows that the pairs depend on the facts
  // alone. The title cuts the image path to "a b.img", and the image's own pair keeps the full
  // path.
  DriveFacts loop;
  loop.kind = DriveKind::kLoop;
  loop.blockDevice = loop.disk = "/dev/loop3";
  loop.backingFile = "/var/tmp/a b.img";
  const std::vector<std::pair<std::string, std::string>> loopWant = {
      {"设备", "回环设备 loop3（映像 a b.img）"},
      {"类型", "回环设备（映像文件）"},
      {"块设备", "/dev/loop3"},
      {"映像文件", "/var/tmp/a b.img"},
  };
  EXPECT_EQ(DriveFactPairs(loop), loopWant);
}

TEST(DeviceFacts, LinkCapByVersionAndSpeed) {
  struct Case {
    std::string version, speed, line;
  };
  const std::string usb2 = "当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快";
  // A cap is reported when the link is slower than the stick's version allows. Version 2.10 counts
  // as USB 2, so 480 is its full speed and gives no line. At 12 or 1.5 a line is due even without
  // a known version, and the advice then names a USB 2.0 port; only versions from 3.00 up are sent
  // to USB 3.
  const std::vector<Case> cases = {
      {" 3.20", "5000", ""},
      {" 3.20", "10000", ""},
      {" 3.20", "480", usb2},
      {" 3.00", "480", usb2},
      {" 3.10", "480", usb2},
      {" 2.10", "480", ""},
      {" 2.00", "480", ""},
      {" 2.00", "12", "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 2.0 接口可更快"},
      {" 1.10", "12", "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 2.0 接口可更快"},
      {" 3.20", "12", "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 3 接口可更快"},
      {" 3.20", "1.5", "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 3 接口可更快"},
      {"", "12", "当前以 USB 1.1 连接，速度上限约 1 MiB/s；插到 USB 2.0 接口可更快"},
      // Unknown version or speed: nothing is claimed.
      {"", "480", ""},
      {" 3.20", "", ""},
      {" 3.20", "fast", ""},
      {" 3.20", "0", ""},
  };
  for (const Case& c : cases) {
    DriveFacts f;
    // The cap concerns USB drives, so the kind is set by hand along with the two values under
    // test.
    f.kind = DriveKind::kUsb;
    f.usbVersion = c.version;
    f.linkSpeed = c.speed;
    EXPECT_EQ(LinkCapLine(f), c.line) << "version '" << c.version << "' speed " << c.speed;
    // The short form must be empty in exactly the cases where the full line is, so that two places
    // showing the cap cannot disagree.
    EXPECT_EQ(LinkCapShort(f).empty(), c.line.empty());
  }
  EXPECT_EQ(UsbVersionName(" 3.20"), "USB 3.2");
  EXPECT_EQ(UsbVersionName(" 2.10"), "USB 2.0");
  EXPECT_EQ(UsbVersionName(" 1.10"), "USB 1.1");
  EXPECT_EQ(UsbVersionName(""), "");
  EXPECT_EQ(LinkSpeedName("5000"), "5 Gb/s（USB 3.2 Gen 1）");
  // A speed with no name of its own is shown as the bare number in Mb/s.
  EXPECT_EQ(LinkSpeedName("2500"), "2500 Mb/s");
}

TEST(DeviceDatabase, FilesStayInsideTheRecordedRoot) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  RecordedSysfs sys(dir.path());
  sys.Block("/sys/devices/virtual/block/loop0", 7, 0, false, 8, {{"ro", "0"}});
  const auto db = MakeFileDeviceDatabase(dir.path());
  // Paths come back without the scratch root, so they look the same as those of a live system and
  // can be passed on to the other calls of the database.
  const std::string loop = db->BlockDevice(7, 0);
  EXPECT_EQ(loop, "/sys/devices/virtual/block/loop0");
  EXPECT_EQ(db->BlockDeviceNamed("loop0"), loop);
  // Takes a bare kernel name; one that climbs out of its directory finds nothing.
  EXPECT_EQ(db->BlockDeviceNamed("../loop0"), "");
  EXPECT_EQ(db->Attribute(loop, "ro"), std::optional<std::string>("0"));
  // This path would lead back to the "ro" file read just above, so the empty result shows that the
  // ".." is refused, not that the file is missing.
  EXPECT_EQ(db->Attribute(loop, "../loop0/ro"), std::nullopt);
  EXPECT_EQ(db->Attribute(loop, "missing"), std::nullopt);
  EXPECT_EQ(db->Subsystem(loop), "block");
  EXPECT_EQ(db->Property(loop, "DEVTYPE"), "disk");
  // The directories above loop0 are no devices, and an empty string marks the end of the way up.
  EXPECT_EQ(db->Parent(loop), "");
  // A link that leads out of the root is no device of it.
  std::filesystem::create_directory_symlink("/sys/devices/virtual/block",
                                            dir.path() + "/sys/dev/block/7:9");
  // The link is absolute, so it points at the running system's /sys and not at the tree under the
  // scratch root.
  EXPECT_EQ(db->BlockDevice(7, 9), "");
}

class RealLoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the body can use drive_ without a null
    // check. Making the drive can still fail after this first question, hence the second skip.
    std::string why = testing::WhyNoDrives();
    if (!why.empty()) GTEST_SKIP() << "needs a loop device: " << why;
    drive_ = testing::TestDrive::Make({}, &why);
    if (!drive_) GTEST_SKIP() << "no loop device could be made: " << why;
  }
  // Owned by the fixture, so the drive lasts until the test body has ended, also when an assertion
  // leaves it early.
  std::unique_ptr<testing::TestDrive> drive_;
};

TEST_F(RealLoopDevice, LibudevAndTheFilesGiveTheSameFacts) {
  const auto udevDb = MakeUdevDeviceDatabase();
  ASSERT_NE(udevDb, nullptr) << "libudev could not be set up";
  struct stat st {};
  ASSERT_EQ(::stat(drive_->device().c_str(), &st), 0);
  // st_rdev holds the numbers of the device the node stands for; st_dev would be those of the file
  // system the node lies on.
  const uint32_t maj = major(st.st_rdev), min = minor(st.st_rdev);

  DeviceIdentity byUdev, byFiles;
  DriveFacts udevFacts, fileFacts;
  ReadDeviceFacts(*udevDb, maj, min, &byUdev, &udevFacts);
  ReadDeviceFacts(*MakeFileDeviceDatabase(), maj, min, &byFiles, &fileFacts);

  EXPECT_EQ(udevFacts.kind, DriveKind::kLoop);
  EXPECT_EQ(udevFacts.blockDevice, drive_->device());
  EXPECT_EQ(udevFacts.backingFile, drive_->image());
  // The size of a drive made with default options: 256 MiB, or 268435456 bytes.
  EXPECT_EQ(udevFacts.sizeBytes, 256ull << 20);
  // Drops the five characters of "/dev/", so "/dev/loop3" leaves "loop3".
  const std::string name = drive_->device().substr(5);
  EXPECT_EQ(DriveTitle(udevFacts), "回环设备 " + name + "（映像 " +
                                       drive_->image().substr(drive_->image().rfind('/') + 1) +
                                       "）");
  EXPECT_EQ(byUdev.serial, "loop:" + drive_->image());

  // Both ways of reading must agree on the entire identity; otherwise a record made through one
  // would not match the same drive read through the other.
  EXPECT_EQ(byUdev, byFiles);
  EXPECT_EQ(DriveFactPairs(udevFacts), DriveFactPairs(fileFacts));

  // IdentifyDevice adds the numbers and sizes from the device itself.
  DriveFacts facts;
  // Starts from the device path instead of the numbers and needs no database from the caller. Its
  // serial must equal the one read from the files above.
  const auto identity = IdentifyDevice(drive_->device(), nullptr, &facts);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->major, maj);
  EXPECT_EQ(identity->sizeBytes, 256ull << 20);
  EXPECT_EQ(identity->serial, byFiles.serial);
  EXPECT_EQ(facts.backingFile, drive_->image());
}

}  // namespace
}  // namespace korvane
