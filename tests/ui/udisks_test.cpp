// SPDX-License-Identifier: GPL-3.0-or-later
// The drives UDisks2 offers, asked over D-Bus for real: a private bus stands in for the system bus
// and a stand-in UDisks2 (tests/support/fake_udisks.py) answers with a real loop drive, the
// system's own disk (which UDisks2 wrongly offers here), a hidden, a system and an unmounted one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/access/access_words.h"
#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "tests/support/drive_printers.h"
#include "tests/support/test_drive.h"
#include "ui/system/raw_helper.h"
#include "ui/system/udisks_drives.h"

namespace korvane::ui {
namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// JSON text of a string (paths here hold no quotes or backslashes of their own).
std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

class UdisksOverDbus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (korvane::testing::RunCommand("/usr/bin/python3 -c 'import dbus, dbus.service; "
                                     "from gi.repository import GLib' 2>/dev/null") != 0 ||
        ::access("/usr/bin/dbus-daemon", X_OK) != 0)
      GTEST_SKIP() << "needs dbus-daemon and /usr/bin/python3 with python3-dbus and python3-gi "
                      "(scripts/install-deps.sh)";
    std::string why = korvane::testing::WhyNoDrives();
    if (!why.empty()) GTEST_SKIP() << "needs a loop drive: " << why;
    drive_ = korvane::testing::TestDrive::Make({}, &why);
    if (!drive_) GTEST_SKIP() << "no loop drive could be made: " << why;

    char name[] = "/var/tmp/korvane-udisks-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    const std::string socket = dir_ + "/bus";
    bus_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=unix:path=" + socket},
                 dir_ + "/bus.log");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::access(socket.c_str(), F_OK) == 0; }, 10'000))
        << "the private bus did not start";
    address_ = "unix:path=" + socket;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    if (!QDBusConnection::systemBus().isConnected())
      GTEST_SKIP() << "this process reached a system bus before the private one was set up";
  }
  void TearDown() override {
    Stop(service_);
    Stop(bus_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void StartService(const std::string& json) {
    std::ofstream(dir_ + "/objects.json") << json;
    service_ = Spawn({"/usr/bin/python3", KORVANE_TEST_SUPPORT_DIR "/fake_udisks.py", address_,
                      dir_ + "/objects.json"},
                     dir_ + "/service.log");
  }

  std::unique_ptr<korvane::testing::TestDrive> drive_;
  std::string dir_, address_;
  pid_t bus_ = -1, service_ = -1;
};

TEST_F(UdisksOverDbus, OffersItsMountedDrivesButNeverTheSystemDisk) {
  // A bus without UDisks2: no answer, so the caller turns to mountinfo and sysfs.
  EXPECT_FALSE(UdisksOfferedDrives().has_value());

  std::string blocks =
      "{\"device\": " + Quoted(drive_->device()) + ", \"mount_points\": [" +
      Quoted(drive_->mountPoint()) +
      "], \"size\": 268435456, \"label\": \"STICK\", \"type\": \"ext4\", \"drive\": "
      "\"/org/freedesktop/UDisks2/drives/Loop\"},"
      "{\"device\": \"/dev/loop999\", \"mount_points\": [\"/media/anna/IMG\"], \"size\": 1024, "
      "\"type\": \"vfat\", \"version\": \"FAT32\", \"backing_file\": \"/home/anna/b.img\"},"
      "{\"device\": \"/dev/sdy1\", \"mount_points\": [\"/mnt/data\"], \"hint_system\": true},"
      "{\"device\": \"/dev/sdx1\", \"mount_points\": [\"/media/anna/HIDDEN\"], "
      "\"hint_ignore\": true},"
      "{\"device\": \"/dev/sdz1\", \"mount_points\": []}";
  // The system's own disk, offered as if it were a stick: Korvane's own check leaves it out.
  const auto root = FindMount("/");
  struct stat st {};
  const bool rootIsDevice = root && ::stat(root->source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  if (rootIsDevice)
    blocks += ",{\"device\": " + Quoted(root->source) + ", \"mount_points\": [\"/\"]}";
  else
    std::cout << "(the root file system is on no block device here: no system-disk case)\n";
  StartService("{\"blocks\": [" + blocks +
               "], \"drives\": [{\"path\": \"/org/freedesktop/UDisks2/drives/Loop\", "
               "\"vendor\": \"Linux\", \"model\": \"Loop Device\"}]}");

  std::optional<std::vector<OfferedDrive>> offered;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        offered = UdisksOfferedDrives();
        return offered.has_value();
      },
      15'000))
      << "the stand-in UDisks2 did not answer";
  const std::string loop = drive_->device().substr(5);
  const std::vector<OfferedDrive> want = {
      {"/media/anna/IMG", "/dev/loop999", "IMG", "FAT32", 1024, "回环设备 loop999（映像 b.img）"},
      // The device is there to be read: the words are the drive page's.
      {drive_->mountPoint(), drive_->device(), "STICK", "ext4", 268435456,
       "回环设备 " + loop + "（映像 drive.img）"},
  };
  EXPECT_EQ(*offered, want);
  // The window's choice asks UDisks2 first.
  EXPECT_EQ(OfferedDrivesNow(), want);
}

// A stick UDisks2 manages (the desktop's): the raw check has it unmounted and mounted again
// through UDisks2, as the desktop does, and not by the helper behind its back.
TEST_F(UdisksOverDbus, AStickItManagesIsUnmountedAndMountedBackThroughIt) {
  const std::string mnt = drive_->mountPoint();
  StartService("{\"blocks\": [{\"device\": " + Quoted(drive_->device()) + ", \"mount_points\": [" +
               Quoted(mnt) + "], \"size\": 268435456, \"label\": \"STICK\", \"type\": \"ext4\"}]}");
  ASSERT_TRUE(QTest::qWaitFor([] { return UdisksOfferedDrives().has_value(); }, 15'000))
      << "the stand-in UDisks2 did not answer";
  // korvane-raw beside the program, as shipped.
  const std::string folder = dir_ + "/program";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(KORVANE_TEST_RAW_HELPER, folder + "/korvane-raw");
  korvane::seam::SetModulePath(folder + "/Korvane");
  SetDesktopDiskService({UdisksUnmount, UdisksMount});
  raw::Invocation scan;
  scan.checks = {RawCheck::kScan};
  scan.targets = {mnt};
  std::vector<std::string> lines;
  const RawOutcome outcome = RunRawHelper(scan, [&](const raw::Message& m) {
    if (m.kind == raw::MessageKind::kLine) lines.push_back(m.text);
  });
  SetDesktopDiskService({});
  korvane::seam::Reset();
  EXPECT_EQ(outcome.end, RawOutcome::End::kExited);
  EXPECT_EQ(outcome.status, 0) << ::testing::PrintToString(lines);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], access::AwayForCheckLine({mnt}));
  EXPECT_EQ(lines[1].rfind("完好的磁盘容量", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], access::GiveBackLines({{mnt}, {}})[0]);
  EXPECT_TRUE(access::IsMountedAt(mnt));
  std::ifstream log(dir_ + "/service.log");
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("Unmount ", 0) == 0 || line.rfind("Mount ", 0) == 0) calls.push_back(line);
  EXPECT_EQ(calls, (std::vector<std::string>{"Unmount " + drive_->device() + " " + mnt,
                                             "Mount " + drive_->device() + " " + mnt}));
}

}  // namespace
}  // namespace korvane::ui
