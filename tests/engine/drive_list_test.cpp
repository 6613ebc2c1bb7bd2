// SPDX-License-Identifier: GPL-3.0-or-later
// Which mounted drives are offered when Korvane is not started from one: a recorded machine with
// a system disk, sticks, a memory card, an internal data disk, loop devices of a user and of the
// system, bind mounts and a system that itself runs from USB.
#include "engine/drive/drive_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/drive/udev_database.h"
#include "tests/engine/recorded_sysfs.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/drive_printers.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RecordedSysfs;
using testing::ScratchDir;
using testing::UsbStick;

const std::string kXhci = "/sys/devices/pci0000:00/0000:00:14.0";

// Mountinfo lines by what they mount.
const std::map<std::string, std::string> kMounts = {
    {"root", "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw"},
    {"tmp", "30 27 0:27 / /tmp rw - tmpfs tmpfs rw"},
    {"data", "40 27 8:1 / /mnt/data rw - ext4 /dev/sda1 rw"},
    {"stick", "41 27 8:17 / /media/anna/SANDISK rw,nosuid - exfat /dev/sdb1 rw,uid=1000"},
    {"bind", "42 27 8:17 /photos /home/anna/photos rw - exfat /dev/sdb1 rw,uid=1000"},
    {"card", "43 27 179:1 / /media/anna/MY\\040CARD rw - vfat /dev/mmcblk0p1 rw"},
    {"user-image", "44 27 7:7 / /media/anna/IMG rw - ext4 /dev/loop7 rw"},
    {"system-image", "45 27 7:8 / /var/tmp/k/STICK rw - ext4 /dev/loop8 rw"},
    // A system that runs from a USB disk: its own partitions are not offered.
    {"usb-root", "27 1 8:34 / / rw - ext4 /dev/sdc2 rw"},
    {"usb-esp", "46 27 8:33 / /media/anna/ESP rw - vfat /dev/sdc1 rw"},
    // /home on dm-crypt over the stick's second partition makes the stick a system disk.
    {"dm-home", "47 27 253:0 / /home rw - ext4 /dev/mapper/home rw"},
};

class DriveList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    user_ = ::getuid() == 0 ? 1000 : ::getuid();
    RecordedSysfs sys(dir_.path());
    // The system disk: a virtual machine's.
    const std::string virtio = "/sys/devices/pci0000:00/0000:00:02.0/virtio1";
    sys.Device(virtio, "virtio", "DRIVER=virtio_blk\n", {{"vendor", "0x1af4"}});
    sys.Block(virtio + "/block/vda", 254, 0, false, 41943040);
    // An internal SATA data disk.
    const std::string ata = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    sys.Device(ata, "scsi", "DEVTYPE=scsi_device\n", {{"vendor", "ATA     "}, {"model", "WDC"}});
    sys.Block(ata + "/block/sda", 8, 0, false, 1953525168);
    sys.Block(ata + "/block/sda/sda1", 8, 1, true, 1953523712);
    // A USB 3 stick with two partitions.
    UsbStick stick;
    stick.usb = kXhci + "/usb2/2-1";
    stick.usbAttributes = {{"dev", "189:129"},   {"idVendor", "0781"}, {"idProduct", "5581"},
                           {"version", " 3.20"}, {"speed", "5000"},    {"manufacturer", "SanDisk"},
                           {"product", "Ultra"}};
    stick.diskRemovable = "0";  // many USB 3 sticks say so: the bus decides
    const std::string sdb1 = stick.LayOut(sys);
    const std::string sdb = sdb1.substr(0, sdb1.rfind('/'));
    sys.Block(sdb + "/sdb2", 8, 18, true, 4096);
    sys.Udev("b8:17", "E:ID_FS_TYPE=exfat\nE:ID_FS_LABEL_ENC=ULTRA\\x2032G\n");
    // A USB disk the system runs from.
    UsbStick usbDisk;
    usbDisk.usb = kXhci + "/usb2/2-2";
    usbDisk.host = "host7";
    usbDisk.scsiId = "7:0:0:0";
    usbDisk.disk = "sdc";
    usbDisk.minor = 32;
    usbDisk.usbAttributes = {{"idVendor", "0bc2"}, {"idProduct", "2322"}};
    const std::string sdc1 = usbDisk.LayOut(sys);
    sys.Block(sdc1.substr(0, sdc1.rfind('/')) + "/sdc2", 8, 34, true, 4096);
    // An SD card in the computer's slot.
    const std::string card = "/sys/devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa";
    sys.Device(card, "mmc", "MMC_TYPE=SD\n", {{"type", "SD"}, {"name", "SC32G"}});
    sys.Block(card + "/block/mmcblk0", 179, 0, false, 62333952);
    sys.Block(card + "/block/mmcblk0/mmcblk0p1", 179, 1, true, 62325760);
    // Loop devices: one over the user's image, one the system set up.
    sys.OwnedFile("/home/anna/stick.img", user_);
    sys.OwnedFile("/var/tmp/k/drive.img", 0);
    sys.Block("/sys/devices/virtual/block/loop7", 7, 7, false, 1048576,
              {{"loop/backing_file", "/home/anna/stick.img"}});
    sys.Block("/sys/devices/virtual/block/loop8", 7, 8, false, 1048576,
              {{"loop/backing_file", "/var/tmp/k/drive.img"}});
    // dm-crypt over the stick's second partition.
    sys.Block("/sys/devices/virtual/block/dm-0", 253, 0, false, 4000);
    sys.Slave("/sys/devices/virtual/block/dm-0", sdb + "/sdb2");
  }

  std::vector<std::string> Offered(const std::vector<std::string>& mounts, uid_t uid) {
    std::string text;
    for (const std::string& m : mounts) text += kMounts.at(m) + "\n";
    RecordedSysfs(dir_.path()).MountInfo(text);
    std::vector<std::string> points;
    for (const OfferedDrive& d : ListOfferedDrives(*MakeFileDeviceDatabase(dir_.path()), uid))
      points.push_back(d.mountPoint);
    return points;
  }

  ScratchDir dir_;
  uid_t user_ = 1000;
};

