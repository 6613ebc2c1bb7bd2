// SPDX-License-Identifier: GPL-3.0-or-later
// Self-tests of the throwaway drives every other test stands on: if these lie, everything above
// them measures the wrong thing.
#include "tests/support/test_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {
namespace {

constexpr size_t kMiB = 1u << 20;

struct AlignedBuffer {
  explicit AlignedBuffer(size_t n) : size(n) {
    void* p = nullptr;
    if (::posix_memalign(&p, 4096, n) != 0) std::abort();
    data = static_cast<char*>(p);
  }
  ~AlignedBuffer() { std::free(data); }
  void Fill(uint32_t seed) {
    for (size_t i = 0; i < size; i += 4) {
      uint32_t v = seed ^ static_cast<uint32_t>(i * 2654435761u);
      std::memcpy(data + i, &v, 4);
    }
  }
  std::string str() const { return std::string(data, size); }
  char* data;
  size_t size;
};

// One O_DIRECT transfer; returns bytes moved or -errno.
ssize_t Direct(const std::string& path, bool write, AlignedBuffer& buf, uint64_t offset) {
  int fd = ::open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return -errno;
  ssize_t n = write ? ::pwrite(fd, buf.data, buf.size, static_cast<off_t>(offset))
                    : ::pread(fd, buf.data, buf.size, static_cast<off_t>(offset));
  int err = errno;
  if (write && n >= 0 && ::fdatasync(fd) != 0) n = -errno;
  ::close(fd);
  return n < 0 ? -err : n;
}

bool LoopListMentions(const std::string& image) {
  std::string out;
  RunCommand("losetup -a", &out);
  return out.find(image) != std::string::npos;
}

bool Mounted(const std::string& point) {
  std::ifstream in("/proc/self/mounts");
  std::string dev, mnt, rest;
  while (in >> dev >> mnt && std::getline(in, rest))
    if (mnt == point) return true;
  return false;
}

std::string Sha256Of(const std::string& file, uint64_t offset, uint64_t len) {
  std::string out;
  RunCommand("tail -c +" + std::to_string(offset + 1) + " '" + file + "' | head -c " +
                 std::to_string(len) + " | sha256sum",
             &out);
  return out.substr(0, 64);
}

TestDrive::Options Opts(std::string fs, uint64_t size) {
  TestDrive::Options o;
  o.fsType = std::move(fs);
  o.sizeBytes = size;
  return o;
}

#define SKIP_WITHOUT_DRIVES()              \
  do {                                     \
    std::string why = WhyNoDrives();       \
    if (!why.empty()) GTEST_SKIP() << why; \
  } while (0)

// Every file system the fixture offers: mounted, writable, survives an unmount/remount, and
// leaves nothing behind — not the mount, not a loop device, not the image.
TEST(TestDriveTest, EachFileSystemMountsPersistsAndCleansUp) {
  SKIP_WITHOUT_DRIVES();
  struct Case {
    const char* fs;
    const char* options;
  };
  for (const Case& c :
       {Case{"ext4", ""}, Case{"btrfs", "compress=zstd"}, Case{"xfs", ""}, Case{"exfat", ""}}) {
    SCOPED_TRACE(c.fs);
    std::string why;
    TestDrive::Options o;
    o.fsType = c.fs;
    o.mountOptions = c.options;
    auto drive = TestDrive::Make(o, &why);
    ASSERT_TRUE(drive) << why;
    const std::string image = drive->image(), mnt = drive->mountPoint(), dev = drive->device();
    EXPECT_TRUE(Mounted(mnt));
    EXPECT_EQ(0, RunCommand("findmnt -n -o SOURCE " + mnt + " | grep -q " + dev + "$"))
        << "mounted from the wrong device";
    const std::string file = mnt + "/probe.bin";
    std::ofstream(file) << "korvane " << c.fs;
    ASSERT_TRUE(drive->Unmount());
    EXPECT_FALSE(Mounted(mnt));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(drive->Remount());
    std::string back;
    std::getline(std::ifstream(file), back);
    EXPECT_EQ("korvane " + std::string(c.fs), back);

    const std::string raw = drive->AttachRawView();
    ASSERT_FALSE(raw.empty());
    EXPECT_NE(raw, dev);
    drive.reset();
    EXPECT_FALSE(Mounted(mnt));
    EXPECT_FALSE(LoopListMentions(image));
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(image).parent_path()));
  }
}

