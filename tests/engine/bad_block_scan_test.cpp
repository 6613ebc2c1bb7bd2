// SPDX-License-Identifier: GPL-3.0-or-later
// The bad-block scan on real drives: the scan reads and writes an unmounted loop view of a mounted
// drive's image (this kernel refuses writes to the mounted device itself), freezes the mounted file
// system, and must leave every byte as it found it.
#include "engine/scan/bad_block_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/access/access_words.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/scan_geometry.h"
#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/raw_seam.h"
#include "engine/run/stop_request.h"
#include "engine/scan/scan_report.h"
#include "engine/scan/scan_seam.h"
#include "engine/test_page_state.h"
#include "tests/engine/scan_fixture.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

// ---- geometry -----------------------------------------------------------------------------------

TEST(ScanGeometryTest, StepsFollowClustersOrFallBackToVolumeSize) {
  struct Case {
    const char* what;
    uint32_t sectorsPerCluster, bytesPerSector, totalClusters;
    uint64_t volumeBytes;
    uint32_t clustersPerStep;
    uint64_t steps;
    bool fromVolumeSize;
  };
  const Case cases[] = {
      {"4 KiB clusters", 8, 512, 1'000'000, 0, 256, 3'906, false},
      {"3 KiB clusters drop the remainder", 6, 512, 1'000'000, 0, 341, 2'932, false},
      {"1 MiB clusters", 2048, 512, 5'000, 0, 1, 5'000, false},
      {"2 MiB clusters", 4096, 512, 3'000, 6'000 * kMiB + 5, 0, 6'000, true},
      {"failed query", 0, 0, 0, 300 * kMiB + 4095, 0, 300, true},
      {"failed query, size unknown", 0, 0, 0, 0, 0, 0, true},
      {"sector size alone", 0, 4096, 1'000, 10 * kMiB, 0, 10, true},
      {"past 2,048 steps", 8, 512, 4'000'000'000u, 0, 256, 15'625'000, false},
      {"product wraps in 32 bits", 0x10000, 0x10000, 1'000, 7 * kMiB, 0, 7, true},
  };
  for (const Case& c : cases) {
    const ScanGeometry g =
        ComputeScanGeometry(c.sectorsPerCluster, c.bytesPerSector, c.totalClusters, c.volumeBytes);
    EXPECT_EQ(g.clustersPerStep, c.clustersPerStep) << c.what;
    EXPECT_EQ(g.stepCount, c.steps) << c.what;
    EXPECT_EQ(g.fromVolumeSize, c.fromVolumeSize) << c.what;
  }
  EXPECT_EQ(ScanStepPosition(2'048), 2'147'483'648ull);
  EXPECT_EQ(ScanStepPosition(15'624'999), 15'624'999ull * kMiB);
}

// ---- which devices hold the system --------------------------------------------------------------

// A small sysfs: disk sda with partitions sda1 and sda2, dm-0 built on sda2, dm-1 on dm-0, and an
// unrelated disk sdb.
class FakeSysfs {
 public:
  FakeSysfs() {
    char tmpl[] = "/tmp/korvane-sysfs-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    Add("sda", "devices/pci/block/sda", 8, 0);
    Add("sda1", "devices/pci/block/sda/sda1", 8, 1);
    Add("sda2", "devices/pci/block/sda/sda2", 8, 2);
    Add("sdb", "devices/pci/block/sdb", 8, 16);
    Add("dm-0", "devices/virtual/block/dm-0", 254, 0);
    Add("dm-1", "devices/virtual/block/dm-1", 254, 1);
    Slave("devices/virtual/block/dm-0", "sda2", "devices/pci/block/sda/sda2");
    Slave("devices/virtual/block/dm-1", "dm-0", "devices/virtual/block/dm-0");
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  const std::string& root() const { return root_; }

 private:
  void Add(const std::string&, const std::string& dir, unsigned ma, unsigned mi) {
    std::filesystem::create_directories(root_ + "/" + dir);
    std::ofstream(root_ + "/" + dir + "/dev") << ma << ":" << mi << "\n";
    std::filesystem::create_directories(root_ + "/dev/block");
    std::filesystem::create_directory_symlink(
        root_ + "/" + dir, root_ + "/dev/block/" + std::to_string(ma) + ":" + std::to_string(mi));
  }
  void Slave(const std::string& holder, const std::string& name, const std::string& target) {
    std::filesystem::create_directories(root_ + "/" + holder + "/slaves");
    std::filesystem::create_directory_symlink(root_ + "/" + target,
                                              root_ + "/" + holder + "/slaves/" + name);
  }
  std::string root_;
};

TEST(ScanDeviceTest, AContainingDeviceIsTheSameDiskItsPartitionOrWhatAStackIsBuiltOn) {
  FakeSysfs sys;
  const dev_t sda = makedev(8, 0), sda1 = makedev(8, 1), sda2 = makedev(8, 2), sdb = makedev(8, 16),
              dm0 = makedev(254, 0), dm1 = makedev(254, 1);
  struct Case {
    const char* what;
    dev_t outer, inner;
    bool contains;
  };
  const Case cases[] = {
      {"same device", sda1, sda1, true},
      {"the disk of a partition", sda, sda1, true},
      {"a partition does not hold its disk", sda1, sda, false},
      {"a sibling partition", sda1, sda2, false},
      {"a stacked device's base", sda2, dm0, true},
      {"the disk under a stack", sda, dm0, true},
      {"two levels of stacking", sda, dm1, true},
      {"a partition outside the stack", sda1, dm1, false},
      {"another disk", sdb, sda1, false},
      {"a device sysfs does not know", makedev(7, 99), sda1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceContains(c.outer, c.inner, sys.root()), c.contains) << c.what;
}

TEST(ScanDeviceTest, TheRootFileSystemsDeviceIsRecognised) {
  const auto root = FindMount("/");
  struct stat st {};
  if (!root || ::stat(root->source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    GTEST_SKIP() << "the root file system is on no block device here";
  EXPECT_TRUE(HoldsSystemRoot(root->source)) << root->source;
  EXPECT_FALSE(HoldsSystemRoot("/dev/null"));
}

// ---- real drives --------------------------------------------------------------------------------

TEST_F(ThreadedScanTest, FullScanOfAPopulatedDriveCountsEveryStepAndChangesNoByte) {
  struct Case {
    const char* fsType;
    bool testHoldsFreeze;  // ext4 rewrites its superblock on every freeze: hold one for the test
  };
  for (const Case c : {Case{"btrfs", false}, Case{"ext4", true}}) {
    SCOPED_TRACE(c.fsType);
    MakeDrive(c.fsType);
    if (HasFatalFailure()) return;
    std::optional<HeldFreeze> held;
    if (c.testHoldsFreeze) {
      held.emplace(drive_->mountPoint());
      ASSERT_TRUE(held->ok());
    }
    const auto before = drive_->HashPerMiB();
    // Positions past the start are the step's own: the pattern sits exactly there mid-step.
    std::mutex mu;
    std::vector<uint64_t> checked;
    raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
      if (step == 0 || step == 7 || step + 1 == steps_) {
        EXPECT_EQ(ImageMiB(step), kPatternMiB) << "step " << step;
        std::lock_guard lock(mu);
        checked.push_back(step);
      }
    });
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    EXPECT_EQ(fresh.page.list.lines(), std::vector<std::string>{Total(steps_)});
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<uint64_t>{0, 7, steps_ - 1}));
    const auto texts = fresh.progress.texts();
    ASSERT_EQ(texts.size(), steps_ + 1);
    EXPECT_EQ(texts.front(), "测试u盘的1M");
    EXPECT_EQ(texts[steps_ - 1], "测试u盘的" + std::to_string(steps_) + "M");
    EXPECT_EQ(drive_->HashPerMiB(), before);
    held.reset();
    raw_seam::SetStepHook(nullptr);
    ExpectFilesVerify();
    ASSERT_TRUE(drive_->Unmount());
    const std::string check = std::string(c.fsType) == "ext4" ? "fsck.ext4 -fn " : "btrfs check ";
    std::string out;
    EXPECT_EQ(RunCommand(check + drive_->device(), &out), 0) << out;
    ASSERT_TRUE(drive_->Remount());
    ExpectFilesVerify();
    drive_.reset();
  }
}

// exFAT through FUSE: the kernel does not guard its device and the file system cannot be frozen,
// so nothing would keep writers out: the stick is unmounted for the scan (its driver gone from the
// device first) and mounted back after, every byte as it was.
TEST_F(ThreadedScanTest, AnExfatDriveIsUnmountedForTheScanAndMountedBackUnchanged) {
  MakeDrive("exfat", 128 * kMiB, /*view=*/false);
  if (HasFatalFailure()) return;
  const auto before = drive_->HashUnmounted();
  ASSERT_FALSE(before.empty());
  ScanNow();
  EXPECT_EQ(
      controls_.page.list.lines(),
      (std::vector<std::string>{access::AwayForCheckLine({drive_->mountPoint()}), Total(steps_),
                                access::GiveBackLines({{drive_->mountPoint()}, {}})[0]}));
  EXPECT_EQ(drive_->HashUnmounted(), before);
  ExpectFilesVerify();
}

TEST_F(ThreadedScanTest, ScanWalksPastTwoGibibytesAtEachStepsOwnPosition) {
  MakeDrive("btrfs", 2100 * kMiB);
  if (HasFatalFailure()) return;
  ASSERT_GT(steps_, 2050u);
  bool seen = false;
  raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
    if (step != 2049) return;
    EXPECT_EQ(ImageMiB(2049), kPatternMiB);
    EXPECT_NE(ImageMiB(1), kPatternMiB);  // where a position cut to 31 bits would land
    seen = true;
    RequestStop();
  });
  const auto before = drive_->HashPerMiB();
  const ScanReport report = ScanNow();
  EXPECT_TRUE(seen);
  EXPECT_EQ(report.end, ScanReport::End::kStopped);
  // The stop lands after the step in hand: 2049 is the 2,050th.
  EXPECT_EQ(report.testedSteps, 2050u);
  EXPECT_EQ(report.goodSteps, 2050);
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

// Failures at exact transfers of one step (the services layer's seam on the view), and what the
// list, the count and the drive show afterwards. Per step: read 1 saves, write 1 is the pattern,
// read 2 reads it back, write 2 restores, read 3 checks the restore (the record lets go of a step
// only once its data reads back).
TEST_F(ThreadedScanTest, FailedTransfersOfAStepAreReportedAndItsDataIsBackInPlace) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const uint64_t k = 3;  // the faulty step, shown as 4M
  const std::string dev = view_;
  struct Case {
    const char* what;
    seam::Op op;
    uint64_t nth;  // of `op` within step k
    uint32_t times;
    int error;
    uint32_t shortBy;
    std::vector<std::string> lines;  // before the last line
    uint64_t good;
  };
  const Case cases[] = {
      {"save read fails", seam::Op::kRead, 1, 1, EIO, 0, {"bad block ", "测试u盘的4M"}, steps_ - 1},
      {"save read short", seam::Op::kRead, 1, 1, 0, 512, {"bad block ", "测试u盘的4M"}, steps_ - 1},
      {"pattern write fails", seam::Op::kWrite, 1, 1, EIO, 0, {"bad block "}, steps_ - 1},
      {"pattern write short", seam::Op::kWrite, 1, 1, 0, 4096, {"bad block "}, steps_ - 1},
      {"read-back fails", seam::Op::kRead, 2, 1, EIO, 0, {"bad block "}, steps_ - 1},
      {"read-back short", seam::Op::kRead, 2, 1, 0, 512, {"bad block "}, steps_ - 1},
      {"restore fails four times, then takes", seam::Op::kWrite, 2, 4, EIO, 0, {}, steps_},
      {"restore short twice", seam::Op::kWrite, 2, 2, 0, 4096, {}, steps_},
  };
  const auto before = drive_->HashPerMiB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam::Reset();
    seam::SetRawVolumePath(dev);
    const uint64_t perStep = c.op == seam::Op::kRead ? 3 : 2;
    seam::AddFault({c.op, perStep * k + c.nth, c.times, c.error, c.shortBy, dev});
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    std::vector<std::string> expected = c.lines;
    expected.push_back(Total(c.good));
    EXPECT_EQ(fresh.page.list.lines(), expected);
    EXPECT_EQ(drive_->HashPerMiB(), before);
  }
  ExpectFilesVerify();
}

// A drive that keeps all but one byte of the pattern: the step is not counted, says nothing, and
// its data is back (and checked) before the verdict.
TEST_F(ThreadedScanTest, AReadBackThatDiffersInOneByteIsNotCountedAndSaysNothing) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const auto before = drive_->HashPerMiB();
  const int fd = ::open(view_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* sector = nullptr;
  ASSERT_EQ(::posix_memalign(&sector, 4096, 4096), 0);
  struct Case {
    const char* what;
    char byte;
    uint64_t step;
    std::size_t offset;  // within the step
  };
  const Case cases[] = {
      {"a '#' in the middle", '#', 9, 700'001},
      {"a zero at the start", '\0', 10, 0},
      {"a zero in the last byte", '\0', 11, kMiB - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
      if (step != c.step) return;
      // The pattern is on the drive: spoil one byte of it, as a weak cell would.
      std::memset(sector, '$', 4096);
      static_cast<char*>(sector)[c.offset % 4096] = c.byte;
      const off_t at = static_cast<off_t>(ScanStepPosition(step) + c.offset / 4096 * 4096);
      ASSERT_EQ(::pwrite(fd, sector, 4096, at), 4096);
    });
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    EXPECT_EQ(fresh.page.list.lines(), std::vector<std::string>{Total(steps_ - 1)});
    EXPECT_EQ(drive_->HashPerMiB(), before);
  }
  std::free(sector);
  ::close(fd);
}

TEST_F(ThreadedScanTest, AStepThatCannotBeWrittenBackIsNamedKeptAndEndsTheScan) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const uint64_t k = 2;
  const auto before = drive_->HashPerMiB();
  const std::string original = ImageMiB(k);
  struct Case {
    const char* what;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"the drive fails every write back", EIO, "读写错误：Input/output error"},
      {"the kernel refuses every write back", EBUSY, "设备已挂载，系统不允许直接写入（EBUSY）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam::Reset();
    seam::SetRawVolumePath(view_);
    seam::AddFault({seam::Op::kWrite, 2 * k + 2, 1000, c.error, 0, view_});
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    const std::string rescue =
        scratch_ + "/korvane-rescue-" + view_.substr(view_.rfind('/') + 1) + "-3M.bin";
    auto lines = fresh.page.list.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The record still holds the step's data: the last line names it and the repair.
    EXPECT_EQ(lines[2].rfind(
                  "检测中断：未能写回的原数据保存在恢复记录 " + scratch_ + "/state/records/", 0),
              0u)
        << lines[2];
    EXPECT_NE(lines[2].find("korvane-raw repair"), std::string::npos);
    lines.pop_back();
    EXPECT_EQ(lines, (std::vector<std::string>{"第3M（" + view_ +
                                                   " 偏移 2097152 字节）的原数据无法写回（" +
                                                   c.reason + "），已保存到 " + rescue,
                                               "检测未完成：已测试3M，其中完好3M"}));
    // Six writes back were tried, then no further step was touched.
    EXPECT_EQ(seam::CallCount(seam::Op::kWrite), 2 * k + 1 + 6);
    EXPECT_EQ(ImageMiB(k), kPatternMiB);
    struct stat st {};
    ASSERT_EQ(::stat(rescue.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(rescue), original);
    // What the rescue file holds is all it takes to put the drive right.
    seam::Reset();
    ASSERT_EQ(RunCommand("dd if='" + rescue + "' of='" + view_ +
                         "' bs=1M seek=2 count=1 oflag=direct conv=notrunc"),
              0);
    EXPECT_EQ(drive_->HashPerMiB(), before);
    std::filesystem::remove(rescue);
  }
}

// A refusal by the kernel further on ends what was begun with one line and says how far it got.
TEST_F(ThreadedScanTest, AWriteTheKernelRefusesStopsTheScanWithOneLineAndChangesNothing) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const auto before = drive_->HashPerMiB();
  seam::AddFault({seam::Op::kWrite, 2 * 5 + 1, 1, EPERM, 0, view_});
  RecordingControls fresh;
  fresh.page.m_strWorkFile = workFile_;
  ScanNow();
  EXPECT_EQ(fresh.page.list.lines(),
            (std::vector<std::string>{
                "系统拒绝写入磁盘设备 " + view_ + "：权限不够（需要 root），检测已停止",
                "检测未完成：已测试5M，其中完好5M"}));
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

TEST_F(ThreadedScanTest, AScanThatCannotStartSaysWhyInOneLineAndWritesNothing) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const std::string regular = scratch_ + "/not-a-device";
  std::ofstream(regular) << std::string(4 * kMiB, 'x');
  const auto before = drive_->HashPerMiB();
  struct Case {
    const char* what;
    std::string raw;
    std::string systemDevice;
    std::optional<int> openError;
    std::string line;
  };
  const Case cases[] = {
      {"no such device",
       "/dev/korvane-gone",
       "",
       {},
       "无法打开磁盘设备 /dev/korvane-gone：找不到设备（可能已拔出）"},
      {"a regular file", regular, "", {}, "无法打开磁盘设备 " + regular + "：不是磁盘设备"},
      {"no right to open", view_, "", EACCES,
       "无法打开磁盘设备 " + view_ + "：权限不够（需要 root）"},
      {"the system's own disk",
       view_,
       view_,
       {},
       "磁盘设备 " + view_ + " 上运行着当前系统，不能在它上面做坏块检测"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam::Reset();
    seam::SetSystemDevice(c.systemDevice);
    seam::SetRawVolumePath(c.raw);
    if (c.openError) seam::AddFault({seam::Op::kOpen, 1, 10, *c.openError, 0, c.raw});
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    EXPECT_EQ(fresh.page.list.lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(seam::CallCount(seam::Op::kWrite), 0u);
    EXPECT_EQ(fresh.progress.texts(), std::vector<std::string>{""});
  }
  EXPECT_EQ(ReadAll(regular), std::string(4 * kMiB, 'x'));
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

// ---- a drive that fails at chosen MiB
// ------------------------------------------------------------

// The scan's data path on a FUSE-served drive that fails or drops transfers at chosen MiB ranges;
// the mounted drive only lends its geometry and its file system to freeze.
TEST_F(ThreadedScanTest, FaultsAtChosenMebibytesOfASlowDrive) {
  MakeDrive("btrfs", 128 * kMiB, /*view=*/false);
  if (HasFatalFailure()) return;
  testing::SlowDrive::Options o;
  o.sizeBytes = 128 * kMiB;
  o.writeMBps = 400;
  o.readMBps = 400;
  o.fsType = "";
  std::string why;
  auto slow = testing::SlowDrive::Make(o, &why);
  if (!slow) GTEST_SKIP() << "no slow drive: " << why;
  ASSERT_EQ(RunCommand("dd if=/dev/urandom of='" + slow->device() +
                       "' bs=1M count=128 oflag=direct status=none"),
            0);
  seam::SetRawVolumePath(slow->device());
  using K = testing::SlowDrive::FaultKind;
  const std::string rescue = scratch_ + "/korvane-rescue-" +
                             slow->device().substr(slow->device().rfind('/') + 1) + "-4M.bin";
  struct Case {
    const char* what;
    testing::SlowDrive::Fault fault;  // skip and count are in 1 MiB transfers
    std::vector<std::string> lines;
    bool patternLeft;  // the drive never took the data back
  };
  const Case cases[] = {
      {"the fifth step's save read fails",
       {K::kReadEIO, 4, 4},
       {"bad block ", "测试u盘的5M", Total(steps_ - 1)},
       false},
      {"a pattern write fails",
       {K::kWriteEIO, 2, 2, 0, 1},
       {"bad block ", Total(steps_ - 1)},
       false},
      {"a read-back fails", {K::kReadEIO, 3, 3, 1, 1}, {"bad block ", Total(steps_ - 1)}, false},
      {"the drive drops the writes of a step", {K::kDropWrite, 7, 7}, {Total(steps_ - 1)}, false},
      {"the write back fails three times, then takes",
       {K::kWriteEIO, 3, 3, 1, 3},
       {Total(steps_)},
       false},
      {"the write back never takes",
       {K::kWriteEIO, 3, 3, 1, -1},
       {"第4M（" + slow->device() +
            " 偏移 3145728 字节）的原数据无法写回（读写错误：Input/output error），已保存到 " +
            rescue,
        "检测未完成：已测试4M，其中完好4M"},
       true},
  };
  const auto before = slow->HashPerMiB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slow->SetFaults({c.fault});
    // After a failed fifth step the sixth is tested at 5,242,880 and nowhere else.
    std::vector<std::string> midSixth;
    raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
      if (step == 5 && c.fault.kind == K::kReadEIO && c.fault.firstMiB == 4)
        midSixth = slow->HashPerMiB();
    });
    RecordingControls fresh;
    fresh.page.m_strWorkFile = workFile_;
    ScanNow();
    slow->ClearFaults();
    auto lines = fresh.page.list.lines();
    if (c.patternLeft) {
      // The record still holds the step's data, and the last line says how to put it back.
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind("检测中断：未能写回的原数据保存在恢复记录 ", 0), 0u)
          << lines.back();
      lines.pop_back();
    }
    EXPECT_EQ(lines, c.lines);
    if (!midSixth.empty()) {
      ASSERT_EQ(midSixth.size(), before.size());
      for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(midSixth[i] != before[i], i == 5) << "MiB " << i << " mid-way through step 6";
    }
    if (c.patternLeft) {
      const auto after = slow->HashPerMiB();
      for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i] != before[i], i == 3) << "MiB " << i;
      ASSERT_EQ(RunCommand("dd if='" + rescue + "' of='" + slow->device() +
                           "' bs=1M seek=3 count=1 oflag=direct conv=notrunc"),
                0);
    }
    EXPECT_EQ(slow->HashPerMiB(), before);
  }
}

