// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery record on its own, without root: a record's life and its marker, what a damaged
// file is refused for, and which drive a record may be replayed onto.
#include "engine/raw/recovery_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/drive/emulated_stick.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/repair.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"

namespace korvane {
namespace {

using record::RecordProblem;
using testing::EmulatedIdentity;

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    raw_seam::SetRecordRoot(dir_ / "state");
  }
  void TearDown() override { raw_seam::Reset(); }

  std::unique_ptr<record::RecoveryRecord> Make() {
    record::RecordError why;
    auto r = record::RecoveryRecord::CreateFor(EmulatedIdentity(stick_), "emulated", 1 << 20, &why);
    EXPECT_TRUE(r) << RecordRefusalLine(why);
    return r;
  }
  static std::vector<std::string> Markers() {
    std::vector<std::string> out;
    for (const auto& m : PendingRepairs()) out.push_back(m.drive);
    return out;
  }
  std::string Bytes(char c, std::size_t n = 4096) { return std::string(n, c); }
  static const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }

  testing::ScratchDir dir_;
  EmulatedStick stick_{EmulatedStick::Options{}};
};

// The marker tells an unprivileged window that data waits: it exists exactly while a batch is
// pending, and a record with nothing pending leaves no trace once its user is done.
TEST_F(RecordTest, AMarkerExistsExactlyWhileABatchIsPending) {
  auto rec = Make();
  ASSERT_TRUE(rec);
  EXPECT_TRUE(Markers().empty()) << "a record with nothing saved yet";
  const std::string a = Bytes('a'), b = Bytes('b', 8192);
  ASSERT_TRUE(rec->Begin());
  ASSERT_TRUE(rec->Add(1 << 20, U8(a), 4096, {record::kPatternFill, '$'}));
  ASSERT_TRUE(rec->Add(3 << 20, U8(b), 8192, {}));
  EXPECT_TRUE(Markers().empty()) << "not durable yet";
  ASSERT_TRUE(rec->Commit());
  EXPECT_EQ(Markers().size(), 1u);
  EXPECT_TRUE(rec->Covers((1 << 20) + 512, 1024));
  EXPECT_FALSE(rec->Covers((1 << 20) + 512, 8192)) << "runs past the first region";
  EXPECT_FALSE(rec->Covers(2 << 20, 512));

  record::RecordError why;
  const auto loaded = record::LoadRecord(rec->path(), &why);
  ASSERT_TRUE(loaded) << RecordProblemWords(why);
  EXPECT_TRUE(loaded->pending);
  ASSERT_EQ(loaded->regions.size(), 2u);
  EXPECT_EQ(loaded->regions[1].offset, 3u << 20);
  std::string back(8192, '\0');
  ASSERT_TRUE(record::ReadSavedData(*loaded, 1, reinterpret_cast<uint8_t*>(back.data())));
  EXPECT_EQ(back, b);

  ASSERT_TRUE(rec->MarkDone());
  EXPECT_TRUE(Markers().empty());
  const std::string path = rec->path();
  EXPECT_TRUE(std::filesystem::exists(path));
  rec.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Killed between batches (both the helper and its guardian): the next repair finds nothing
// pending and removes the record without a word, and no marker ever announced it.
TEST_F(RecordTest, ARecordLeftBetweenBatchesGoesSilently) {
  auto rec = Make();
  ASSERT_TRUE(rec);
  const std::string a = Bytes('a');
  ASSERT_TRUE(rec->Begin() && rec->Add(1 << 20, U8(a), 4096, {}) && rec->Commit() &&
              rec->MarkDone());
  const std::string path = rec->path();
  // What a SIGKILL leaves: the file, unlocked, never dropped.
  std::filesystem::copy_file(path, path + ".copy");
  rec.reset();
  std::filesystem::rename(path + ".copy", path);
  EXPECT_TRUE(Markers().empty());
  struct Lines : RawSink {
    std::vector<std::string> said;
    void Line(const std::string& t) override { said.push_back(t); }
    void Progress(const std::string&) override {}
  } lines;
  const RepairReport report = RunPendingRepairs(&lines, testing::EmulatedDrives(stick_));
  EXPECT_TRUE(lines.said.empty()) << lines.said.front();
  EXPECT_TRUE(report.clean());
  EXPECT_TRUE(record::RecordFiles().empty());

  // The same, with the markers' folder gone meanwhile: the removal cannot be flushed there, and
  // the repair says so, the drive's data being in place all the same.
  rec = Make();
  ASSERT_TRUE(rec);
  ASSERT_TRUE(rec->Begin() && rec->Add(1 << 20, U8(a), 4096, {}) && rec->Commit() &&
              rec->MarkDone());
  std::filesystem::copy_file(rec->path(), rec->path() + ".copy");
  const std::string second = rec->path();
  rec.reset();
  std::filesystem::rename(second + ".copy", second);
  std::filesystem::remove_all(record::MarkerDirectory());
  lines.said.clear();
  EXPECT_TRUE(RunPendingRepairs(&lines, testing::EmulatedDrives(stick_)).clean());
  ASSERT_EQ(lines.said.size(), 1u);
  EXPECT_EQ(lines.said[0], RecordDropUnflushedLine(second, ENOENT));
  EXPECT_TRUE(record::RecordFiles().empty());
}

// A record is an instruction to write to a disk: every way its bytes can be wrong is refused
// before a single byte is written, and a torn pending header leaves the last good one in force.
TEST_F(RecordTest, DamagedRecordsAreRefusedForTheirFault) {
  auto rec = Make();
  ASSERT_TRUE(rec);
  const std::string a = Bytes('a');
  ASSERT_TRUE(rec->Begin() && rec->Add(8192, U8(a), 4096, {}) && rec->Commit());
  std::ifstream in(rec->path(), std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(good.size(), 8192u);
  struct Case {
    const char* what;
    std::size_t at;  // byte to change
    RecordProblem expect;
    bool truncate = false;
  };
  // The done header of the empty first batch sits in slot 1; the pending one in slot 0.
  const Case cases[] = {
      {"both headers' magic", 0, RecordProblem::kBadMagic},
      {"the pending header's checksummed fields", 40, RecordProblem::kNone},  // slot 1 holds
      {"the region table", 0, RecordProblem::kTableChecksum},
      {"a file cut short", 4000, RecordProblem::kTruncated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    if (std::string(c.what) == "both headers' magic") {
      bytes[0] ^= 1;
      bytes[4096] ^= 1;
    } else if (std::string(c.what) == "the region table") {
      // The table follows the batch's data in its area; change its first offset byte.
      const auto loaded = record::LoadRecord(rec->path(), nullptr);
      ASSERT_TRUE(loaded);
      bytes[loaded->dataOffsets[0] + 4096] ^= 1;
    } else if (c.truncate) {
      bytes.resize(c.at);
    } else {
      bytes[c.at] ^= 1;
    }
    record::RecordError why;
    const auto parsed = record::ParseRecord(
        bytes.size(),
        [&](void* out, std::size_t n, uint64_t at) {
          if (at > bytes.size() || n > bytes.size() - at) return false;
          std::memcpy(out, bytes.data() + at, n);
          return true;
        },
        &why);
    if (c.expect == RecordProblem::kNone) {
      ASSERT_TRUE(parsed) << RecordProblemWords(why);
      EXPECT_FALSE(parsed->pending) << "the older, valid header holds";
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(why.problem, c.expect) << RecordProblemWords(why);
    }
  }
  // A record that others may write, or that is reached through a symlink, is not followed.
  ::chmod(rec->path().c_str(), 0666);
  record::RecordError why;
  EXPECT_FALSE(record::LoadRecord(rec->path(), &why));
  EXPECT_EQ(why.problem, RecordProblem::kNotOwned);
  ::chmod(rec->path().c_str(), 0600);
  const std::string link = dir_ / "link.rec";
  std::filesystem::create_symlink(rec->path(), link);
  EXPECT_FALSE(record::LoadRecord(link, &why));
  EXPECT_EQ(why.problem, RecordProblem::kSymlink);
  ASSERT_TRUE(rec->MarkDone());
}

TEST(SameDriveTest, TheFileSystemIdCountsOnlyWhereBothSidesHaveOne) {
  DeviceIdentity then;
  then.major = 8;
  then.minor = 16;
  then.sizeBytes = 8ull << 30;
  then.logicalBlockSize = 512;
  then.serial = "4C530001";
  then.model = "Cruzer";
  then.vendor = "SanDisk";
  then.fsUuid = "1234-ABCD";
  struct Case {
    const char* what;
    void (*change)(DeviceIdentity&);
    bool same;
  };
  const Case cases[] = {
      {"unchanged", [](DeviceIdentity&) {}, true},
      {"superblock under the pattern", [](DeviceIdentity& d) { d.fsUuid.clear(); }, true},
      {"formatted since", [](DeviceIdentity& d) { d.fsUuid = "9999-0000"; }, false},
      {"another stick in its place", [](DeviceIdentity& d) { d.serial = "4C530002"; }, false},
      {"another size", [](DeviceIdentity& d) { d.sizeBytes -= 512; }, false},
      {"another device number", [](DeviceIdentity& d) { d.minor = 32; }, false},
      {"another sector size", [](DeviceIdentity& d) { d.logicalBlockSize = 4096; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceIdentity now = then;
    c.change(now);
    EXPECT_EQ(SameDrive(now, then), c.same);
  }
}

}  // namespace
}  // namespace korvane
