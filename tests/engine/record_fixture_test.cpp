// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery record written by Korvane 1.0.0.1 and kept as it was (data/record-1.0.0.1.rec.xz): one
// pending batch of a single 4 KiB region, taken from a 16 MiB loop device. A record left pending
// by a crash is repaired by whatever Korvane the user starts next, perhaps a newer one: every
// later version must read it exactly, its checksums included.
//
// The fixture is bound to the loop device it came from, so it is loaded and checked here, never
// replayed. To make it again (root): KORVANE_WRITE_RECORD_FIXTURE=/path/record.rec
// korvane_engine_tests --gtest_filter='RecordFixtureTest.Write*', then xz -9 the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/sha256.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RunCommand;
using testing::ScratchDir;

constexpr uint64_t kDeviceBytes = 16ull << 20;
constexpr uint64_t kRegionOffset = 1ull << 20;
constexpr uint32_t kRegionBytes = 4096;
constexpr uint64_t kFillSeed = '$';
// SHA-256 of SavedData(), as sha256sum gives it.
constexpr const char* kSavedHash =
    "2a8d3d3057145359807e5d4c7558d0efd218e28e24f002f45c244782c21b6ca8";

// The region's old data: no byte pattern a wrong offset or a short read could still match.
std::vector<uint8_t> SavedData() {
  std::vector<uint8_t> data(kRegionBytes);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
  return data;
}

std::string FixturePath() {
  return std::string(KORVANE_TEST_DATA_DIR) + "/record-1.0.0.1.rec.xz";
}

// Writes a copy of the fixture, as a record file must be: root's, 0600. Empty on failure.
std::string Unpack(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir / name;
  if (RunCommand("xz -dc '" + FixturePath() + "' > '" + path + "'") != 0) return {};
  ::chmod(path.c_str(), 0600);
  return path;
}

void FlipByte(const std::string& path, uint64_t at) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint8_t b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, static_cast<off_t>(at)), 1);
  b ^= 0x01;
  ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
}

class RecordFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A record counts only as a file of root's, so only root can load one.
    if (::geteuid() != 0) GTEST_SKIP() << "recovery records are read only as root's files";
    ASSERT_TRUE(dir_.ok());
  }
  ScratchDir dir_;
};

TEST_F(RecordFixtureTest, PendingBatchReadsBackWithItsData) {
  const std::string path = Unpack(dir_, "fixture.rec");
  ASSERT_FALSE(path.empty()) << "cannot unpack " << FixturePath();

  record::RecordError why;
  const auto record = record::LoadRecord(path, &why);
  ASSERT_TRUE(record.has_value()) << RecordProblemWords(why);
  EXPECT_EQ(record->id, "fixture");
  EXPECT_TRUE(record->pending);
  EXPECT_EQ(record->identity.major, 7u);  // a loop device
  EXPECT_EQ(record->identity.sizeBytes, kDeviceBytes);
  EXPECT_EQ(record->identity.logicalBlockSize, 512u);
  EXPECT_EQ(record->identity.serial, "loop:/var/tmp/korvane-IyTttP/drive.img");

  ASSERT_EQ(record->regions.size(), 1u);
  const record::Region& r = record->regions[0];
  EXPECT_EQ(r.offset, kRegionOffset);
  EXPECT_EQ(r.length, kRegionBytes);
  EXPECT_EQ(r.pattern.kind, record::kPatternFill);
  EXPECT_EQ(r.pattern.seed, kFillSeed);
  EXPECT_EQ(HexOf(r.hash), kSavedHash);

  const std::vector<uint8_t> expected = SavedData();
  EXPECT_EQ(HexOf(Sha256Of(expected.data(), expected.size())), kSavedHash);
  std::vector<uint8_t> saved(r.length);
  ASSERT_TRUE(record::ReadSavedData(*record, 0, saved.data()));
  EXPECT_EQ(saved, expected);
}

// Each checksum of the old file is still checked: a flipped byte anywhere it covers is caught.
TEST_F(RecordFixtureTest, DamageIsCaughtByTheChecksums) {
  record::RecordError why;
  const std::string intact = Unpack(dir_, "intact.rec");
  ASSERT_FALSE(intact.empty());
  const auto loaded = record::LoadRecord(intact, &why);
  ASSERT_TRUE(loaded.has_value()) << RecordProblemWords(why);
  const uint64_t dataAt = loaded->dataOffsets[0];
  const uint64_t tableAt = dataAt + kRegionBytes;

  struct Case {
    const char* name;
    uint64_t at;
    const char* loadFails;  // the reason LoadRecord gives, or null when it loads
    bool pending, dataReads;
  };
  const Case cases[] = {
      {"saved data", dataAt + 1000, nullptr, true, false},
      {"region table", tableAt + 30, "区域表校验和不符", false, false},
      // The pending header in slot 0 is lost; the done header in slot 1 (the record as created,
      // nothing pending) is what remains.
      {"pending header", 40, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Unpack(dir_, std::string("damaged-") + std::to_string(c.at) + ".rec");
    ASSERT_FALSE(path.empty());
    FlipByte(path, c.at);
    why = {};
    const auto record = record::LoadRecord(path, &why);
    if (c.loadFails != nullptr) {
      EXPECT_FALSE(record.has_value());
      EXPECT_EQ(RecordProblemWords(why), c.loadFails);
      continue;
    }
    ASSERT_TRUE(record.has_value()) << RecordProblemWords(why);
    EXPECT_EQ(record->pending, c.pending);
    if (!record->pending) continue;
    std::vector<uint8_t> saved(kRegionBytes);
    EXPECT_EQ(record::ReadSavedData(*record, 0, saved.data()), c.dataReads);
  }
}

// Makes the fixture with the Korvane of this build; only when asked to.
TEST_F(RecordFixtureTest, WriteFixtureWhenAsked) {
  const char* out = std::getenv("KORVANE_WRITE_RECORD_FIXTURE");
  if (out == nullptr || *out == '\0')
    GTEST_SKIP() << "set KORVANE_WRITE_RECORD_FIXTURE to the file to write";
  if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;

  testing::TestDrive::Options o;
  o.fsType = "";
  o.mount = false;
  o.sizeBytes = kDeviceBytes;
  std::string why;
  auto drive = testing::TestDrive::Make(o, &why);
  ASSERT_TRUE(drive) << why;
  raw_seam::Reset();
  raw_seam::SetRecordRoot(dir_ / "state");
  std::string path;
  {
    record::RecordError refused;
    auto r = record::RecoveryRecord::Create(drive->device(), kRegionBytes, &refused);
    ASSERT_TRUE(r) << RecordRefusalLine(refused);
    const std::vector<uint8_t> data = SavedData();
    ASSERT_TRUE(r->Begin());
    ASSERT_TRUE(r->Add(kRegionOffset, data.data(), kRegionBytes,
                       record::Pattern{record::kPatternFill, kFillSeed}));
    ASSERT_TRUE(r->Commit());
    path = r->path();
  }  // still pending: the file stays
  raw_seam::Reset();
  ASSERT_TRUE(
      std::filesystem::copy_file(path, out, std::filesystem::copy_options::overwrite_existing));
  record::RecordError loadWhy;
  const auto loaded = record::LoadRecord(out, &loadWhy);
  ASSERT_TRUE(loaded.has_value()) << RecordProblemWords(loadWhy);
  EXPECT_TRUE(loaded->pending);
  EXPECT_EQ(loaded->regions.size(), 1u);
}

}  // namespace
}  // namespace korvane