// ---- freezing -----------------------------------------------------------------------------------

TEST_F(ThreadedScanTest, WriterWaitsForTheStepAndGoesOnAfterIt) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  std::atomic<int> sequence{0}, hookDone{0}, writerDone{0};
  std::atomic<bool> writerStarting{false};
  std::thread writer;
  const std::string newFile = drive_->mountPoint() + "/written-during-scan";
  raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
    if (step != 4) return;
    writer = std::thread([&] {
      writerStarting = true;
      std::ofstream(newFile) << "after the step";
      writerDone = ++sequence;
    });
    while (!writerStarting) std::this_thread::yield();
    // Widen the step so a writer that is not held off gets through inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hookDone = ++sequence;
  });
  FreezeProbingWindow list(drive_->mountPoint()), progress(drive_->mountPoint());
  WindowSink sink(list, progress);
  const ScanReport report = ScanBadBlocks(workFile_, sink);
  writer.join();
  EXPECT_GT(writerDone.load(), hookDone.load())
      << "the writer got in while the step held the pattern";
  EXPECT_EQ(ReadAll(newFile), "after the step");
  EXPECT_EQ(report.end, ScanReport::End::kCompleted);
  EXPECT_EQ(report.goodSteps, static_cast<int32_t>(steps_));
  EXPECT_EQ(progress.calls(), static_cast<int>(steps_) + 1);  // a text a step, then cleared
  EXPECT_EQ(progress.callsWhileFrozen(), 0);
}