TEST_F(DriveList, OffersRemovableDrivesAndTheUsersImagesNeverTheSystemDisk) {
  struct Case {
    std::string name;
    std::vector<std::string> mounts;
    uid_t uid;
    std::vector<std::string> offered;
  };
  const uid_t other = user_ + 1;
  const std::vector<std::string> base = {"root", "tmp", "data", "system-image"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"none: system disk, tmpfs, internal disk, the system's image", base, user_, {}},
      {"one stick", with({"stick"}), user_, {"/media/anna/SANDISK"}},
      {"a bound folder of the stick is the same drive",
       with({"stick", "bind"}),
       user_,
       {"/media/anna/SANDISK"}},
      {"several, sorted",
       with({"stick", "card", "user-image"}),
       user_,
       {"/media/anna/IMG", "/media/anna/MY CARD", "/media/anna/SANDISK"}},
      {"root is offered no image",
       with({"stick", "card", "user-image"}),
       0,
       {"/media/anna/MY CARD", "/media/anna/SANDISK"}},
      {"nor is another user", with({"stick", "user-image"}), other, {"/media/anna/SANDISK"}},
      {"the system runs from USB",
       {"usb-root", "usb-esp", "stick"},
       user_,
       {"/media/anna/SANDISK"}},
      {"/home on the stick", with({"dm-home", "stick", "card"}), user_, {"/media/anna/MY CARD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Offered(c.mounts, c.uid), c.offered);
  }
}

TEST_F(DriveList, SaysWhatEachDriveIs) {
  RecordedSysfs(dir_.path())
      .MountInfo(kMounts.at("root") + "\n" + kMounts.at("stick") + "\n" + kMounts.at("card") +
                 "\n" + kMounts.at("user-image") + "\n");
  const std::vector<OfferedDrive> drives =
      ListOfferedDrives(*MakeFileDeviceDatabase(dir_.path()), user_);
  ASSERT_EQ(drives.size(), 3u);
  const std::vector<OfferedDrive> want = {
      {"/media/anna/IMG", "/dev/loop7", "IMG", "ext4", 1048576ull * 512,
       "回环设备 loop7（映像 stick.img）"},
      {"/media/anna/MY CARD", "/dev/mmcblk0p1", "MY CARD", "FAT32", 62325760ull * 512,
       "SD 卡 SC32G（电脑自带的读卡器）"},
      {"/media/anna/SANDISK", "/dev/sdb1", "ULTRA 32G", "exFAT", (30031872ull - 2048) * 512,
       "SanDisk Ultra (0781:5581)"},
  };
  EXPECT_EQ(drives, want);

  const auto db = MakeFileDeviceDatabase(dir_.path());
  EXPECT_EQ(SystemDisks(*db),
            std::set<std::string>{"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda"});
  EXPECT_EQ(PhysicalDisks(*db, "/sys/devices/virtual/block/dm-0"),
            std::set<std::string>{kXhci + "/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"});
}

// The real machine: a loop drive this test attaches (as root) is never the system disk, and the
// root file system's path is.
TEST(PathPlace, RealLoopDriveAndSystemDisk) {
  std::string why = testing::WhyNoDrives();
  if (!why.empty()) GTEST_SKIP() << "needs a loop device: " << why;
  auto drive = testing::TestDrive::Make({}, &why);
  if (!drive) GTEST_SKIP() << "no loop device could be made: " << why;
  const auto db = MakeUdevDeviceDatabase();
  ASSERT_NE(db, nullptr);

  const PathPlace stick = PlaceOfPath(drive->mountPoint(), *db);
  EXPECT_EQ(stick.kind, PathPlace::Kind::kDrive);
  EXPECT_EQ(stick.mountPoint, drive->mountPoint());
  EXPECT_EQ(stick.device, drive->device());

  const PathPlace root = PlaceOfPath("/", *db);
  if (root.kind == PathPlace::Kind::kNoDevice)
    GTEST_SKIP() << "the root file system has no block device here (" << root.fileSystem << ")";
  EXPECT_EQ(root.kind, PathPlace::Kind::kSystemDisk);
  EXPECT_FALSE(root.systemDisk.empty());
  EXPECT_EQ(PlaceOfPath(drive->mountPoint() + "/missing", *db).kind, PathPlace::Kind::kNotFound);
  EXPECT_EQ(PlaceOfPath("/proc", *db).kind, PathPlace::Kind::kNoDevice);
}

}  // namespace
}  // namespace korvane
