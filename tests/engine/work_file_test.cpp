// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/work_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RecordingPage;
using testing::TestDrive;

// Checks where the work file goes, what creating it does to the drive, and when creation ends the
// process. Each test mounts its own drive, places a program file on it so that the module path
// seam names a file there, and then asks for the path or creates the file. Successful runs happen
// in the test process, where the recording page must stay empty. Failing runs happen in a child
// process, and the parent then inspects what is left on the drive.
constexpr uint64_t kMiB = 1ull << 20;

// Writes `size` bytes of `fill` to a new file at `path`.
bool MakeFile(const std::string& path, uint64_t size, unsigned char fill, mode_t mode = 0644) {
  // The mode matters only when the file is created, and it does not limit this descriptor, so a
  // 0444 file can still be filled here.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::vector<unsigned char> chunk(kMiB, fill);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
    // A short write counts as failure and ends the loop. For 40 MiB this makes 40 writes of 1 MiB,
    // while 4096 bytes take one.
    ok = write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    done += n;
  }
  // Standing left of the &&, fsync runs even after a failed write, and an error that shows up only
  // at writeback still fails the helper.
  ok = fsync(fd) == 0 && ok;
  close(fd);
  return ok;
}

// True when every byte of [offset, offset + length) of `path` equals `value`.
bool RangeHolds(const std::string& path, uint64_t offset, uint64_t length, unsigned char value) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<unsigned char> chunk(kMiB);
  bool same = true;
  for (uint64_t done = 0; same && done < length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - done));
    // A range reaching past the end of the file gives a short read, so it counts as not holding
    // the value.
    if (pread(fd, chunk.data(), n, static_cast<off_t>(offset + done)) != static_cast<ssize_t>(n)) {
      same = false;
      break;
    }
    for (size_t i = 0; i < n && same; ++i) same = chunk[i] == value;
    done += n;
  }
  close(fd);
  return same;
}

