// SPDX-License-Identifier: GPL-3.0-or-later
// File operations and the test seam, on whatever file system holds /var/tmp.
#include "engine/drive/services_seam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/drive/volume_services.h"
#include "tests/engine/scratch_dir.h"

namespace korvane {
namespace {

using testing::ScratchDir;

constexpr uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;
// Opens that pass both share bits can coexist, so this is the default for the fixture's Open.
// Tests of the exclusive lock pass FILE_SHARE_NONE instead.
constexpr uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Faults, call counts and overrides live in the seam, not in the fixture object, so they would
// carry over from one test to the next. Resetting before and after each test keeps them apart,
// even when a test stops early at a failed ASSERT.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with an empty directory
    // path and creates its files in the root directory.
    ASSERT_TRUE(dir_.ok());
    seam::Reset();
  }
  void TearDown() override { seam::Reset(); }

  Handle Open(const std::string& path, uint32_t share = kShareAll,
              uint32_t disposition = OPEN_ALWAYS, uint32_t flags = 0) {
    return CreateFile(path, kReadWrite, share, disposition, flags);
  }

  // Byte i is seed + 7 * i cut to eight bits, so 'a' gives 97, 104, 111 and so on. Because 7 is
  // odd, all 256 values appear before the sequence repeats, and data shifted by fewer than 256
  // bytes compares unequal.
  static std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
  }

  // Returns -1 when stat fails, which the tests use as proof that a file does not exist. An
  // existing empty file gives 0, so the two cases stay distinct.
  static int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }

  // gtest builds a new fixture object for each test, so each one gets its own directory. It is
  // removed only after TearDown has reset the seam.
  ScratchDir dir_;
};

