// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify check: its blocks and speed curve on their own, then whole runs on simulated
// sticks (a FUSE-served image on a loop device, formatted) — honest, counterfeit, damaged, a cache
// in front of slow flash — each row checked for the verdict, the size, every user file unchanged,
// no fill file left and a clean file system; then stop and continue, a killed run, the refusals.
#include "engine/verify/fill_verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "engine/drive/services_seam.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/sha256.h"
#include "engine/run/stop_request.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_pattern.h"
#include "engine/verify/speed_track.h"
#include "engine/verify/verify_seam.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::SlowDrive;
constexpr uint64_t kMiB = 1ull << 20;

// ---- the blocks ------------------------------------------------------------------------------

TEST(FillPattern, ClassesWhatABlockReadBackHolds) {
  const uint64_t run = 0x1234567890ABCDEFull;
  std::vector<uint8_t> want(kFillBlock), block(kFillBlock);
  FillBlocks(run, 77, want.data(), want.size());
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> make;
    BlockClass expect;
    uint64_t other;
  };
  const Case cases[] = {
      {"as written", [](auto&) {}, BlockClass::kGood, 0},
      {"three bits flipped", [](auto& b) { b[100] ^= 1, b[2000] ^= 0x40, b[4095] ^= 0x80; },
       BlockClass::kChanged, 0},
      {"a bit of the stamp flipped", [](auto& b) { b[17] ^= 4; }, BlockClass::kChanged, 0},
      {"a later block of the run", [&](auto& b) { FillBlocks(run, 5000, b.data(), b.size()); },
       BlockClass::kOverwritten, 5000},
      {"a later block, one bit off",
       [&](auto& b) { FillBlocks(run, 9, b.data(), b.size()), b[999] ^= 2; },
       BlockClass::kOverwritten, 9},
      {"zeros", [](auto& b) { std::fill(b.begin(), b.end(), 0); }, BlockClass::kZeros, 0},
      {"another run's block at this place",
       [&](auto& b) { FillBlocks(run + 2, 77, b.data(), b.size()); }, BlockClass::kCorrupt, 0},
      {"garbage",
       [](auto& b) {
         std::mt19937 r(3);
         for (auto& c : b) c = static_cast<uint8_t>(r());
       },
       BlockClass::kCorrupt, 0},
      {"half written", [](auto& b) { std::fill(b.begin() + 2048, b.end(), 0); },
       BlockClass::kCorrupt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block = want;
    c.make(block);
    uint64_t other = 0;
    EXPECT_EQ(ClassifyBlock(block.data(), run, 77, &other), c.expect);
    if (c.expect == BlockClass::kOverwritten) {
      EXPECT_EQ(other, c.other);
    }
  }
}

// ---- the speed curve -------------------------------------------------------------------------

TEST(SpeedTrack, StaysBoundedAndKeepsEveryByte) {
  SpeedTrack t(64);
  for (uint64_t i = 0; i < 10000; ++i) t.Add(i * kMiB, kMiB, 10'000'000);
  EXPECT_LT(t.samples().size(), 64u);
  uint64_t bytes = 0, ns = 0, next = 0;
  for (const auto& s : t.samples()) {
    EXPECT_EQ(s.position, next) << "samples must tile the fill";
    next += s.bytes;
    bytes += s.bytes;
    ns += s.ns;
  }
  EXPECT_EQ(bytes, 10000 * kMiB);
  EXPECT_EQ(ns, 10000ull * 10'000'000);
  EXPECT_NEAR(t.AverageMBps(), 104.8576, 1e-6);
}

