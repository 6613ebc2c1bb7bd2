// SPDX-License-Identifier: GPL-3.0-or-later
// A raw check has the stick alone: its file system unmounted (its folder closed to writers while
// it is away), mounted back where and as it was; a stick someone holds is left as it was, with the
// holder named; a kill or a power cut while it is away ends with the data back and the stick
// mounted again. Real file systems on loop devices, real writers and readers as other processes.
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "engine/access/access_words.h"
#include "engine/access/stick_mounts.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"
#include "tests/engine/helper_process.h"
#include "tests/engine/scan_fixture.h"

namespace korvane {
namespace {

using access::StickMount;

TEST(StickMounts, MountinfoWordsBecomeWhatMountTakes) {
  struct Case {
    const char* mountOptions;
    const char* superOptions;
    unsigned long flags;
    const char* data;
  };
  const Case cases[] = {
      {"rw,relatime", "rw", MS_RELATIME, ""},
      {"rw,nosuid,nodev,relatime", "rw,errors=remount-ro", MS_NOSUID | MS_NODEV | MS_RELATIME,
       "errors=remount-ro"},
      // No atime word: strict access times.
      {"ro,noexec", "ro,uid=1000,gid=1000,fmask=0022,dmask=0022,iocharset=utf8",
       MS_RDONLY | MS_NOEXEC | MS_STRICTATIME,
       "uid=1000,gid=1000,fmask=0022,dmask=0022,iocharset=utf8"},
      {"rw,noatime,nodiratime", "rw,sync,dirsync,lazytime,space_cache=v2,subvolid=5,subvol=/",
       MS_NOATIME | MS_NODIRATIME | MS_SYNCHRONOUS | MS_DIRSYNC | MS_LAZYTIME,
       "space_cache=v2,subvolid=5,subvol=/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountOptions);
    EXPECT_EQ(access::MountFlagsOf(c.mountOptions, c.superOptions), c.flags);
    EXPECT_EQ(access::MountDataOf(c.superOptions), c.data);
  }
  // A FUSE driver comes back with its options only; the device and the folder are named afresh
  // (the folder was relative to its working folder), and it does not stay in the foreground.
  EXPECT_EQ(access::FuseCommandOf("/usr/sbin/mount.exfat-fuse",
                                  {"mount.exfat-fuse", "-d", "-o", "allow_other,uid=1000",
                                   "-onoatime", "/dev/sdb1", "mnt"},
                                  "/dev/sdb1", "/media/anna/STICK"),
            (std::vector<std::string>{"/usr/sbin/mount.exfat-fuse", "-o", "allow_other,uid=1000",
                                      "-o", "noatime", "/dev/sdb1", "/media/anna/STICK"}));
}

TEST(MountNote, ReadsBackWhatItSaysAndNothingChangedOrOdd) {
  DeviceIdentity id;
  id.major = 8, id.minor = 17, id.sizeBytes = 8000000000, id.logicalBlockSize = 512;
  id.serial = "4C53 0001", id.model = "Cruzer", id.vendor = "SanDisk", id.fsUuid = "1A2B-3C4D";
  StickMount fuse;
  fuse.mountPoint = "/media/anna/MY STICK";
  fuse.root = "/";
  fuse.fsType = "fuseblk";
  fuse.source = "/dev/sdb1";
  fuse.sourceDevice = fuse.fileSystem = makedev(8, 17);
  fuse.flags = MS_NOSUID | MS_NODEV | MS_RELATIME;
  fuse.data = "user_id=0,group_id=0,allow_other";
  fuse.way = StickMount::Way::kFuse;
  fuse.fuseCommand = {"/usr/sbin/mount.exfat-fuse", "-o", "uid=1000", "/dev/sdb1",
                      "/media/anna/MY STICK"};
  fuse.guard = access::Guard::kImmutable;
  fuse.folderFlags = 0x80000;
  StickMount bind = fuse;
  bind.way = StickMount::Way::kBind;
  bind.mountPoint = "/srv/photos";
  bind.root = "/DCIM";
  bind.bindFrom = "/media/anna/MY STICK/DCIM";
  bind.fuseCommand.clear();
  const std::string text = record::EncodeMounts(id, {fuse, bind});
  const auto back = record::DecodeMounts(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->identity, id);
  ASSERT_EQ(back->mounts.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const StickMount& want = i == 0 ? fuse : bind;
    const StickMount& got = back->mounts[i];
    EXPECT_EQ(got.mountPoint, want.mountPoint);
    EXPECT_EQ(got.root, want.root);
    EXPECT_EQ(got.source, want.source);
    EXPECT_EQ(got.sourceDevice, want.sourceDevice);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.way, want.way);
    EXPECT_EQ(got.bindFrom, want.bindFrom);
    EXPECT_EQ(got.fuseCommand, want.fuseCommand);
    EXPECT_EQ(got.guard, want.guard);
    EXPECT_EQ(got.folderFlags, want.folderFlags);
  }
  // Any change the checksum does not cover, and odd contents under a valid checksum, are refused.
  std::string flipped = text;
  flipped[text.find("mount ") + 8] ^= 1;
  EXPECT_FALSE(record::DecodeMounts(flipped));
  EXPECT_FALSE(record::DecodeMounts(text.substr(0, text.size() - 3)));
  for (const std::string& point :
       {std::string("relative/path"), std::string("/media/../etc"), std::string("/")}) {
    StickMount odd = fuse;
    odd.mountPoint = point;
    EXPECT_FALSE(record::DecodeMounts(record::EncodeMounts(id, {odd}))) << point;
  }
  StickMount noProgram = fuse;
  noProgram.fuseCommand = {"mount.exfat-fuse", "/dev/sdb1", "/media/anna/MY STICK"};
  EXPECT_FALSE(record::DecodeMounts(record::EncodeMounts(id, {noProgram})));
}

// ---- real sticks --------------------------------------------------------------------------------

bool Immutable(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool on = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL);
  if (fd >= 0) ::close(fd);
  return on;
}

// MiBs of `image` that hold nothing but the scan's pattern.
int PatternMiBs(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  std::string mib(kMiB, '\0');
  int n = 0;
  while (in.read(mib.data(), kMiB)) n += mib == kPatternMiB;
  return n;
}

// A shell loop started as a process of its own (a program of the user's, not of the test).
struct Loop {
  pid_t pid = -1;
  explicit Loop(const std::string& script) {
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void Wait() {
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Loop() {
    if (pid > 0) ::kill(pid, SIGKILL), Wait();
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
  return n;
}

class StickAloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
    char tmpl[] = "/var/tmp/korvane-alone-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    root_ = scratch_ + "/state";
    raw_seam::Reset();
    scan_seam::Reset();
    seam::Reset();
    ClearStopRequest();
    raw_seam::SetRecordRoot(root_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    raw_seam::Reset();
    scan_seam::Reset();
    ClearStopRequest();
    drive_.reset();
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }

  void MakeStick(const std::string& fsType, const std::string& mountOptions = "") {
    std::string why;
    TestDrive::Options o;
    o.fsType = fsType;
    o.mountOptions = mountOptions;
    o.sizeBytes = 320 * kMiB;  // xfs takes no less
    drive_ = TestDrive::Make(o, &why);
    ASSERT_TRUE(drive_) << why;
    mount_ = drive_->mountPoint();
    ASSERT_EQ(RunCommand("head -c 1048576 /dev/urandom > '" + scratch_ + "/src' && cp '" +
                         scratch_ + "/src' '" + mount_ + "/base' && sync"),
              0);
    ASSERT_TRUE(drive_->Settle());
    src_ = ReadAll(scratch_ + "/src");
  }

  std::string scratch_, root_, mount_, src_;
  std::unique_ptr<TestDrive> drive_;
};

// Copies onto the stick and a reader hashing a file on it, throughout a scan: every copy that
// reported success is intact, every copy made while the stick was away failed where its writer
// saw it (none landed in the bare folder), the reader never saw other bytes, and the scan found
// no false bad MiB. A kernel file system (which this kernel guards while mounted) and FUSE's
// exFAT (which nothing guards, and which cannot be frozen).
TEST_F(StickAloneTest, WritersAndReadersBusyThroughoutAScanLoseNothing) {
  for (const char* fsType : {"ext4", "xfs", "btrfs", "exfat"}) {
    SCOPED_TRACE(fsType);
    MakeStick(fsType);
    if (HasFatalFailure()) return;
    const std::string stop = scratch_ + "/stop", wlog = scratch_ + "/writer",
                      rlog = scratch_ + "/reader";
    // A fresh start: the last round's logs would be read before this round's loops begin.
    for (const std::string& f : {stop, wlog, rlog}) std::filesystem::remove(f);
    const std::string want = HexOf(Sha256Of(src_.data(), src_.size()));
    // At most 120 copies reach the stick (it has room for them); the attempts while it is away
    // are not counted, however long a loaded machine keeps it away.
    Loop writer("i=0; ok=0; while [ ! -e '" + stop + "' ] && [ $ok -lt 120 ]; do i=$((i+1)); " +
                "if cp '" + scratch_ + "/src' '" + mount_ + "/w'$i 2>/dev/null && sync '" + mount_ +
                "/w'$i 2>/dev/null; then echo ok $i; ok=$((ok+1)); else echo fail $i; fi; " +
                "sleep 0.02; done > '" + wlog + "'");
    Loop reader("while [ ! -e '" + stop + "' ]; do h=$({ sha256sum < '" + mount_ +
                "/base'; } 2>/dev/null) && echo \"h ${h%% *}\" || echo err; done > '" + rlog + "'");
    auto oks = [&] { return Count(Lines(ReadAll(wlog)), "ok "); };
    for (int i = 0; i < 500 && oks() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int okBefore = oks();
    ASSERT_GE(okBefore, 3);
    // The stick stays away a while: the writers must meet it gone.
    raw_seam::SetStepHook([](uint64_t step, raw_seam::StepPoint) {
      if (step == 8) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    testing::RecordingWindow list, progress;
    WindowSink sink(list, progress);
    const ScanReport report = ScanBadBlocks(mount_, sink);
    raw_seam::SetStepHook(nullptr);
    for (int i = 0; i < 500 && oks() < okBefore + 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(stop) << "";
    writer.Wait();
    reader.Wait();

    EXPECT_EQ(report.end, ScanReport::End::kCompleted);
    EXPECT_GT(report.testedSteps, 100u);
    EXPECT_EQ(uint64_t(report.goodSteps), report.testedSteps) << "a false bad MiB";
    const auto lines = list.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], access::AwayForCheckLine({mount_}));
    EXPECT_EQ(lines[2], access::GiveBackLines({{mount_}, {}})[0]);
    EXPECT_TRUE(access::IsMountedAt(mount_));
    EXPECT_FALSE(Immutable(mount_));

    const auto written = Lines(ReadAll(wlog));
    EXPECT_GT(Count(written, "fail "), 0) << "no copy met the stick away";
    if (Count(written, "ok ") < okBefore + 3) {
      std::string why;
      RunCommand("grep ' " + mount_ + " ' /proc/self/mountinfo; lsattr -d '" + mount_ + "'; cp '" +
                     scratch_ + "/src' '" + mount_ + "/probe' 2>&1; tail -n 5 '" + wlog + "'",
                 &why);
      ADD_FAILURE() << "no copy after the stick came back (" << okBefore << " before): " << why;
    }
    const auto read = Lines(ReadAll(rlog));
    EXPECT_GT(Count(read, "h "), 0);
    EXPECT_EQ(Count(read, "h " + want), Count(read, "h ")) << "the reader saw other bytes";
    // Nothing landed in the bare folder below the stick.
    ASSERT_TRUE(drive_->Unmount());
    EXPECT_TRUE(std::filesystem::is_empty(mount_));
    ASSERT_TRUE(drive_->Remount());
    for (const std::string& line : written) {
      if (line.rfind("ok ", 0) != 0) continue;
      EXPECT_EQ(ReadAll(mount_ + "/w" + line.substr(3)), src_) << "copy " << line.substr(3);
    }
    EXPECT_TRUE(record::MountRecordFiles().empty());
    EXPECT_TRUE(PendingRepairs().empty());
    drive_.reset();
  }
}

// A stick someone holds: nothing written, nothing unmounted, the holder named with its process.
TEST_F(StickAloneTest, AStickHeldByAProgramIsLeftAsItWasWithTheProgramNamed) {
  // Without access times btrfs has nothing of its own to write while it is held (ext4 commits its
  // journal a few seconds after every mount).
  MakeStick("btrfs", "noatime");
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunCommand("sync -f '" + mount_ + "'"), 0);
  const auto before = drive_->HashPerMiB();
  struct Case {
    const char* what;
    std::string script;
    std::string says;  // with %1 the process id
  };
  const Case cases[] = {
      {"a file open", "exec 3<'" + mount_ + "/base'; exec sleep 60",
       "sleep（进程号 %1）打开了 " + mount_ + "/base"},
      {"a terminal in a folder of it", "cd '" + mount_ + "' && exec sleep 60",
       "sleep（进程号 %1）的工作文件夹在 U 盘上"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loop holder(c.script);
    // Until it holds the stick.
    for (int i = 0; i < 300; ++i) {
      const std::string comm = ReadAll("/proc/" + std::to_string(holder.pid) + "/comm");
      if (comm == "sleep\n") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testing::RecordingWindow list, progress;
    WindowSink sink(list, progress);
    bool stepped = false;
    raw_seam::SetStepHook([&](uint64_t, raw_seam::StepPoint) { stepped = true; }, true);
    const ScanReport report = ScanBadBlocks(mount_, sink);
    raw_seam::SetStepHook(nullptr);
    EXPECT_FALSE(stepped);
    EXPECT_EQ(report.end, ScanReport::End::kNotStarted);
    const auto lines = list.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "正在使用 U 盘 " + drive_->device() + " 的程序：");
    std::string says = c.says;
    says.replace(says.find("%1"), 2, std::to_string(holder.pid));
    EXPECT_EQ(lines[1], says);
    // The last line, the verdict, says what to do.
    EXPECT_EQ(lines[2].rfind("U 盘 " + drive_->device() + " 正被这些程序使用", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("然后再试"), std::string::npos) << lines[2];
    EXPECT_TRUE(access::IsMountedAt(mount_));
    EXPECT_FALSE(Immutable(mount_));
    EXPECT_EQ(drive_->HashPerMiB(), before);
    EXPECT_TRUE(record::MountRecordFiles().empty());
  }
}

// SIGKILL while the stick is away: of the helper alone (its guardian puts the data back and mounts
// the stick again), and of the helper with its guardian (a power cut: the stick stays away, closed
// to writers, until the next repair puts the data back and mounts it).
TEST_F(StickAloneTest, AKillWhileTheStickIsAwayEndsWithItsDataBackAndMounted) {
  for (const char* fsType : {"ext4", "exfat"}) {
    for (const bool guardianToo : {false, true}) {
      SCOPED_TRACE(std::string(fsType) + (guardianToo ? ", guardian too" : ", helper only"));
      MakeStick(fsType);
      if (HasFatalFailure()) return;
      auto run = testing::StartHelper(
          scratch_, root_, 1, {"scan", mount_},
          {std::string("KORVANE_TEST_DIE_AT=pattern:20") + (guardianToo ? "" : ":helper")}, false);
      EXPECT_EQ(testing::WaitHelper(run), 128 + SIGKILL);
      // The guardian, if it lives, is done once it has let go of the stick's records.
      for (int i = 0; i < 500 && !guardianToo && !record::MountRecordFiles().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (guardianToo) {
        EXPECT_FALSE(access::IsMountedAt(mount_));
        EXPECT_TRUE(Immutable(mount_)) << "the bare folder is open to writers";
        EXPECT_FALSE(PendingRepairs().empty());
        auto repair = testing::StartHelper(scratch_, root_, 2, {"repair"}, {}, false);
        EXPECT_EQ(testing::WaitHelper(repair), 0) << ReadAll(repair.outFile);
        const auto said = Lines(ReadAll(repair.outFile));
        ASSERT_EQ(said.size(), 2u) << ReadAll(repair.outFile);
        EXPECT_EQ(said[1], access::GiveBackLines({{mount_}, {}})[0]);
      }
      for (int i = 0; i < 500 && !access::IsMountedAt(mount_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(access::IsMountedAt(mount_));
      EXPECT_FALSE(Immutable(mount_));
      EXPECT_EQ(ReadAll(mount_ + "/base"), src_);
      EXPECT_TRUE(record::RecordFiles().empty());
      EXPECT_TRUE(record::MountRecordFiles().empty());
      EXPECT_TRUE(PendingRepairs().empty());
      // The file system mounted again writes its own blocks: what counts is that no MiB holds the
      // scan's pattern and the file system is sound.
      ASSERT_TRUE(drive_->Unmount());
      EXPECT_EQ(PatternMiBs(drive_->image()), 0);
      std::string out;
      EXPECT_EQ(
          RunCommand(std::string(fsType) == "ext4" ? "fsck.ext4 -fn '" + drive_->device() + "'"
                                                   : "fsck.exfat -n '" + drive_->device() + "'",
                     &out),
          0)
          << out;
      drive_.reset();
    }
  }
}

}  // namespace
}  // namespace korvane