TEST_F(ServicesTest, OpenDispositionsAndRefusals) {
  const std::string file = dir_ / "work";
  Handle h = Open(file, kShareAll, OPEN_EXISTING);
  EXPECT_FALSE(h.valid());
  EXPECT_EQ(GetLastError(), ENOENT);
  EXPECT_EQ(SizeOf(file), -1);

  // The umask is pinned so that the mode of the new file can be compared with a fixed 0644,
  // whatever mask the test run inherited. It belongs to the whole process, so it is put back
  // straight after the open.
  const mode_t old = umask(022);
  h = Open(file, kShareAll, OPEN_ALWAYS);
  umask(old);
  ASSERT_TRUE(h.valid());
  struct stat st {};
  ASSERT_EQ(fstat(h.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(fcntl(h.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fcntl(h.fd, F_GETFL) & O_ACCMODE, O_RDWR);
  uint32_t done = 0;
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &done));
  EXPECT_TRUE(CloseHandle(h));

  // OPEN_ALWAYS reuses an existing file without truncating it.
  h = Open(file, kShareAll, OPEN_ALWAYS);
  ASSERT_TRUE(h.valid());
  // The six bytes written through the first handle are still there; a truncating open would give
  // 0.
  EXPECT_EQ(SizeOf(file), 6);
  CloseHandle(h);

  // The last component is never followed: not for an existing target, not to create one.
  ASSERT_EQ(symlink(file.c_str(), (dir_ / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    for (uint32_t disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
      EXPECT_FALSE(Open(dir_ / name, kShareAll, disposition).valid());
      EXPECT_EQ(GetLastError(), ELOOP);
    }
  }
  // Had OPEN_ALWAYS followed the dangling link, it would have created this file.
  EXPECT_EQ(SizeOf(dir_ / "nowhere"), -1);

  EXPECT_FALSE(Open(file, kShareAll, 1 /* CREATE_NEW: not offered */).valid());
  EXPECT_EQ(GetLastError(), EINVAL);
}

TEST_F(ServicesTest, AccessRightsChooseTheOpenMode) {
  const std::string file = dir_.Write("f", "x");
  struct Case {
    uint32_t access;
    int mode;
  } cases[] = {{kReadWrite, O_RDWR}, {GENERIC_READ, O_RDONLY}, {GENERIC_WRITE, O_WRONLY}};
  for (const Case& c : cases) {
    Handle h = CreateFile(file, c.access, FILE_SHARE_NONE, OPEN_EXISTING, 0);
    ASSERT_TRUE(h.valid()) << c.access;
    EXPECT_EQ(fcntl(h.fd, F_GETFL) & O_ACCMODE, c.mode) << c.access;
    // These opens are unshared, so the next pass would be refused if this handle were still open.
    CloseHandle(h);
  }
}

TEST_F(ServicesTest, UnsharedOpenKeepsOthersOut) {
  const std::string file = dir_ / "work";
  Handle first = Open(file, FILE_SHARE_NONE);
  ASSERT_TRUE(first.valid());
  // The lock belongs to the open, so even this process is refused a second unshared open.
  Handle second = Open(file, FILE_SHARE_NONE, OPEN_EXISTING);
  EXPECT_FALSE(second.valid());
  // POSIX lets a conflicting record lock report either errno, so both are accepted.
  EXPECT_TRUE(GetLastError() == EAGAIN || GetLastError() == EACCES) << GetLastError();
  // Read-only unshared openers are kept out as well.
  EXPECT_FALSE(CreateFile(file, GENERIC_READ, FILE_SHARE_NONE, OPEN_EXISTING, 0).valid());

  // Closing releases it.
  CloseHandle(first);
  second = Open(file, FILE_SHARE_NONE, OPEN_EXISTING);
  EXPECT_TRUE(second.valid());
  CloseHandle(second);

  // Shared opens take no lock and live side by side.
  Handle a = Open(file, kShareAll, OPEN_EXISTING);
  Handle b = Open(file, kShareAll, OPEN_EXISTING);
  EXPECT_TRUE(a.valid());
  EXPECT_TRUE(b.valid());
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(ServicesTest, TransfersMoveFromTheCurrentPosition) {
  const std::string file = dir_ / "work";
  Handle h = Open(file);
  ASSERT_TRUE(h.valid());
  const std::string data = Pattern(12288, 'a');
  uint32_t done = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), 8192, &done));
  EXPECT_EQ(done, 8192u);
  // No seek comes before this write: it must continue at 8192, where the first one ended, for the
  // comparison below to hold.
  ASSERT_TRUE(WriteFile(h, data.data() + 8192, 4096, &done));
  EXPECT_EQ(done, 4096u);

  // Reading 8192 bytes from 4096 crosses the seam between the two writes and ends exactly at
  // 12288, the end of the file, which sets up the empty read that follows.
  ASSERT_TRUE(SetFilePointer(h, 4096));
  std::string back(8192, '\0');
  ASSERT_TRUE(ReadFile(h, back.data(), 8192, &done));
  EXPECT_EQ(done, 8192u);
  EXPECT_EQ(back, data.substr(4096));

  // At the end: success with nothing transferred.
  ASSERT_TRUE(ReadFile(h, back.data(), 8192, &done));
  EXPECT_EQ(done, 0u);

  // Positions beyond 4 GiB are kept whole.
  const int64_t far = (5ll << 30) + 3;
  // The position is 5368709123. Cut to 32 bits it would become 1073741827, and the size check
  // after the one-byte write would show it. The gap is left as a hole, so the test does not write
  // 5 GiB.
  ASSERT_TRUE(SetFilePointer(h, far));
  ASSERT_TRUE(WriteFile(h, "z", 1, &done));
  EXPECT_EQ(SizeOf(file), far + 1);

  EXPECT_FALSE(SetFilePointer(h, -1));
  EXPECT_EQ(GetLastError(), EINVAL);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ServicesTest, FailuresSetTheThreadsLastError) {
  const std::string file = dir_.Write("f", "data");
  Handle readOnly = CreateFile(file, GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
  ASSERT_TRUE(readOnly.valid());
  // Starts at a value no call here would produce, so the 0 checked below must have been stored by
  // the failing WriteFile.
  uint32_t done = 99;
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(GetLastError(), EBADF);

  // Another thread's failure is its own.
  int otherThreads = -1;
  // The thread is joined before its result is read, so the plain int needs no lock.
  std::thread([&] {
    otherThreads = GetLastError();
    EXPECT_FALSE(DeleteFile(dir_ / "missing"));
    otherThreads = GetLastError();
  }).join();
  EXPECT_EQ(otherThreads, ENOENT);
  EXPECT_EQ(GetLastError(), EBADF);

  // Success leaves the last failure in place.
  char byte = 0;
  // The last error therefore means something only after a call has reported failure; it can't be
  // used to find out whether a call succeeded.
  EXPECT_TRUE(ReadFile(readOnly, &byte, 1, &done));
  EXPECT_EQ(GetLastError(), EBADF);
  CloseHandle(readOnly);

  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &done));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FlushFileBuffers(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), EBADF);
}