TEST_F(ThreadedScanTest, NoWindowCallWhileFrozenAndThawedAfterFailures) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  // A failed save read, a failed pattern write and a refusal, each with its lines to append.
  seam::AddFault({seam::Op::kRead, 1, 1, EIO, 0, view_});
  seam::AddFault({seam::Op::kWrite, 3, 1, EIO, 0, view_});
  seam::AddFault({seam::Op::kWrite, 9, 1, EROFS, 0, view_});
  bool frozenMidStep = false;
  raw_seam::SetStepHook([&](uint64_t, raw_seam::StepPoint) {
    frozenMidStep = HeldFreeze(drive_->mountPoint()).ok() == false;
  });
  FreezeProbingWindow list(drive_->mountPoint()), progress(drive_->mountPoint());
  WindowSink sink(list, progress);
  const ScanReport report = ScanBadBlocks(workFile_, sink);
  EXPECT_TRUE(frozenMidStep);
  EXPECT_EQ(list.lines(), (std::vector<std::string>{
                              "bad block ", "测试u盘的1M", "bad block ",
                              "系统拒绝写入磁盘设备 " + view_ + "：设备是只读的，检测已停止",
                              "检测未完成：已测试5M，其中完好3M"}));
  EXPECT_EQ(report.end, ScanReport::End::kHalted);
  EXPECT_EQ(list.callsWhileFrozen() + progress.callsWhileFrozen(), 0);
  EXPECT_GT(list.calls(), 0);
}