// Uses lstat, so a symlink is measured itself rather than its target. -1 means the path could not
// be examined, which the tests take as absent.
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Root may write a file whose mode forbids it. Dropping the overrides from the effective set
// makes this process meet file modes the way the drive's owner does.
bool DropFileModeOverrides() {
  // Pid 0 means the caller. Version 3 spreads the capabilities over two 32-bit words, which is why
  // each one needs an index and a mask.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

class WorkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::Reset();
    if (std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { seam::Reset(); }

  // A drive with the program placed at `programDir` below its mount point; the seam's module
  // path points at it.
  bool MakeDrive(TestDrive::Options options = {}) {
    std::string why;
    drive_ = TestDrive::Make(options, &why);
    if (!drive_) {
      ADD_FAILURE() << "cannot make a test drive: " << why;
      return false;
    }
    return true;
  }
  // Needs a drive from MakeDrive first. A failed ASSERT here returns only from this helper, not
  // from the test that called it.
  void PlaceProgram(const std::string& programDir) {
    std::string dir = drive_->mountPoint();
    if (!programDir.empty()) {
      dir += "/" + programDir;
      ASSERT_EQ(testing::RunCommand("mkdir -p '" + dir + "'"), 0);
    }
    const std::string program = dir + "/korvane";
    ASSERT_TRUE(MakeFile(program, 4096, 0x7F, 0755));
    seam::SetModulePath(program);
  }
  std::string ExpectedWorkFile() const { return drive_->mountPoint() + "/" + kWorkFileName; }

  // Outlives TearDown, so the seams are reset before the drive goes away.
  std::unique_ptr<TestDrive> drive_;
  RecordingPage page_;
};

TEST_F(WorkFileTest, LiesInTheDriveRootHoweverDeepTheProgramLies) {
  ASSERT_TRUE(MakeDrive());
  // Covers the root itself, one level down, and a deep path with a space in it.
  for (const std::string dir : {"", "tools", "tools/usb test/bin/x86_64"}) {
    SCOPED_TRACE("program in '" + dir + "'");
    PlaceProgram(dir);
    EXPECT_EQ(GetWorkFilePath(), ExpectedWorkFile());
    EXPECT_EQ(GetWorkFilePath(GetModuleFileName()), ExpectedWorkFile());
  }
}

TEST_F(WorkFileTest, CreatesAHidden32MiBFileInTheRoot) {
  ASSERT_TRUE(MakeDrive());
  PlaceProgram("apps/korvane");
  CreateWorkFile(&page_);

  const std::string path = ExpectedWorkFile();
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, static_cast<off_t>(kWorkFileSize));
  // Masking both bits and comparing with one proves that hidden is set and read-only is clear.
  EXPECT_EQ(GetFileAttributes(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(page_.messages().empty());
  // Nothing may have been left in the folder the program lies in.
  EXPECT_EQ(SizeOf(drive_->mountPoint() + "/apps/korvane/" + kWorkFileName), -1);
}

TEST_F(WorkFileTest, LeftOverLongerFileKeepsItsLengthAndLosesItsFirst32MiB) {
  ASSERT_TRUE(MakeDrive());
  PlaceProgram("");
  const std::string path = ExpectedWorkFile();
  // 32 MiB to be overwritten plus an 8 MiB tail that must survive. The non-zero fill tells the two
  // apart.
  const uint64_t leftOver = 40 * kMiB;
  ASSERT_TRUE(MakeFile(path, leftOver, 0x5A));

  CreateWorkFile(&page_);

  EXPECT_EQ(SizeOf(path), static_cast<int64_t>(leftOver));
  EXPECT_TRUE(RangeHolds(path, 0, kWorkFileSize, 0x00)) << "first 32 MiB not rewritten";
  EXPECT_TRUE(RangeHolds(path, kWorkFileSize, leftOver - kWorkFileSize, 0x5A))
      << "bytes past 32 MiB changed";
  EXPECT_EQ(GetFileAttributes(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(page_.messages().empty());
}

// A regular expression matched against the child's stderr, hence the escaped dots.
constexpr char kFailure[] = "MessageBox: Init The File Failure\\.\\.\\.";

TEST_F(WorkFileTest, ReadOnlyLeftOverEndsTheProgram) {
  ASSERT_TRUE(MakeDrive());
  PlaceProgram("");
  const std::string path = ExpectedWorkFile();
  ASSERT_TRUE(MakeFile(path, 4 * kMiB, 0x5A, 0444));

  // Refused as the drive's owner meets it, and as root too: root runs the raw scan.
  for (const bool asRoot : {true, false}) {
    SCOPED_TRACE(asRoot ? "as root" : "without the file-mode overrides");
    // The child alone loses its capabilities and exits, so the parent can go on to the next round.
    // Code 99 keeps a failed capability drop from passing as the expected exit code 1.
    EXPECT_EXIT(
        {
          if (!asRoot && !DropFileModeOverrides()) std::exit(99);
          CreateWorkFile(&page_);
        },
        ::testing::ExitedWithCode(1), kFailure);
    EXPECT_EQ(SizeOf(path), static_cast<int64_t>(4 * kMiB));
    EXPECT_TRUE(RangeHolds(path, 0, 4 * kMiB, 0x5A)) << "the read-only file was written";
  }
}

TEST_F(WorkFileTest, FullDriveEndsTheProgramAndLeavesTheFileBehind) {
  TestDrive::Options options;
  options.sizeBytes = 64 * kMiB;
  ASSERT_TRUE(MakeDrive(options));
  PlaceProgram("");

  // Leave about 8 MiB free: less than the work file needs.
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(drive_->mountPoint().c_str(), &vfs), 0);
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize.
  const uint64_t freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Without this check the unsigned subtraction below could wrap round to a huge filler size. With
  // 50 MiB free, the filler takes 42 MiB.
  ASSERT_GT(freeBytes, 8 * kMiB);
  ASSERT_TRUE(MakeFile(drive_->mountPoint() + "/filler", freeBytes - 8 * kMiB, 0x11));
  // Measured again because the filler's own bookkeeping may take space too.
  ASSERT_EQ(statvfs(drive_->mountPoint().c_str(), &vfs), 0);
  ASSERT_LT(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize, uint64_t{kWorkFileSize});

  EXPECT_EXIT(CreateWorkFile(&page_), ::testing::ExitedWithCode(1), kFailure);
  // A failed start cleans nothing up: the file it created stays.
  EXPECT_GE(SizeOf(ExpectedWorkFile()), 0);
}

TEST_F(WorkFileTest, SymlinkAtTheWorkFilePathIsNotFollowed) {
  ASSERT_TRUE(MakeDrive());
  PlaceProgram("");
  const std::string target = drive_->mountPoint() + "/precious";
  // The unusual mode 0640 makes a change of attributes through the link visible below.
  ASSERT_TRUE(MakeFile(target, 1 * kMiB, 0x3C, 0640));
  const std::string path = ExpectedWorkFile();
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

  EXPECT_EXIT(CreateWorkFile(&page_), ::testing::ExitedWithCode(1), kFailure);

  struct stat st {};
  // lstat looks at the link itself, where stat would report on the target and hide a replacement.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the symlink was replaced";
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(1 * kMiB));
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the symlink's target had its attributes changed";
  EXPECT_TRUE(RangeHolds(target, 0, 1 * kMiB, 0x3C)) << "the symlink's target was written";
}

}  // namespace
}  // namespace korvane