// The raw view is how scan tests write under a mounted file system, so it must show exactly the
// bytes the file system put on the device.
TEST(TestDriveTest, RawViewSeesBytesWrittenThroughTheFileSystem) {
  SKIP_WITHOUT_DRIVES();
  std::string why;
  auto drive = TestDrive::Make(Opts("ext4", 64ull << 20), &why);
  ASSERT_TRUE(drive) << why;
  AlignedBuffer pattern(kMiB);
  pattern.Fill(0x5eed1234);
  {
    std::ofstream out(drive->mountPoint() + "/pattern.bin", std::ios::binary);
    out.write(pattern.data, static_cast<std::streamsize>(pattern.size));
  }
  ASSERT_EQ(0, RunCommand("sync"));
  const std::string raw = drive->AttachRawView();
  ASSERT_FALSE(raw.empty());
  AlignedBuffer mib(kMiB);
  bool found = false;
  for (uint64_t off = 0; off < (64ull << 20) && !found; off += kMiB) {
    ASSERT_EQ(static_cast<ssize_t>(kMiB), Direct(raw, false, mib, off));
    // ext4 places a 1 MiB file on 4 KiB blocks: look for its first block anywhere in the MiB.
    found = std::string_view(mib.data, mib.size).find(std::string_view(pattern.data, 4096)) !=
            std::string_view::npos;
  }
  EXPECT_TRUE(found) << "the raw view does not show the file's bytes";
}

// Hashes are the before/after evidence of the scan tests: a change in one MiB must show in that
// MiB only, and the digests must be real SHA-256 (checked against sha256sum), including a short
// last MiB.
TEST(TestDriveTest, HashPerMiBLocatesChangesAndMatchesSha256sum) {
  SKIP_WITHOUT_DRIVES();
  std::string why;
  const uint64_t size = 5 * kMiB + 512 * 1024;
  auto drive = TestDrive::Make(Opts("", size), &why);
  ASSERT_TRUE(drive) << why;
  EXPECT_TRUE(drive->mountPoint().empty());
  const auto before = drive->HashPerMiB();
  ASSERT_EQ(6u, before.size());
  EXPECT_EQ(Sha256Of(drive->image(), 0, kMiB), before[0]);  // an all-zero MiB
  EXPECT_EQ(Sha256Of(drive->image(), 5 * kMiB, 512 * 1024), before[5]);

  AlignedBuffer data(kMiB);
  data.Fill(42);
  ASSERT_EQ(static_cast<ssize_t>(kMiB), Direct(drive->device(), true, data, 3 * kMiB));
  AlignedBuffer tail(4096);
  tail.Fill(7);
  ASSERT_EQ(4096, Direct(drive->device(), true, tail, size - 4096));
  const auto after = drive->HashPerMiB();
  ASSERT_EQ(6u, after.size());
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i == 3 || i == 5, before[i] != after[i]);
  }
  EXPECT_EQ(Sha256Of(drive->image(), 3 * kMiB, kMiB), after[3]);
  EXPECT_EQ(Sha256Of(drive->image(), 5 * kMiB, 512 * 1024), after[5]);
}

// A test that makes its stick read-only (blockdev --setro) must not hand that flag to whoever
// attaches the same loop number next: the kernel keeps it past the detach.
TEST(TestDriveTest, LeavesItsLoopDeviceWritable) {
  SKIP_WITHOUT_DRIVES();
  std::string why;
  TestDrive::Options o;
  o.fsType = "";
  o.mount = false;
  o.sizeBytes = 8 * kMiB;
  auto drive = TestDrive::Make(o, &why);
  ASSERT_TRUE(drive) << why;
  const std::string dev = drive->device();
  ASSERT_EQ(0, RunCommand("blockdev --setro " + dev));
  drive.reset();
  std::string ro;
  ASSERT_EQ(0, RunCommand("cat /sys/block/" + dev.substr(dev.rfind('/') + 1) + "/ro", &ro));
  EXPECT_EQ("0\n", ro) << dev;
}

