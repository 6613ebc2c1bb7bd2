// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/throughput_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::RecordingPage;
using testing::TestDrive;

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

TEST(SpeedKBpsTest, KilobytesOfCompletedBlocksOverElapsedSeconds) {
  struct Case {
    uint32_t size;
    int32_t blocks;
    nanoseconds elapsed;
    double want;
  };
  const Case cases[] = {
      {1024, 200, 250ms, 800.0},
      // A pass that crosses a minute keeps the minute.
      {1 * kMiB, 32, 65250ms, 1024.0 * 32 / 65.25},
      // Below a millisecond the figure still comes out: the clock's full resolution counts.
      {4096, 1, 250us, 16000.0},
      {512, 3, 1500ns, 0.5 * 3 / 1.5e-6},
      // Sizes near 4 GiB stay unsigned.
      {0xFFFFFC00u, 1, 1s, 4194303.0},
      // No time, no blocks or empty blocks: 0.0, never a division by zero.
      {1024, 200, 0ns, 0.0},
      {4096, 0, 1s, 0.0},
      {0, 200, 1s, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size << " x " << c.blocks << " in " << c.elapsed.count() << " ns");
    const double got = SpeedKBps(c.size, c.blocks, c.elapsed);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, c.want, c.want * 1e-12);
  }
  EXPECT_NEAR(SpeedKBps(1 * kMiB, 32, 65250ms), 502.19, 0.005);
}

// A clock that moves on by `step` at every reading: each pass then lasts exactly `step`, however
// long its transfers really took.
void SetSteppingClock(nanoseconds step) {
  auto now = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
  seam::SetClock([now, step] { return nanoseconds(now->fetch_add(step.count())); });
}

// Probes on a real ext4 drive (loop device, O_DIRECT) with a freshly created work file.
class ThroughputProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::Reset();
    if (std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
    std::string why;
    drive_ = TestDrive::Make(Options(), &why);
    if (!drive_) GTEST_SKIP() << "cannot make a " << Options().fsType << " drive: " << why;
    const std::string program = drive_->mountPoint() + "/korvane";
    ASSERT_EQ(testing::RunCommand("touch '" + program + "'"), 0);
    seam::SetModulePath(program);
    CreateWorkFile(&page_);
    page_.m_strWorkFile = GetWorkFilePath();
    ASSERT_EQ(page_.m_strWorkFile, drive_->mountPoint() + "/" + kWorkFileName);
    seam::Reset();
  }
  void TearDown() override { seam::Reset(); }
  virtual TestDrive::Options Options() const { return {}; }

  ThroughputResult Probe(uint32_t size, uint32_t count) {
    BlockPlan plan{size, count};
    ThroughputResult result{-1.0, -1.0};
    RunThroughputProbe(&page_, &plan, &result);
    return result;
  }

  std::unique_ptr<TestDrive> drive_;
  RecordingPage page_;
};

TEST_F(ThroughputProbeTest, FiguresFollowThePlanTheFileEndAndTheClock) {
  struct Case {
    uint32_t size, count;
    nanoseconds step;
    double wantWrite, wantRead;
  };
  const Case cases[] = {
      {1024, 200, 250ms, 800.0, 800.0},
      // The write pass ends at the file's end: every read finds nothing.
      {1 * kMiB, 32, 65250ms, 1024.0 * 32 / 65.25, 0.0},
      // Writes end at 25 MiB; reads onward from there complete 14 blocks before the end.
      {512 * kKiB, 50, 2s, 512.0 * 50 / 2, 512.0 * 14 / 2},
      // Readings that agree give 0.0, not infinity.
      {4096, 100, 0ns, 0.0, 0.0},
      {4096, 0, 1s, 0.0, 0.0},
      // Zero-byte transfers complete, yet move nothing.
      {0, 200, 1s, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " x " << c.count);
    seam::Reset();
    SetSteppingClock(c.step);
    const ThroughputResult r = Probe(c.size, c.count);
    EXPECT_NEAR(r.dWriteSpeed, c.wantWrite, 1e-9);
    EXPECT_NEAR(r.dReadSpeed, c.wantRead, 1e-9);
    // Every block of both passes is issued, complete or not, on one open of the work file.
    EXPECT_EQ(seam::CallCount(seam::Op::kWrite), c.count);
    EXPECT_EQ(seam::CallCount(seam::Op::kRead), c.count);
    EXPECT_EQ(seam::CallCount(seam::Op::kOpen), 1u);
  }
  EXPECT_TRUE(page_.messages().empty());
}