// A fast start then slow flash; flat, noisy and slow-start curves have no such edge.
TEST(SpeedTrack, FindsWhereTheFastCacheRunsOutAndTheSlowestStretch) {
  struct Case {
    const char* name;
    std::function<double(uint64_t mib)> mbps;  // speed of each MiB
    bool edge;
    uint64_t edgeMiB;
  };
  const Case cases[] = {
      {"85 then 12 from 3100 MiB", [](uint64_t m) { return m < 3100 ? 85.0 : 12.0; }, true, 3100},
      {"fast for 48 MiB of 400", [](uint64_t m) { return m < 48 ? 120.0 : 20.0; }, true, 48},
      {"flat", [](uint64_t) { return 30.0; }, false, 0},
      {"noisy", [](uint64_t m) { return 25.0 + double((m * 7919) % 13); }, false, 0},
      {"slow start", [](uint64_t m) { return m < 8 ? 10.0 : 40.0; }, false, 0},
      {"a dip at the end", [](uint64_t m) { return m < 395 ? 40.0 : 10.0; }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedTrack t(1024);
    const uint64_t total = c.edgeMiB > 1000 ? 8000 : 400;
    for (uint64_t m = 0; m < total; ++m)
      t.Add(m * kMiB, kMiB, static_cast<uint64_t>(double(kMiB) / (c.mbps(m) * 1e6) * 1e9));
    const auto edge = t.FindCacheEdge();
    ASSERT_EQ(edge.has_value(), c.edge);
    if (c.edge) {
      // Within the grain the samples were merged to.
      EXPECT_NEAR(double(edge->position) / kMiB, double(c.edgeMiB), 16.0);
      EXPECT_NEAR(edge->afterMBps, c.mbps(total - 1), 1.0);
      // The time left goes by the speed of the last stretch, not the average over the cache.
      EXPECT_NEAR(t.RecentMBps(32 * kMiB), c.mbps(total - 1), 1.0);
    }
  }
  SpeedTrack t;
  for (uint64_t m = 0; m < 2048; ++m)
    t.Add(m * kMiB, kMiB, m >= 1000 && m < 1300 ? 100'000'000 : 10'000'000);  // 10 vs 100 MB/s
  EXPECT_NEAR(t.LowestSustainedMBps(256 * kMiB), 10.49, 0.05);
}

// ---- the folder and its state ------------------------------------------------------------------

TEST(FillFolder, StateRoundTripsAndAnythingElseIsRefused) {
  const FillState s{0xABCDEF, 1ull << 30, 3ull << 30, 100ull << 30};
  EXPECT_EQ(ParseFillState(FormatFillState(s)), s);
  for (const char* bad : {"", "korvane-fill 2\nrun 1\nfile-bytes 4096\nwritten 0\nplanned 0\n",
                          "korvane-fill 1\nrun 1\nfile-bytes 4096\nwritten 8192\nplanned 4096\n",
                          "korvane-fill 1\nrun 1\nfile-bytes 4096\nwritten 0\n",
                          "korvane-fill 1\nrun 1\nrun 2\nfile-bytes 4096\nwritten 0\nplanned 0\n",
                          "korvane-fill 1\nrun 0\nfile-bytes 4096\nwritten 0\nplanned 0\n",
                          "korvane-fill 1\nrun 1\nfile-bytes 4000\nwritten 0\nplanned 0\n",
                          "korvane-fill 1\nrun 1 x\nfile-bytes 4096\nwritten 0\nplanned 0\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFillState(bad));
  }
}

TEST(FillFolder, OnlyAFolderKorvaneMadeIsOpenedOrEmptied) {
  testing::ScratchDir root;
  ASSERT_TRUE(root.ok());
  const std::string folder = root / kFillFolderName;
  const FillState state{7, 1 << 20, 0, 4 << 20};
  struct Case {
    const char* name;
    std::function<void()> make;
    bool ours;
  };
  const Case cases[] = {
      {"missing", [] {}, true},
      {"empty", [&] { std::filesystem::create_directory(folder); }, true},
      {"a user's file in it",
       [&] {
         std::filesystem::create_directory(folder);
         std::ofstream(folder + "/" + kFillStateName) << FormatFillState(state);
         std::ofstream(folder + "/holiday.jpg") << "mine";
       },
       false},
      {"fill files without a state",
       [&] {
         std::filesystem::create_directory(folder);
         std::ofstream(folder + "/000000.fill") << "x";
       },
       false},
      {"a symlink to another folder",
       [&] {
         std::filesystem::create_directory(root / "elsewhere");
         std::filesystem::create_directory_symlink(root / "elsewhere", folder);
       },
       false},
      {"a plain file of that name", [&] { std::ofstream(folder) << "x"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(root / "elsewhere");
    c.make();
    const auto before = std::filesystem::exists(std::filesystem::symlink_status(folder));
    FillFolder::Problem problem;
    int error = 0;
    FillFolder f = FillFolder::Open(root.path(), true, &problem, &error);
    EXPECT_EQ(problem == FillFolder::Problem::kNone, c.ours);
    if (!c.ours) {
      EXPECT_FALSE(f.valid());
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder)), before);
      continue;
    }
    ASSERT_TRUE(f.valid());
    ASSERT_TRUE(f.WriteState(state));
    EXPECT_EQ(FindLeftoverFill(root.path()), state);
    EXPECT_TRUE(f.RemoveAll());
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
  // What was not ours is still there.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/holiday.jpg") << "mine";
  FillFolder::Problem problem;
  int error = 0;
  EXPECT_FALSE(FillFolder::Open(root.path(), true, &problem, &error).valid());
  EXPECT_TRUE(std::filesystem::exists(folder + "/holiday.jpg"));
}

// ---- whole runs on simulated sticks --------------------------------------------------------

class Sink : public RawSink {
 public:
  void Line(const std::string& text) override {
    lines.push_back(text);
    if (std::getenv("KORVANE_TEST_VERBOSE") != nullptr) std::cerr << "  | " << text << "\n";
  }
  void Progress(const std::string& text) override {
    if (!text.empty()) progress = text;
  }
  void Region(const RegionResult& r) override {
    if (r.check == RawCheck::kVerify) regions.push_back(r);
  }
  void Edge(RawCheck check, EdgeKind kind, uint64_t offset) override {
    if (check == RawCheck::kVerify) edges.emplace_back(kind, offset);
  }
  void Speed(RawCheck, SpeedPhase phase, uint64_t, uint64_t, uint64_t) override {
    ++speeds[static_cast<int>(phase)];
  }
  void Positions(RawCheck, PositionKind kind) override { positions = kind; }
  // The progress text in force when the bar moved, and where the bar went.
  void Fraction(RawCheck check, uint32_t permille) override {
    if (check == RawCheck::kVerify) bars.emplace_back(progress, permille);
  }
  bool Said(const std::string& words) const {
    for (const auto& l : lines)
      if (l.find(words) != std::string::npos) return true;
    return false;
  }
  std::string Text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  std::vector<std::string> lines;
  std::string progress;
  std::vector<std::pair<std::string, uint32_t>> bars;
  std::vector<RegionResult> regions;
  std::vector<std::pair<EdgeKind, uint64_t>> edges;
  int speeds[2] = {0, 0};
  PositionKind positions = PositionKind::kDevice;
};

// The user's files: a few of several sizes, one in a folder; their hashes by name.
std::map<std::string, std::string> PutUserFiles(const std::string& root) {
  std::map<std::string, std::string> out;
  std::mt19937_64 rng(42);
  std::filesystem::create_directory(root + "/Photos");
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
           {"notes.txt", 1234}, {"Photos/a.jpg", 3 * kMiB + 17}, {"b.bin", 5 * kMiB}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    out[name] = HexOf(Sha256Of(bytes.data(), bytes.size()));
  }
  ::sync();
  return out;
}

std::map<std::string, std::string> HashUserFiles(const std::string& root,
                                                 const std::map<std::string, std::string>& names) {
  std::map<std::string, std::string> out;
  for (const auto& [name, hash] : names) {
    std::ifstream in(root + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    out[name] = HexOf(Sha256Of(bytes.data(), bytes.size()));
  }
  return out;
}

// Whether some process has `device` open: a FUSE driver goes on writing its last state (the
// clean mark of FAT) after umount has returned, until it ends.
bool DeviceHeldOpen(const std::string& device) {
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code fdErr;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdErr)) {
      std::error_code linkErr;
      if (std::filesystem::read_symlink(fd.path(), linkErr) == device) return true;
    }
  }
  return false;
}