// ---- stopping -----------------------------------------------------------------------------------

TEST_F(ThreadedScanTest, AStopRequestFinishesTheStepInHandAndLeavesEveryByte) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const auto before = drive_->HashPerMiB();
  raw_seam::SetStepHook([](uint64_t step, raw_seam::StepPoint) {
    if (step == 6) RequestStop();
  });
  ScanNow();
  // Step 6 (the seventh MiB) is finished and restored; step 7 never starts.
  EXPECT_EQ(controls_.page.list.lines(),
            std::vector<std::string>{"检测已中止：已测试7M，其中完好7M"});
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

std::atomic<int> g_signalsSeen{0};
std::atomic<pthread_t> g_signalThread{};

void OnStopSignal(int) {
  g_signalThread = pthread_self();
  ++g_signalsSeen;
  RequestStop();
}

TEST_F(ThreadedScanTest, SignalDuringAFrozenStepIsHandledElsewhereAndTheStepCompletes) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const auto before = drive_->HashPerMiB();
  struct sigaction action {
  }, old{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &action, &old), 0);
  g_signalsSeen = 0;
  pthread_t scanThread{};
  bool frozenWhenSignalled = false;
  int blockedHere = 0;
  raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
    if (step != 3) return;
    frozenWhenSignalled = !HeldFreeze(drive_->mountPoint()).ok();
    scanThread = pthread_self();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) blockedHere += sigismember(&mask, sig);
    ::kill(::getpid(), SIGTERM);
    // The handler runs on the test's thread (waiting in join); give it the time it needs.
    for (int i = 0; i < 5000 && g_signalsSeen == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ScanReport report;
  std::thread worker([&] { report = ScanNow(); });
  worker.join();
  ::sigaction(SIGTERM, &old, nullptr);
  EXPECT_TRUE(frozenWhenSignalled);
  EXPECT_EQ(blockedHere, 3) << "stop signals could run their handler on the scanning thread";
  ASSERT_EQ(g_signalsSeen.load(), 1);
  EXPECT_FALSE(pthread_equal(g_signalThread.load(), scanThread));
  EXPECT_EQ(report.end, ScanReport::End::kStopped);
  EXPECT_EQ(report.testedSteps, 4u);
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

TEST_F(ThreadedScanTest, StopAtAnUnplannedMomentEndsWithinAStep) {
  MakeDrive("btrfs");
  if (HasFatalFailure()) return;
  const auto before = drive_->HashPerMiB();
  // The stop comes whenever this thread gets to it; from step 20 on the scan waits for it, so a
  // slow machine cannot let the scan finish first.
  std::atomic<bool> stopSent{false};
  std::atomic<uint64_t> reached{0};  // steps begun
  raw_seam::SetStepHook([&](uint64_t step, raw_seam::StepPoint) {
    for (uint64_t seen = reached;
         step + 1 > seen && !reached.compare_exchange_weak(seen, step + 1);) {
    }
    while (step >= 20 && !stopSent) std::this_thread::yield();
  });
  std::thread worker([&] { ScanNow(); });
  while (reached < 10) std::this_thread::yield();
  RequestStop();
  const uint64_t reachedAtStop = reached;
  stopSent = true;
  worker.join();
  const auto lines = controls_.page.list.lines();
  ASSERT_EQ(lines.size(), 1u);
  unsigned long long tested = 0, good = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "检测已中止：已测试%lluM，其中完好%lluM", &tested, &good),
            2)
      << lines[0];
  EXPECT_EQ(good, tested);
  EXPECT_GE(tested, 10u);
  // The step under way finishes; at most the next one may have begun.
  EXPECT_LE(tested, std::min<uint64_t>(reachedAtStop + 1, 24));
  EXPECT_EQ(drive_->HashPerMiB(), before);
}

}  // namespace
}  // namespace korvane
