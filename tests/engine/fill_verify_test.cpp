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
#include "engine/test_page_state.h"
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
  bool Said(const std::string& words) const {
    for (const auto& l : lines)
      if (l.find(words) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
  std::string progress;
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

// Unmounts and checks the file system without changing it.
void ExpectCleanFileSystem(const std::string& fsType, const std::string& device,
                           const std::string& mountPoint) {
  ASSERT_EQ(testing::RunCommand("umount " + mountPoint), 0);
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
  // The kernel guards a mounted ext4 device; FUSE's FAT hides its device: the raw part goes
  // through the same bytes by another way.
  if (row.fsType == "ext4") seam::SetRawVolumePath(drive->AttachRawView());
  if (row.fsType == "vfat") seam::SetRawVolumePath(drive->device());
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
      EXPECT_NEAR(r.cacheEdge->afterMBps, 12.0, 2.0);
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

}  // namespace
}  // namespace korvane