// Unmounts and checks the file system without changing it.
void ExpectCleanFileSystem(const std::string& fsType, const std::string& device,
                           const std::string& mountPoint) {
  ASSERT_EQ(testing::RunCommand("umount " + mountPoint), 0);
  for (int i = 0; i < 100 && DeviceHeldOpen(device); ++i) ::usleep(100 * 1000);
  const std::string check = fsType == "exfat"  ? "fsck.exfat -n "
                            : fsType == "vfat" ? "fsck.vfat -n "
                                               : "e2fsck -fn ";
  std::string out;
  EXPECT_EQ(testing::RunCommand(check + device, &out), 0) << out;
}

struct Row {
  const char* name;
  std::string fsType;
  uint64_t claimedMiB, realMiB;
  SlowDrive::Fake fake;
  uint64_t cacheMiB;
  std::vector<uint64_t> badMiBs;
  bool filled;             // false: the capacity check finds it counterfeit and nothing is written
  uint64_t lostMiB;        // how much the read-back finds not as written
  uint64_t fastMiB = 0;    // a fast cache in front of slow flash, for that many MiB of writes
  bool throttled = false;  // at a steady USB-like speed, where a cache edge would show
};
// Test lists name a row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class VerifyTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { raw_seam::SetRecordRoot(records_ / "state"); }
  void TearDown() override {
    raw_seam::Reset();
    seam::Reset();
    verify_seam::Reset();
    ClearStopRequest();
  }
  testing::ScratchDir records_;
};