TEST_F(ThroughputProbeTest, FailedAndShortBlocksAreIssuedButNotCounted) {
  struct Case {
    const char* name;
    std::vector<seam::Fault> faults;
    int writeBlocks, readBlocks;
  };
  auto fault = [](seam::Op op, uint64_t nth, uint32_t times, uint32_t shortBy) {
    seam::Fault f;
    f.op = op;
    f.nth = nth;
    f.times = times;
    f.error = EIO;
    f.shortBy = shortBy;
    f.pathContains = kWorkFileName;
    return f;
  };
  using seam::Op;
  const Case cases[] = {
      {"failed and short writes",
       {fault(Op::kWrite, 3, 2, 0), fault(Op::kWrite, 7, 1, 1024)},
       7,
       10},
      {"failed and short reads", {fault(Op::kRead, 1, 3, 0), fault(Op::kRead, 10, 1, 4096)}, 10, 6},
      // Nothing written: the read pass still runs, from the start of the file.
      {"every write fails", {fault(Op::kWrite, 1, 10, 0)}, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seam::Reset();
    for (const seam::Fault& f : c.faults) seam::AddFault(f);
    SetSteppingClock(1s);
    const ThroughputResult r = Probe(4096, 10);
    EXPECT_DOUBLE_EQ(r.dWriteSpeed, 4.0 * c.writeBlocks);
    EXPECT_DOUBLE_EQ(r.dReadSpeed, 4.0 * c.readBlocks);
    EXPECT_EQ(seam::CallCount(Op::kWrite), 10u);
    EXPECT_EQ(seam::CallCount(Op::kRead), 10u);
  }
}

TEST_F(ThroughputProbeTest, RealClockGivesFiniteFiguresForARealPass) {
  const ThroughputResult r = Probe(64 * kKiB, 64);
  EXPECT_GT(r.dWriteSpeed, 0.0);
  EXPECT_GT(r.dReadSpeed, 0.0);
  EXPECT_TRUE(std::isfinite(r.dWriteSpeed));
  EXPECT_TRUE(std::isfinite(r.dReadSpeed));
}

constexpr char kOpenFailed[] = "MessageBox: OpenFile Failed";

TEST_F(ThroughputProbeTest, MissingWorkFileEndsTheProgramWithoutCreatingIt) {
  ASSERT_EQ(unlink(page_.m_strWorkFile.c_str()), 0);
  BlockPlan plan{4096, 10};
  ThroughputResult result;
  EXPECT_EXIT(RunThroughputProbe(&page_, &plan, &result), ::testing::ExitedWithCode(1),
              kOpenFailed);
  struct stat st {};
  EXPECT_NE(lstat(page_.m_strWorkFile.c_str(), &st), 0) << "the probe created the work file";
  EXPECT_EQ(lstat((drive_->mountPoint() + "/korvane").c_str(), &st), 0) << "the drive went away";
}

TEST_F(ThroughputProbeTest, WorkFileHeldByAnotherExclusiveOpenEndsTheProgram) {
  Handle holder = CreateFile(page_.m_strWorkFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE,
                             OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  ASSERT_TRUE(holder.valid());
  BlockPlan plan{4096, 10};
  ThroughputResult result;
  EXPECT_EXIT(RunThroughputProbe(&page_, &plan, &result), ::testing::ExitedWithCode(1),
              kOpenFailed);
  CloseHandle(holder);
  // Once the holder lets go the probe runs.
  SetSteppingClock(1s);
  const ThroughputResult r = Probe(4096, 10);
  EXPECT_DOUBLE_EQ(r.dWriteSpeed, 40.0);
  EXPECT_DOUBLE_EQ(r.dReadSpeed, 40.0);
}

// What a stick may carry: the work file and every block of a plan on each kind of drive.
TEST(ProbeOnDriveKindsTest, EveryBlockCompletesOnEachFileSystem) {
  seam::Reset();
  if (std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
  for (const char* fsType : {"ext4", "btrfs", "xfs", "exfat"}) {
    SCOPED_TRACE(fsType);
    TestDrive::Options options;
    options.fsType = fsType;
    std::string why;
    std::unique_ptr<TestDrive> drive = TestDrive::Make(options, &why);
    if (!drive) {
      std::printf("no %s drive here (%s); left out\n", fsType, why.c_str());
      continue;
    }
    const std::string program = drive->mountPoint() + "/korvane";
    ASSERT_EQ(testing::RunCommand("touch '" + program + "'"), 0);
    seam::SetModulePath(program);
    RecordingPage page;
    CreateWorkFile(&page);
    page.m_strWorkFile = GetWorkFilePath();
    seam::Reset();
    // 1 KiB blocks are the smallest any plan uses: below a 4 KiB page, above a 512-byte sector.
    for (const BlockPlan& plan : {BlockPlan{1024, 200}, BlockPlan{1 * kMiB, 8}}) {
      SetSteppingClock(1s);
      ThroughputResult r;
      RunThroughputProbe(&page, &plan, &r);
      const double all = plan.nBlockSize / 1024.0 * plan.nBlockCount;
      EXPECT_DOUBLE_EQ(r.dWriteSpeed, all) << plan.nBlockSize << " x " << plan.nBlockCount;
      EXPECT_DOUBLE_EQ(r.dReadSpeed, all) << plan.nBlockSize << " x " << plan.nBlockCount;
    }
    seam::Reset();
  }
}

// A file system that refuses unbuffered opens (ramfs does) gets buffered handles: the work file
// and both passes still work on it, with the same figures.
TEST(BufferedFallbackTest, WorkFileAndProbeWorkWhereUnbufferedOpensAreRefused) {
  seam::Reset();
  if (std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
  char dir[] = "/var/tmp/korvane-probe-ramfs.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Mount {
    std::string dir;
    bool mounted = false;
    ~Mount() {
      if (mounted) testing::RunCommand("umount '" + dir + "'");
      rmdir(dir.c_str());
    }
  } mount{dir};
  if (testing::RunCommand("mount -t ramfs korvane-probe '" + mount.dir + "'") != 0)
    GTEST_SKIP() << "cannot mount a ramfs at " << mount.dir;
  mount.mounted = true;

  const std::string program = mount.dir + "/korvane";
  ASSERT_EQ(testing::RunCommand("touch '" + program + "'"), 0);
  seam::SetModulePath(program);
  RecordingPage page;
  CreateWorkFile(&page);
  page.m_strWorkFile = GetWorkFilePath();
  ASSERT_EQ(page.m_strWorkFile, mount.dir + "/" + kWorkFileName);
  struct stat st {};
  ASSERT_EQ(stat(page.m_strWorkFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kWorkFileSize));

  Handle h = CreateFile(page.m_strWorkFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE,
                        OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  ASSERT_TRUE(h.valid());
  EXPECT_TRUE(h.buffered) << "ramfs took an unbuffered open: this test shows nothing here";
  CloseHandle(h);

  seam::Reset();
  SetSteppingClock(250ms);
  BlockPlan plan{1024, 200};
  ThroughputResult r;
  RunThroughputProbe(&page, &plan, &r);
  EXPECT_DOUBLE_EQ(r.dWriteSpeed, 800.0);
  EXPECT_DOUBLE_EQ(r.dReadSpeed, 800.0);
  EXPECT_TRUE(page.messages().empty());
  seam::Reset();
}

// Copy mode for real: a btrfs drive whose work file carries the compression flag, read the way
// the test page reads it.
class CopyModeProbeTest : public ThroughputProbeTest {
 protected:
  TestDrive::Options Options() const override {
    TestDrive::Options options;
    options.fsType = "btrfs";
    return options;
  }
  void SetUp() override {
    // The copy path is one fixed path for the whole machine: tests that plant things there take
    // turns, also across the processes of a parallel test run.
    lock_ = open("/var/tmp/korvane-copy-path.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(flock(lock_, LOCK_EX), 0);
    struct stat st {};
    if (lstat(kCopyFilePath, &st) == 0)
      GTEST_SKIP() << "something already lies at " << kCopyFilePath << "; not ours to touch";
    ThroughputProbeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(testing::RunCommand("chattr +c '" + page_.m_strWorkFile + "'"), 0);
    page_.m_bCompressed =
        (GetFileAttributes(page_.m_strWorkFile) & FILE_ATTRIBUTE_COMPRESSED) ? 1 : 0;
    ASSERT_EQ(page_.m_bCompressed, 1) << "chattr +c did not make the work file compressed";
  }
  void TearDown() override {
    // Whatever a test planted at the copy path goes, whether the probe left it or not.
    if (!planted_.empty()) testing::RunCommand(planted_);
    ThroughputProbeTest::TearDown();
    if (lock_ >= 0) close(lock_);  // releases the turn
  }

  // Bytes of [offset, offset + length) of the open file `fd`.
  static std::vector<unsigned char> Bytes(int fd, off_t offset, size_t length) {
    std::vector<unsigned char> bytes(length);
    const ssize_t n = pread(fd, bytes.data(), length, offset);
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return bytes;
  }

  int lock_ = -1;
  std::string planted_;  // shell command that removes what the test put at the copy path
};

TEST_F(CopyModeProbeTest, CountsBlocksBothReadAndCopiedAndRemovesTheCopyFile) {
  seam::Fault copyFault;
  copyFault.op = seam::Op::kWrite;
  copyFault.nth = 2;
  copyFault.times = 3;
  copyFault.pathContains = "$$$temp";
  seam::AddFault(copyFault);
  SetSteppingClock(1s);

  const ThroughputResult r = Probe(4096, 16);

  EXPECT_DOUBLE_EQ(r.dWriteSpeed, 4.0 * 16);
  EXPECT_DOUBLE_EQ(r.dReadSpeed, 4.0 * 13);  // three copies failed
  EXPECT_EQ(seam::CallCount(seam::Op::kRead), 16u);
  EXPECT_EQ(seam::CallCount(seam::Op::kWrite), 32u);  // 16 on the work file, 16 copies
  struct stat st {};
  EXPECT_NE(lstat(kCopyFilePath, &st), 0) << "the copy file was left behind";
}

TEST_F(CopyModeProbeTest, ExistingCopyFileOfOursIsWrittenFromItsStartAndDeleted) {
  // What the read pass will find behind the written region.
  constexpr size_t kPlanBytes = 16 * 4096;
  {
    int fd = open(page_.m_strWorkFile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> pattern(kPlanBytes, 0xC3);
    ASSERT_EQ(pwrite(fd, pattern.data(), pattern.size(), kPlanBytes),
              static_cast<ssize_t>(kPlanBytes));
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
  }
  constexpr size_t kOldBytes = 1 * kMiB;
  int copy = open(kCopyFilePath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(copy, 0);
  planted_ = std::string("rm -f '") + kCopyFilePath + "'";
  std::vector<unsigned char> old(kOldBytes, 0xAB);
  ASSERT_EQ(write(copy, old.data(), old.size()), static_cast<ssize_t>(old.size()));

  SetSteppingClock(1s);
  const ThroughputResult r = Probe(4096, 16);
  EXPECT_DOUBLE_EQ(r.dReadSpeed, 4.0 * 16);

  // The path is gone; the file, still open here, shows what the probe wrote into it.
  struct stat st {};
  EXPECT_NE(lstat(kCopyFilePath, &st), 0) << "the copy file was not deleted";
  ASSERT_EQ(fstat(copy, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kOldBytes)) << "the copy file was truncated or grown";
  EXPECT_EQ(Bytes(copy, 0, kPlanBytes), std::vector<unsigned char>(kPlanBytes, 0xC3))
      << "the blocks read were not copied from the file's start";
  EXPECT_EQ(Bytes(copy, kPlanBytes, kOldBytes - kPlanBytes),
            std::vector<unsigned char>(kOldBytes - kPlanBytes, 0xAB));
  close(copy);
}

TEST_F(CopyModeProbeTest, SomethingNotOursAtTheCopyPathIsLeftAloneAndNothingCounts) {
  const std::string target = drive_->mountPoint() + "/target";
  ASSERT_EQ(testing::RunCommand("printf keep > '" + target + "'"), 0);
  const std::string copyPath = kCopyFilePath;
  struct Case {
    const char* name;
    std::string plant;  // shell command that puts it there
    std::string remove;
    mode_t type;
  };
  const Case cases[] = {
      {"symlink", "ln -s '" + target + "' '" + copyPath + "'", "rm -f '" + copyPath + "'", S_IFLNK},
      {"directory", "mkdir '" + copyPath + "' && printf keep > '" + copyPath + "/inside'",
       "rm -rf '" + copyPath + "'", S_IFDIR},
      {"another user's file",
       "printf keep > '" + copyPath + "' && chown 65534:65534 '" + copyPath + "'",
       "rm -f '" + copyPath + "'", S_IFREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(testing::RunCommand(c.plant), 0);
    planted_ = c.remove;

    SetSteppingClock(1s);
    const ThroughputResult r = Probe(4096, 16);
    EXPECT_DOUBLE_EQ(r.dWriteSpeed, 4.0 * 16);
    EXPECT_DOUBLE_EQ(r.dReadSpeed, 0.0);

    struct stat st {};
    ASSERT_EQ(lstat(copyPath.c_str(), &st), 0) << "it was deleted";
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "it was replaced";
    std::string content;
    const std::string file = c.type == S_IFDIR ? copyPath + "/inside" : copyPath;
    EXPECT_EQ(testing::RunCommand("cat '" + file + "'", &content), 0);
    EXPECT_EQ(content, "keep") << "its content (or its target's) changed";

    ASSERT_EQ(testing::RunCommand(c.remove), 0);
    planted_.clear();
  }
}

}  // namespace
}  // namespace korvane