// A death test forks: the child must not tear down the parent's drive when it dies, but a drive
// the dying child made itself must not outlive it.
TEST(TestDriveDeathTest, CrashingChildCleansOnlyItsOwnDrive) {
  SKIP_WITHOUT_DRIVES();
  std::string why;
  auto drive = TestDrive::Make(Opts("ext4", 32ull << 20), &why);
  ASSERT_TRUE(drive) << why;
  const std::string note = drive->mountPoint() + "/child-image";
  EXPECT_DEATH(
      {
        std::string childWhy;
        auto own = TestDrive::Make(Opts("ext4", 32ull << 20), &childWhy);
        if (own) {
          std::ofstream(note) << own->image();
        }
        std::abort();
      },
      "");
  EXPECT_TRUE(Mounted(drive->mountPoint()));
  EXPECT_TRUE(LoopListMentions(drive->image()));
  std::ofstream(drive->mountPoint() + "/still-writable") << "yes";
  EXPECT_TRUE(std::filesystem::exists(drive->mountPoint() + "/still-writable"));

  std::string childImage;
  std::getline(std::ifstream(note), childImage);
  ASSERT_FALSE(childImage.empty()) << "the child could not make its drive";
  EXPECT_FALSE(LoopListMentions(childImage));
  EXPECT_FALSE(std::filesystem::exists(childImage));
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

SlowDrive::Options Uncapped(std::string fs, uint64_t size) {
  SlowDrive::Options o;
  o.sizeBytes = size;
  o.writeMBps = 0;  // the rate is a benchmark's business; these tests check faults only
  o.readMBps = 0;
  o.fsType = std::move(fs);
  return o;
}

// 1 MiB transfer at MiB `mib` of the slow drive: 0 on success, else the errno.
int Transfer(const SlowDrive& drive, bool write, uint64_t mib, uint32_t seed = 0) {
  AlignedBuffer buf(kMiB);
  buf.Fill(seed);
  ssize_t n = Direct(drive.device(), write, buf, mib * kMiB);
  return n == static_cast<ssize_t>(kMiB) ? 0 : n < 0 ? static_cast<int>(-n) : EIO;
}

std::string ReadMiB(const SlowDrive& drive, uint64_t mib) {
  AlignedBuffer buf(kMiB);
  return Direct(drive.device(), false, buf, mib * kMiB) == static_cast<ssize_t>(kMiB)
             ? buf.str()
             : std::string();
}

std::string Pattern(uint32_t seed) {
  AlignedBuffer b(kMiB);
  b.Fill(seed);
  return b.str();
}

std::string WhyNoSlowDrive() {
  if (std::string why = WhyNoDrives(); !why.empty()) return why;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
  if (RunCommand("/usr/bin/python3 -c 'import fusepy'") != 0)
    return "the slow drive needs /usr/bin/python3 with fusepy";
  return {};
}

#define SKIP_WITHOUT_SLOW_DRIVE(drive, options)           \
  if (std::string why = WhyNoSlowDrive(); !why.empty()) { \
    GTEST_SKIP() << why;                                  \
  }                                                       \
  std::string slowWhy;                                    \
  auto drive = SlowDrive::Make(options, &slowWhy);        \
  ASSERT_TRUE(drive) << slowWhy

// Each kind of fault hits its MiB range and nothing else, and goes away when cleared.
TEST(SlowDriveTest, FaultsHitTheirRangeOnly) {
  SKIP_WITHOUT_SLOW_DRIVE(drive, Uncapped("", 16 * kMiB));
  for (uint64_t mib = 0; mib < 16; ++mib) ASSERT_EQ(0, Transfer(*drive, true, mib, 100 + mib));
  drive->SetFaults({{SlowDrive::FaultKind::kReadEIO, 4, 5},
                    {SlowDrive::FaultKind::kWriteEIO, 8, 8},
                    {SlowDrive::FaultKind::kDropWrite, 10, 10}});
  const auto before = drive->HashPerMiB();

  EXPECT_EQ(0, Transfer(*drive, false, 3));
  EXPECT_EQ(EIO, Transfer(*drive, false, 4));
  EXPECT_EQ(EIO, Transfer(*drive, false, 5));
  EXPECT_EQ(0, Transfer(*drive, false, 6));
  EXPECT_EQ(0, Transfer(*drive, true, 4, 1)) << "a read fault must not fail writes";
  AlignedBuffer small(4096);  // a small read deep inside the range fails as well
  EXPECT_EQ(-EIO, Direct(drive->device(), false, small, 5 * kMiB + 512 * 1024));

  EXPECT_EQ(EIO, Transfer(*drive, true, 8, 2));
  EXPECT_EQ(0, Transfer(*drive, true, 7, 3));
  EXPECT_EQ(0, Transfer(*drive, true, 9, 4));
  EXPECT_EQ(0, Transfer(*drive, false, 8)) << "a write fault must not fail reads";

  EXPECT_EQ(0, Transfer(*drive, true, 10, 5)) << "a dropped write reports success";
  EXPECT_EQ(Pattern(110), ReadMiB(*drive, 10)) << "a dropped write must leave the old data";
  EXPECT_EQ(0, Transfer(*drive, true, 11, 6));
  EXPECT_EQ(Pattern(6), ReadMiB(*drive, 11));

  const auto after = drive->HashPerMiB();
  ASSERT_EQ(16u, after.size());
  for (uint64_t mib : {8, 10}) EXPECT_EQ(before[mib], after[mib]) << "MiB " << mib;
  for (uint64_t mib : {4, 7, 9, 11}) EXPECT_NE(before[mib], after[mib]) << "MiB " << mib;

  drive->ClearFaults();
  EXPECT_EQ(0, Transfer(*drive, false, 4));
  EXPECT_EQ(0, Transfer(*drive, true, 8, 7));
  EXPECT_EQ(0, Transfer(*drive, true, 10, 8));
  EXPECT_EQ(Pattern(8), ReadMiB(*drive, 10));
}

// skip and count count the caller's 1 MiB transfers, although the kernel hands each one to the
// server in several pieces; scattered small transfers count one each.
TEST(SlowDriveTest, SkipAndCountCountWholeTransfers) {
  SKIP_WITHOUT_SLOW_DRIVE(drive, Uncapped("", 16 * kMiB));
  struct Step {
    bool write;
    uint64_t mib;
    bool fails;
  };
  struct Case {
    const char* name;
    SlowDrive::Fault fault;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"read skip 1 count 2",
       {SlowDrive::FaultKind::kReadEIO, 2, 3, 1, 2},
       {{false, 1, false},
        {false, 2, false},
        {false, 3, true},
        {true, 2, false},
        {false, 2, true},
        {false, 3, false},
        {false, 2, false}}},
      {"write every one after 2",
       {SlowDrive::FaultKind::kWriteEIO, 5, 5, 2, -1},
       {{true, 5, false}, {false, 5, false}, {true, 5, false}, {true, 5, true}, {true, 5, true}}},
      {"drop the first only",
       {SlowDrive::FaultKind::kDropWrite, 6, 7, 0, 1},
       {{true, 7, true}, {true, 7, false}, {true, 6, false}}},
  };
  uint32_t seed = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive->SetFaults({c.fault});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (c.fault.kind == SlowDrive::FaultKind::kDropWrite) {
        const std::string old = ReadMiB(*drive, s.mib);
        ASSERT_EQ(0, Transfer(*drive, true, s.mib, ++seed));
        EXPECT_EQ(s.fails, ReadMiB(*drive, s.mib) == old);
        EXPECT_EQ(!s.fails, ReadMiB(*drive, s.mib) == Pattern(seed));
      } else {
        EXPECT_EQ(s.fails ? EIO : 0, Transfer(*drive, s.write, s.mib, ++seed));
      }
    }
  }

  // Small transfers at scattered places count one each: the second of three fails.
  drive->SetFaults({{SlowDrive::FaultKind::kReadEIO, 12, 12, 1, 1}});
  AlignedBuffer small(4096);
  EXPECT_EQ(4096, Direct(drive->device(), false, small, 12 * kMiB + 8192));
  EXPECT_EQ(-EIO, Direct(drive->device(), false, small, 12 * kMiB + 65536));
  EXPECT_EQ(4096, Direct(drive->device(), false, small, 12 * kMiB + 4096));
}