std::unique_ptr<SlowDrive> MakeDrive(const Row& row, std::string* why) {
  SlowDrive::Options o;
  o.sizeBytes = row.claimedMiB * kMiB;
  o.realBytes = row.realMiB * kMiB;
  o.fake = row.fake;
  o.cacheBytes = row.cacheMiB * kMiB;
  o.badMiBs = row.badMiBs;
  o.writeMBps = row.throttled ? 60 : 0;
  o.readMBps = row.throttled ? 90 : 0;
  o.fsType = row.fsType;
  return SlowDrive::Make(o, why);
}

TEST_P(VerifyTable, VerdictSizeAndTheUsersFilesIntact) {
  const Row& row = GetParam();
  std::string why;
  auto drive = MakeDrive(row, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  // The kernel guards a mounted ext4 device: the raw part goes through the same bytes by another
  // way. FUSE's FAT hides its device from the mount table (the seam names it), so its mount cannot
  // be unmounted for the capacity check and brought back (its driver holds the device: the check
  // would be refused, as it must be); the fill itself is what this row is about.
  if (row.fsType == "ext4") seam::SetRawVolumePath(drive->AttachRawView());
  if (row.fsType == "vfat") {
    seam::SetRawVolumePath(drive->device());
    verify_seam::SetSkipCapacityCheck(true);
  }
  const std::string root = drive->mountPoint();
  const auto files = PutUserFiles(root);

  Sink sink;
  VerifyOptions options;
  CapacityReport capacity;
  if (row.fastMiB > 0) {
    // The capacity check runs before the cache is armed, as when it ran just before in the run.
    capacity = CheckCapacity(root, sink);
    options.capacity = &capacity;
    drive->SetRates(12, 0, row.fastMiB * kMiB, 0);
    options.limitBytes = 96 * kMiB;
  }
  const VerifyReport r = FillAndVerify(root + "/Photos", options, sink);
  std::cerr << "  " << row.name << ": " << r.seconds << " s, written " << r.writtenBytes / kMiB
            << " MiB, write " << r.writeMBps << " MB/s, read " << r.readMBps << " MB/s\n";

  if (!row.filled) {
    EXPECT_EQ(r.end, VerifyReport::End::kNotStarted);
    EXPECT_EQ(r.refusal, VerifyReport::Refusal::kCounterfeit);
    EXPECT_EQ(r.writtenBytes, 0u);
    EXPECT_NEAR(double(r.capacity.realBytes), double(row.realMiB * kMiB),
                0.01 * double(row.realMiB * kMiB));
    EXPECT_TRUE(sink.Said("虚标容量"));
  } else {
    ASSERT_EQ(r.end, VerifyReport::End::kCompleted);
    EXPECT_GT(r.writtenBytes, 0u);
    EXPECT_EQ(r.verifiedBytes, r.writtenBytes);
    if (row.fastMiB == 0) {
      // All the free space but the reserve.
      EXPECT_GE(r.writtenBytes + FillReserveBytes(r.freeBytes) + 2 * kMiB, r.freeBytes);
    }
    // Where the file system's blocks are smaller than the fill's, a fill block can straddle
    // the edge of a bad MiB: one more at either end.
    const uint64_t lost = r.verifiedBytes - r.classBytes[0];
    EXPECT_GE(lost, row.lostMiB * kMiB);
    EXPECT_LE(lost, row.lostMiB * (kMiB + 2 * kFillBlock));
    EXPECT_EQ(r.ok(), row.lostMiB == 0);
    EXPECT_GT(sink.speeds[0], 0);
    EXPECT_GT(sink.speeds[1], 0);
    uint64_t placed = 0;
    for (const auto& region : sink.regions) placed += region.length;

    EXPECT_EQ(placed, r.verifiedBytes) << "every block read back is placed once";
    if (row.fsType == "ext4") {
      EXPECT_EQ(r.mapWay, MapWay::kFiemap);
      for (uint64_t bad : row.badMiBs) {
        // Placed on the device: the bad MiB itself.
        EXPECT_GT(r.firstBad + kFillBlock, bad * kMiB);
        EXPECT_LT(r.lastBad, (bad + 1) * kMiB);
      }
    } else {
      EXPECT_EQ(r.mapWay, MapWay::kNone);
      EXPECT_EQ(sink.positions, PositionKind::kFill);
    }
    if (row.fastMiB > 0) {
      ASSERT_TRUE(r.cacheEdge.has_value()) << "no cache edge found";
      EXPECT_NEAR(double(r.cacheEdge->position) / kMiB, double(row.fastMiB), 12.0);
      // The stick holds 12 MB/s at most past its cache; how much less depends on the machine's
      // load.
      EXPECT_GT(r.cacheEdge->afterMBps, 0.0);
      EXPECT_LE(r.cacheEdge->afterMBps, 14.0);
      EXPECT_TRUE(sink.Said("写入速度：前 "));
    } else if (row.throttled) {
      EXPECT_FALSE(r.cacheEdge.has_value()) << "a steady stick has no cache edge";
    }
  }
  EXPECT_FALSE(r.filesLeft);
  EXPECT_FALSE(std::filesystem::exists(root + "/" + kFillFolderName)) << "fill files left";
  EXPECT_EQ(HashUserFiles(root, files), files) << "a user's file changed";
  ExpectCleanFileSystem(row.fsType, drive->device(), root);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, VerifyTable,
    ::testing::Values(
        Row{"HonestExfat", "exfat", 160, 160, SlowDrive::Fake::kHonest, 0, {}, true, 0, 0, true},
        Row{"HonestExt4", "ext4", 160, 160, SlowDrive::Fake::kHonest, 0, {}, true, 0},
        Row{"HonestFat32", "vfat", 96, 96, SlowDrive::Fake::kHonest, 0, {}, true, 0},
        Row{"WrapAtHalf", "exfat", 256, 128, SlowDrive::Fake::kWrap, 0, {}, false, 0},
        Row{"WrapAtOddSize", "exfat", 256, 157, SlowDrive::Fake::kWrap, 0, {}, false, 0},
        Row{"DropZeros", "exfat", 256, 128, SlowDrive::Fake::kDropZeros, 0, {}, false, 0},
        Row{"DropGarbage", "exfat", 256, 128, SlowDrive::Fake::kDropGarbage, 0, {}, false, 0},
        Row{"CachePastRealSize", "exfat", 256, 128, SlowDrive::Fake::kDropZeros, 16, {}, false, 0},
        Row{"BadMiBExfat", "exfat", 160, 160, SlowDrive::Fake::kHonest, 0, {100}, true, 1},
        Row{"BadMiBExt4", "ext4", 160, 160, SlowDrive::Fake::kHonest, 0, {100}, true, 1},
        Row{"CacheThenSlow", "exfat", 160, 160, SlowDrive::Fake::kHonest, 0, {}, true, 0, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stopping, continuing, dying, refusing ---------------------------------------------------

class VerifyRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_seam::SetRecordRoot(records_ / "state");
    SlowDrive::Options o;
    o.sizeBytes = 128 * kMiB;
    o.writeMBps = o.readMBps = 0;
    o.fsType = "exfat";
    std::string why;
    drive_ = SlowDrive::Make(o, &why);
    if (!drive_) GTEST_SKIP() << "no simulated drive: " << why;
    root_ = drive_->mountPoint();
    files_ = PutUserFiles(root_);
  }
  void TearDown() override {
    if (drive_) {
      EXPECT_EQ(HashUserFiles(root_, files_), files_) << "a user's file changed";
    }
    raw_seam::Reset();
    seam::Reset();
    verify_seam::Reset();
    ClearStopRequest();
  }
  std::string Folder() const { return root_ + "/" + kFillFolderName; }
  testing::ScratchDir records_;
  std::unique_ptr<SlowDrive> drive_;
  std::string root_;
  std::map<std::string, std::string> files_;
};

TEST_F(VerifyRuns, StoppedRunKeepsItsFilesAndContinuesWhereItStopped) {
  verify_seam::SetWriteHook([](uint64_t written) {
    if (written >= 40 * kMiB) RequestStop();
  });
  Sink first;
  const VerifyReport stopped = FillAndVerify(root_, {}, first);
  ASSERT_EQ(stopped.end, VerifyReport::End::kStopped);
  EXPECT_TRUE(stopped.filesLeft);
  EXPECT_EQ(stopped.writtenBytes, 40 * kMiB) << "ends after the buffer in hand";
  const auto kept = FindLeftoverFill(root_);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->written, 40 * kMiB);
  verify_seam::SetWriteHook(nullptr);
  ClearStopRequest();

  // Without a choice nothing is written, and the files stay as they were.
  Sink asked;
  const VerifyReport refused = FillAndVerify(root_, {}, asked);
  EXPECT_EQ(refused.refusal, VerifyReport::Refusal::kLeftover);
  EXPECT_TRUE(asked.Said("已写入 40 MiB"));
  EXPECT_EQ(FindLeftoverFill(root_), kept);

  Sink resumed;
  VerifyOptions options;
  options.leftover = VerifyOptions::Leftover::kContinue;
  const VerifyReport r = FillAndVerify(root_, options, resumed);
  ASSERT_EQ(r.end, VerifyReport::End::kCompleted);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.continuedFrom, 40 * kMiB);
  EXPECT_EQ(r.verifiedBytes, r.writtenBytes);
  EXPECT_GT(r.writtenBytes, 100 * kMiB);
  EXPECT_TRUE(resumed.Said("继续上次的全盘写满校验"));
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// Only deleting what a stopped run left: the files go, nothing is written, no check runs; with
// nothing left it says so and makes no folder.
TEST_F(VerifyRuns, RemoveOnlyDeletesAStoppedRunsFilesAndWritesNothing) {
  verify_seam::SetWriteHook([](uint64_t written) {
    if (written >= 24 * kMiB) RequestStop();
  });
  Sink first;
  ASSERT_EQ(FillAndVerify(root_, {}, first).end, VerifyReport::End::kStopped);
  verify_seam::SetWriteHook(nullptr);
  ClearStopRequest();
  ASSERT_TRUE(FindLeftoverFill(root_));
  uint64_t freeBefore = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx(root_, &freeBefore, &total));

  VerifyOptions options;
  options.leftover = VerifyOptions::Leftover::kRemove;
  Sink removed;
  const VerifyReport r = FillAndVerify(root_, options, removed);
  EXPECT_EQ(r.end, VerifyReport::End::kNotStarted);
  EXPECT_EQ(r.writtenBytes, 0u);
  EXPECT_EQ(removed.lines, (std::vector<std::string>{"上次留下的填充文件（24 MiB）已删除"}));
  EXPECT_FALSE(std::filesystem::exists(Folder()));
  EXPECT_TRUE(removed.regions.empty());
  uint64_t freeAfter = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx(root_, &freeAfter, &total));
  EXPECT_GE(freeAfter, freeBefore + 24 * kMiB) << "the space is back";

  Sink nothing;
  EXPECT_EQ(FillAndVerify(root_, options, nothing).end, VerifyReport::End::kNotStarted);
  EXPECT_EQ(nothing.lines, (std::vector<std::string>{"u盘上没有上次留下的填充文件"}));
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// The progress text's share is the bar's: writing fills the first half of both, reading back
// the second.
TEST_F(VerifyRuns, TheProgressTextSaysTheSameShareAsTheBar) {
  // Slow enough that both phases show their progress a few times.
  drive_->SetRates(200, 60);
  Sink sink;
  ASSERT_EQ(FillAndVerify(root_, {}, sink).end, VerifyReport::End::kCompleted);
  ASSERT_FALSE(sink.bars.empty());
  bool reading = false;
  for (const auto& [text, permille] : sink.bars) {
    SCOPED_TRACE(text);
    const std::size_t comma = text.rfind("，"), end = text.rfind("%）");
    ASSERT_NE(comma, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string percent = text.substr(comma + 3, end - comma - 3);
    EXPECT_EQ(percent, std::to_string(permille / 10));
    reading = reading || text.find("读回校验") != std::string::npos;
    if (reading)
      EXPECT_GE(permille, 500u);
    else
      EXPECT_LE(permille, 500u);
  }
  EXPECT_TRUE(reading);
  EXPECT_GT(sink.bars.back().second, 500u);
}

// The kept files are checked before the fill goes on from them; spoilt ones are dropped.
TEST_F(VerifyRuns, KeptFilesThatNoLongerReadBackAreDeletedAndTheRunStartsAnew) {
  verify_seam::SetWriteHook([](uint64_t written) {
    if (written >= 24 * kMiB) RequestStop();
  });
  Sink first;
  ASSERT_EQ(FillAndVerify(root_, {}, first).end, VerifyReport::End::kStopped);
  verify_seam::SetWriteHook(nullptr);
  ClearStopRequest();
  {
    std::fstream f(Folder() + "/" + FillFileName(0),
                   std::ios::in | std::ios::out | std::ios::binary);
    // The stick was used in between: the end of what was kept is someone else's now.
    f.seekp(static_cast<std::streamoff>(23 * kMiB));
    f << std::string(kMiB, 'x');
  }
  Sink resumed;
  VerifyOptions options;
  options.leftover = VerifyOptions::Leftover::kContinue;
  const VerifyReport r = FillAndVerify(root_, options, resumed);
  EXPECT_TRUE(resumed.Said("已不能原样读回"));
  EXPECT_EQ(r.continuedFrom, 0u);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// Where the file system will not bypass its cache, the read-back must still come from the stick:
// writes the stick drops are found.
TEST_F(VerifyRuns, WithoutDirectIoDroppedWritesAreStillFound) {
  verify_seam::SetRefuseDirect(true);
  drive_->SetFaults({{SlowDrive::FaultKind::kDropWrite, 90, 91}});
  Sink sink;
  const VerifyReport r = FillAndVerify(root_, {}, sink);
  ASSERT_EQ(r.end, VerifyReport::End::kCompleted);
  EXPECT_TRUE(r.buffered);
  EXPECT_TRUE(sink.Said("文件系统不支持直接读写"));
  const uint64_t lost = r.verifiedBytes - r.classBytes[0];
  EXPECT_GE(lost, 2 * kMiB);
  EXPECT_LE(lost, 2 * kMiB + 2 * kFillBlock);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// A failed write and a failed flush (a pulled stick's: on this FUSE stick every buffer is flushed
// as it is written, so the one after 48 MiB fails) end the fill alike.
TEST_F(VerifyRuns, AWriteErrorEndsTheFillAndWhatWasWrittenIsStillVerified) {
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush" : "write");
    verify_seam::Reset();
    if (flush) {
      verify_seam::SetFlushFault(48 * kMiB, EIO);
    } else {
      verify_seam::SetWriteFault(50 * kMiB, EIO);
    }
    Sink sink;
    const VerifyReport r = FillAndVerify(root_, {}, sink);
    ASSERT_EQ(r.end, VerifyReport::End::kCompleted);
    EXPECT_EQ(r.writeError, EIO);
    EXPECT_EQ(r.writtenBytes, 48 * kMiB);
    EXPECT_EQ(r.verifiedBytes, r.writtenBytes);
    EXPECT_EQ(r.classBytes[0], r.verifiedBytes);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(sink.Said("写入到此为止"));
    EXPECT_FALSE(std::filesystem::exists(Folder()));
  }
}

// Pulled out mid-fill: the device's node goes and every transfer fails. One line says how far the
// check got; the fill stays for the next time the stick is in.
TEST_F(VerifyRuns, AStickPulledOutMidFillSaysHowMuchWasVerified) {
  const std::string node = drive_->device();
  struct stat st {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  bool pulled = false;
  verify_seam::SetWriteHook([&](uint64_t written) {
    if (pulled || written < 40 * kMiB) return;
    pulled = true;
    using K = SlowDrive::FaultKind;
    drive_->SetFaults({{K::kWriteEIO, 0, 127}, {K::kReadEIO, 0, 127}});
    ::unlink(node.c_str());
  });
  Sink sink;
  const VerifyReport r = FillAndVerify(root_, {}, sink);
  // Plugged back in, so that the drive can be checked and taken down.
  verify_seam::SetWriteHook(nullptr);
  ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0660, st.st_rdev), 0);
  drive_->ClearFaults();
  ASSERT_TRUE(pulled);
  EXPECT_EQ(r.end, VerifyReport::End::kVanished);
  EXPECT_GE(r.writtenBytes, 40 * kMiB);
  EXPECT_LE(r.verifiedBytes, r.writtenBytes);
  EXPECT_TRUE(r.filesLeft);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(sink.Said("u盘已不在（可能已拔出）：已写入 " + SizeText(r.writtenBytes)))
      << sink.Text();
}

// Each refusal: one line, and nothing written — no folder, the user's files as they were.
TEST_F(VerifyRuns, RefusalsWriteNothing) {
  using R = VerifyReport::Refusal;
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // the target
    R refusal;
  };
  const Case cases[] = {
      {"the system's root", [] { return std::string("/"); }, R::kSystemDisk},
      {"a drive on the system's disk",
       [&] {
         seam::SetSystemDevice(drive_->device());
         return root_;
       },
       R::kSystemDisk},
      {"no block device under it", [] { return std::string("/dev/shm"); }, R::kNoFileSystem},
      {"a folder of that name with a user's file",
       [&] {
         std::filesystem::create_directory(Folder());
         std::ofstream(Folder() + "/mine.txt") << "mine";
         return root_;
       },
       R::kNotOurs},
      {"no room",
       [&] {
         uint64_t freeBytes = 0, total = 0;
         GetDiskFreeSpaceEx(root_, &freeBytes, &total);
         const int fd = ::open((root_ + "/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
         EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(freeBytes - 4 * kMiB)), 0);
         ::close(fd);
         return root_;
       },
       R::kNoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.prepare();
    const bool folderBefore = std::filesystem::exists(std::filesystem::symlink_status(Folder()));
    Sink sink;
    const VerifyReport r = FillAndVerify(target, {}, sink);
    EXPECT_EQ(r.end, VerifyReport::End::kNotStarted);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(sink.lines.size(), 1u) << "one line says why";
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(Folder())), folderBefore);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/Photos/a.jpg"));
    seam::Reset();
    std::filesystem::remove_all(Folder());
    std::filesystem::remove(root_ + "/big.bin");
  }
}