TEST_F(ServicesTest, DeleteRemovesTheNameNeverATarget) {
  const std::string target = dir_.Write("target", "keep");
  ASSERT_EQ(symlink(target.c_str(), (dir_ / "link").c_str()), 0);
  EXPECT_TRUE(DeleteFile(dir_ / "link"));
  // The four bytes of "keep" are intact, so only the link went away.
  EXPECT_EQ(SizeOf(target), 4);
  EXPECT_TRUE(DeleteFile(target));
  EXPECT_EQ(SizeOf(target), -1);
  EXPECT_FALSE(DeleteFile(target));
  EXPECT_EQ(GetLastError(), ENOENT);
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  EXPECT_FALSE(DeleteFile(dir_ / "d"));
}

TEST_F(ServicesTest, AttributesFromNameAndMode) {
  const std::string plain = dir_.Write("plain", "x");
  const std::string hidden = dir_.Write(".~DiverTestTemp$$$", "x");
  // Mode 0555 has no write bit at all. If the mode counted for directories, the check below would
  // also see FILE_ATTRIBUTE_READONLY.
  ASSERT_EQ(mkdir((dir_ / ".hiddendir").c_str(), 0555), 0);
  ASSERT_EQ(symlink(plain.c_str(), (dir_ / "link").c_str()), 0);

  // FILE_ATTRIBUTE_NORMAL stands for having none of the other attributes; it is not combined with
  // them in the results below.
  EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(hidden), FILE_ATTRIBUTE_HIDDEN);
  // A directory is never read-only for its mode, and a trailing slash names it all the same.
  EXPECT_EQ(GetFileAttributes(dir_ / ".hiddendir/"),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  // The last component here starts with a dot, yet it names the directory itself and must not
  // count as hidden.
  EXPECT_EQ(GetFileAttributes(dir_.path() + "/."), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(dir_ / "missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ENOENT);

  ASSERT_EQ(chmod(hidden.c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributes(hidden), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

  // Setting hidden replaces the whole set: the file is writable by its owner again, and the
  // other bits are left as they were.
  EXPECT_TRUE(SetFileAttributes(hidden, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributes(hidden), FILE_ATTRIBUTE_HIDDEN);
  struct stat st {};
  ASSERT_EQ(stat(hidden.c_str(), &st), 0);
  // Only the owner's write bit was added: 0444 | 0200 is 0644. Group and others do not gain write
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_TRUE(SetFileAttributes(plain, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // Through a symlink nothing changes: the target stays read-only.
  EXPECT_FALSE(SetFileAttributes(dir_ / "link", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(SetFileAttributes(dir_ / "missing", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), ENOENT);
}

TEST_F(ServicesTest, OpenFaultFailsBeforeAnythingIsMade) {
  // The fault counts only opens whose path contains "work", so it strikes the second of those, not
  // the second open overall.
  seam::AddFault({.op = seam::Op::kOpen, .nth = 2, .error = EACCES, .pathContains = "work"});
  const std::string file = dir_ / "work";
  Handle other = Open(dir_ / "other");  // not counted for the fault
  ASSERT_TRUE(other.valid());
  CloseHandle(other);
  Handle first = Open(file);
  ASSERT_TRUE(first.valid());
  CloseHandle(first);
  // Removes the file made by the first open, so that the size check after the faulted open can
  // tell whether that open created anything.
  ASSERT_TRUE(DeleteFile(file));

  EXPECT_FALSE(Open(file).valid());
  EXPECT_EQ(GetLastError(), EACCES);
  EXPECT_EQ(SizeOf(file), -1);

  // With no .times given the fault strikes once, so the third matching open goes through.
  Handle third = Open(file);
  EXPECT_TRUE(third.valid());
  CloseHandle(third);
  // CallCount ignores the fault's path filter and includes the refused call: "other", the first
  // open, the failed one and the third make four.
  EXPECT_EQ(seam::CallCount(seam::Op::kOpen), 4u);
}

TEST_F(ServicesTest, TransferFaultsHitTheNthCallsOnTheirPath) {
  // With nth = 3 and times = 2 the fault covers matching calls 3 and 4; call 5 succeeds again.
  seam::AddFault(
      {.op = seam::Op::kWrite, .nth = 3, .times = 2, .error = ENOSPC, .pathContains = "work"});
  Handle work = Open(dir_ / "work");
  Handle other = Open(dir_ / "other");
  ASSERT_TRUE(work.valid());
  ASSERT_TRUE(other.valid());
  const std::string block = Pattern(512, 'q');
  std::vector<bool> results;
  for (int i = 0; i < 5; ++i) {
    // Reset to an odd value on each pass, so that a call that left it untouched would fail the
    // check below, whether it succeeded or not.
    uint32_t done = 12345;
    const bool ok = WriteFile(work, block.data(), 512, &done);
    results.push_back(ok);
    EXPECT_EQ(done, ok ? 512u : 0u);
    if (!ok) {
      EXPECT_EQ(GetLastError(), ENOSPC);
    }
    // Writes elsewhere neither fail nor move the count.
    EXPECT_TRUE(WriteFile(other, block.data(), 512, &done));
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, true}));
  // Failed calls moved nothing.
  EXPECT_EQ(SizeOf(dir_ / "work"), 3 * 512);
  EXPECT_EQ(SizeOf(dir_ / "other"), 5 * 512);
  // Five writes to each file, with the two failed ones included.
  EXPECT_EQ(seam::CallCount(seam::Op::kWrite), 10u);
  EXPECT_EQ(seam::CallCount(seam::Op::kRead), 0u);

  // Reads are counted apart from writes.
  seam::AddFault({.op = seam::Op::kRead, .nth = 1, .error = EIO, .pathContains = "work"});
  // Three blocks of 512 bytes were written, so a read from the start has a full block to return
  // once the fault is used up.
  ASSERT_TRUE(SetFilePointer(work, 0));
  char buffer[512];
  uint32_t done = 0;
  EXPECT_FALSE(ReadFile(work, buffer, 512, &done));
  EXPECT_EQ(GetLastError(), EIO);
  EXPECT_TRUE(ReadFile(work, buffer, 512, &done));
  EXPECT_EQ(done, 512u);
  CloseHandle(work);
  CloseHandle(other);

  seam::Reset();
  EXPECT_EQ(seam::CallCount(seam::Op::kWrite), 0u);
  EXPECT_EQ(seam::CallCount(seam::Op::kOpen), 0u);
}

TEST_F(ServicesTest, ShortTransfersReallyMoveFewerBytes) {
  const std::string data = Pattern(8192, 'k');
  const std::string file = dir_.Write("work", data);
  // Each fault counts calls of its own operation, so both can use nth = 1: the first read loses
  // 100 of 4096 bytes and leaves 3996, and the first write loses 1000 and leaves 3096.
  seam::AddFault({.op = seam::Op::kRead, .nth = 1, .shortBy = 100, .pathContains = "work"});
  seam::AddFault({.op = seam::Op::kWrite, .nth = 1, .shortBy = 1000, .pathContains = "work"});
  Handle h = Open(file, FILE_SHARE_NONE, OPEN_EXISTING);
  ASSERT_TRUE(h.valid());

  std::string back(4096, '\0');
  uint32_t done = 0;
  EXPECT_TRUE(ReadFile(h, back.data(), 4096, &done));
  EXPECT_EQ(done, 3996u);
  EXPECT_EQ(back.substr(0, 3996), data.substr(0, 3996));
  // The next read starts where the short one stopped.
  EXPECT_TRUE(ReadFile(h, back.data(), 4096, &done));
  EXPECT_EQ(done, 4096u);
  EXPECT_EQ(back, data.substr(3996, 4096));

  ASSERT_TRUE(SetFilePointer(h, 8192));
  EXPECT_TRUE(WriteFile(h, data.data(), 4096, &done));
  EXPECT_EQ(done, 3096u);
  EXPECT_EQ(SizeOf(file), 8192 + 3096);
  CloseHandle(h);

  // Shorter by more than was asked: nothing moves, and that is no error.
  seam::AddFault({.op = seam::Op::kWrite, .nth = 1, .shortBy = 9999, .pathContains = "work"});
  // This file has been written before, yet nth = 1 must strike the next write: a fault counts
  // matching calls from the moment it is added.
  h = Open(file, FILE_SHARE_NONE, OPEN_EXISTING);
  EXPECT_TRUE(WriteFile(h, data.data(), 512, &done));
  // The remainder stops at zero. Unsigned 512 - 9999 would instead wrap to a huge length.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(SizeOf(file), 8192 + 3096);
  CloseHandle(h);
}

TEST_F(ServicesTest, ThreadedFaultsAndCountsHold) {
  constexpr int kThreads = 4, kWrites = 200;
  constexpr uint32_t kFailures = 150;
  // The four threads make 800 writes to w0 to w3, all matching "w". Calls 101 to 250 fail. Which
  // thread gets them depends on scheduling, but the total of 150 does not.
  seam::AddFault({.op = seam::Op::kWrite, .nth = 101, .times = kFailures, .pathContains = "w"});
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while the threads run; by
    // reference, several threads could open the same file.
    threads.emplace_back([&, t] {
      Handle h = Open(dir_ / ("w" + std::to_string(t)));
      for (int i = 0; i < kWrites; ++i) {
        uint32_t done = 0;
        if (!WriteFile(h, "x", 1, &done)) ++failed;
      }
      CloseHandle(h);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), static_cast<int>(kFailures));
  // Unsynchronised counting would lose increments and end below 800.
  EXPECT_EQ(seam::CallCount(seam::Op::kWrite), uint64_t{kThreads * kWrites});
  EXPECT_EQ(seam::CallCount(seam::Op::kOpen), uint64_t{kThreads});
}

TEST_F(ServicesTest, ClockModulePathAndRawVolumeOverrides) {
  const auto a = GetSystemTime();
  const auto b = GetSystemTime();
  EXPECT_LE(a, b);

  std::chrono::nanoseconds now{1000};
  // The step is added before the value is returned, so the first call gives 1250 and the second
  // 1500. The lambda holds `now` by reference and may be called only while this test body runs;
  // the Reset below ends its use in time.
  seam::SetClock([&] { return now += std::chrono::nanoseconds(250); });
  EXPECT_EQ(GetSystemTime().count(), 1250);
  EXPECT_EQ(GetSystemTime().count(), 1500);

  const std::string own = GetModuleFileName();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.front(), '/');
  struct stat st {};
  // lstat does not follow links, so the regular-file check also proves that the returned path is
  // not itself a symlink such as /proc/self/exe.
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(std::filesystem::equivalent(own, "/proc/self/exe"));

  seam::SetModulePath("/media/anna/MY STICK/Korvane");
  EXPECT_EQ(GetModuleFileName(), "/media/anna/MY STICK/Korvane");
  seam::SetRawVolumePath("/dev/loop42");
  EXPECT_EQ(RawVolumePath("/media/anna/MY STICK"), "/dev/loop42");

  seam::Reset();
  EXPECT_EQ(GetModuleFileName(), own);
  // The real clock is back: the replaced one would have answered 1750 nanoseconds.
  EXPECT_GT(GetSystemTime(), b);
  // Not a mount point: no device.
  EXPECT_EQ(RawVolumePath(dir_.path()), "");
}

// Started through the dynamic loader, /proc/self/exe names the loader; the program's path given
// at start decides the drive and the work file instead. The test seam still wins over it.
TEST_F(ServicesTest, ProgramPathGivenAtStartDecidesTheDrive) {
  const std::string own = GetModuleFileName();
  const std::string program = dir_ / "Korvane";
  // Open defaults to OPEN_ALWAYS, so this leaves an empty file at the program path.
  CloseHandle(Open(program));
  SetModuleFileName(program);
  EXPECT_EQ(GetModuleFileName(), program);
  EXPECT_EQ(DriveTextOf(GetModuleFileName()), DriveTextOf(dir_.path()));
  seam::SetModulePath("/media/anna/MY STICK/Korvane");
  EXPECT_EQ(GetModuleFileName(), "/media/anna/MY STICK/Korvane");
  // Reset drops only the seam's path. The one given to SetModuleFileName is separate state that
  // survives it, and the fixture's TearDown does not clear it either, so this test must undo it
  // before it ends.
  seam::Reset();
  EXPECT_EQ(GetModuleFileName(), program);
  SetModuleFileName("");
  EXPECT_EQ(GetModuleFileName(), own);
}

// A file system that refuses O_DIRECT: the open falls back to the page cache, and flushing and
// dropping the cache then do real work.
TEST_F(ServicesTest, UnbufferedOpenFallsBackWhereRefused) {
  const std::string mountPoint = dir_ / "ram";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (mount("korvane-ram", mountPoint.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount ramfs here: " << std::strerror(errno);
  }
  // Unmounts on every way out, including a failed ASSERT. It is destroyed before the fixture's
  // directory, which could not be removed with a mount inside. MNT_DETACH lets the unmount succeed
  // even while the work file is still open.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  Handle h = Open(mountPoint + "/work", FILE_SHARE_NONE, OPEN_ALWAYS, FILE_FLAG_NO_BUFFERING);
  ASSERT_TRUE(h.valid()) << GetLastError();
  // The handle records that the fallback happened, and the next check asks the kernel whether the
  // descriptor agrees.
  EXPECT_TRUE(h.buffered);
  EXPECT_EQ(fcntl(h.fd, F_GETFL) & O_DIRECT, 0);
  uint32_t done = 0;
  // Unaligned transfers work on the cached path.
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
}

TEST_F(ServicesTest, DropFileCacheEvictsABufferedFilesPages) {
  struct statfs fs {};
  ASSERT_EQ(statfs(dir_.path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
    GTEST_SKIP() << dir_.path() << " is in memory: its pages are the file, nothing to drop";
  }
  const std::string file = dir_ / "cached";
  Handle h = Open(file);
  ASSERT_TRUE(h.valid());
  ASSERT_TRUE(h.buffered);
  const std::string data = Pattern(1 << 20, 'c');
  uint32_t done = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), data.size(), &done));
  // The kernel does not discard dirty pages on request, so the data must reach the disk before the
  // cache can be emptied.
  ASSERT_TRUE(FlushFileBuffers(h));

  // Counts the file's pages in the page cache. The mapping is only a handle for mincore: its bytes
  // are never read, so measuring does not load pages. A failed call gives -1, which fails both
  // checks below instead of passing for an empty cache.
  auto residentPages = [&] {
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, data.size(), PROT_READ, MAP_SHARED, h.fd, 0);
    if (map == MAP_FAILED) return -1;
    // One entry per page, rounded up: 1 MiB in 4096-byte pages needs 256.
    std::vector<unsigned char> vec((data.size() + page - 1) / page);
    int resident = -1;
    if (mincore(map, data.size(), vec.data()) == 0) {
      resident = 0;
      // Only the lowest bit of each entry says whether the page is resident; the others are
      // reserved and must be masked off.
      for (unsigned char v : vec) resident += v & 1;
    }
    munmap(map, data.size());
    return resident;
  };
  // Shows that there is something to drop; without it, the zero after DropFileCache would prove
  // nothing.
  ASSERT_GT(residentPages(), 0);
  DropFileCache(h);
  EXPECT_EQ(residentPages(), 0);
  CloseHandle(h);
}

}  // namespace
}  // namespace korvane