// With a file system on it, the slow drive works as a drive, and its destructor leaves nothing:
// no mount, no loop device, no FUSE server, no files.
TEST(SlowDriveTest, FileSystemOnTopAndCleanTeardown) {
  SKIP_WITHOUT_SLOW_DRIVE(drive, Uncapped("ext4", 64 * kMiB));
  ASSERT_FALSE(drive->mountPoint().empty());
  const std::string dir = std::filesystem::path(drive->mountPoint()).parent_path();
  EXPECT_TRUE(Mounted(drive->mountPoint()));
  const auto before = drive->HashPerMiB();
  {
    std::ofstream out(drive->mountPoint() + "/data.bin", std::ios::binary);
    const std::string p = Pattern(77);
    out.write(p.data(), static_cast<std::streamsize>(p.size()));
  }
  ASSERT_EQ(0, RunCommand("sync -f " + drive->mountPoint()));
  EXPECT_NE(before, drive->HashPerMiB());
  std::string back;
  std::getline(std::ifstream(drive->mountPoint() + "/data.bin"), back, '\0');
  EXPECT_EQ(Pattern(77).substr(0, back.size()), back);

  drive.reset();
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::string mounts, loops, procs;
  std::getline(std::ifstream("/proc/self/mounts"), mounts, '\0');
  EXPECT_EQ(std::string::npos, mounts.find(dir));
  RunCommand("losetup -a", &loops);
  EXPECT_EQ(std::string::npos, loops.find(dir));
  RunCommand("ps -eo args", &procs);
  EXPECT_EQ(std::string::npos, procs.find(dir)) << "the FUSE server outlived its drive";
}

}  // namespace
}  // namespace korvane::testing