TEST(VerifyReadOnly, AReadOnlyMountIsRefused) {
  std::string why;
  testing::TestDrive::Options o;
  o.sizeBytes = 32 * kMiB;
  o.mountOptions = "ro";
  auto drive = testing::TestDrive::Make(o, &why);
  if (!drive) GTEST_SKIP() << "no test drive: " << why;
  Sink sink;
  const VerifyReport r = FillAndVerify(drive->mountPoint(), {}, sink);
  EXPECT_EQ(r.refusal, VerifyReport::Refusal::kReadOnly);
  EXPECT_EQ(sink.lines.size(), 1u);
}

// The guard behind the capacity check: with that check left out, a stick that wraps is found
// during the fill by a block read back holding a later one's stamp, and the fill stops there.
TEST(VerifyGuard, AWrapFoundDuringTheFillStopsIt) {
  testing::ScratchDir records;
  raw_seam::SetRecordRoot(records / "state");
  SlowDrive::Options o;
  o.sizeBytes = 256 * kMiB;
  o.realBytes = 128 * kMiB;
  o.fake = SlowDrive::Fake::kWrap;
  o.writeMBps = o.readMBps = 0;
  o.fsType = "exfat";
  std::string why;
  auto drive = SlowDrive::Make(o, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  verify_seam::SetSkipCapacityCheck(true);
  verify_seam::SetGuardBytes(16 * kMiB);
  Sink sink;
  const VerifyReport r = FillAndVerify(drive->mountPoint(), {}, sink);
  verify_seam::Reset();
  raw_seam::Reset();
  EXPECT_TRUE(r.aliasDuringFill);
  EXPECT_LT(r.writtenBytes, 160 * kMiB) << "the fill went on long past the wrap";
  EXPECT_FALSE(r.ok());
  EXPECT_GT(r.classBytes[static_cast<int>(BlockClass::kOverwritten)], 0u);
  EXPECT_TRUE(sink.Said("地址会回绕"));
}

// korvane-raw killed mid-write: the next run finds the files, offers them, and continues.
TEST_F(VerifyRuns, KilledMidWriteTheNextRunOffersToContinue) {
  const std::string helper = std::string(KORVANE_RAW_TESTHELPER);
  const std::string env = "KORVANE_TEST_RECORD_ROOT=" + (records_ / "state") + " ";
  std::string out;
  const int killed =
      testing::RunCommand(env + "KORVANE_TEST_VERIFY_GUARD_BYTES=" + std::to_string(32 * kMiB) +
                              " KORVANE_TEST_VERIFY_KILL_AT=" + std::to_string(72 * kMiB) + " " +
                              helper + " verify " + root_,
                          &out);
  EXPECT_EQ(killed, 128 + SIGKILL) << out;
  const auto left = FindLeftoverFill(root_);
  ASSERT_TRUE(left) << "the killed run's files are not found";
  EXPECT_EQ(left->written, 64 * kMiB) << "the last point recorded before the kill";

  EXPECT_EQ(testing::RunCommand(env + helper + " verify " + root_, &out), 3) << out;
  EXPECT_NE(out.find("--continue"), std::string::npos) << out;
  EXPECT_EQ(FindLeftoverFill(root_), left);

  EXPECT_EQ(testing::RunCommand(env + helper + " verify --continue " + root_, &out), 0) << out;
  EXPECT_NE(out.find("继续上次的全盘写满校验"), std::string::npos) << out;
  EXPECT_NE(out.find("全盘写满校验通过"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(Folder()));
}

// korvane-raw's command line for the check: what it does not understand writes nothing and
// says how it is used.
TEST(VerifyCommandLine, MisusedOptionsAreRefusedWithTheUsage) {
  const std::string helper = KORVANE_RAW_HELPER;
  for (const char* args :
       {"verify", "verify --limit x /mnt", "verify --limit 0 /mnt", "verify --limit /mnt",
        "verify --continue --fresh /mnt", "verify --fresh --fresh /mnt", "scan --limit 5 /mnt",
        "verify /mnt /mnt", "scan+scan /mnt", "scan+ /mnt", "+scan /mnt", "scan+bogus /mnt",
        "read-scan --limit 5 /mnt"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(testing::RunCommand(helper + " " + args, &out), 2);
    EXPECT_NE(out.find("verify [--limit MB] [--continue|--fresh]"), std::string::npos);
  }
  std::string help;
  EXPECT_EQ(testing::RunCommand(helper + " --help", &help), 0);
  EXPECT_NE(help.find("全盘写满校验"), std::string::npos);
}

}  // namespace
}  // namespace korvane
