// SPDX-License-Identifier: GPL-3.0-or-later
// The scan on a counterfeit stick: a MiB written and read straight back passes on an alias, so the
// scan covers only the real capacity — the capacity check's of the same run, or its quick pass's —
// and never calls more of the stick good than it really has. Every byte stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/emulated_stick.h"
#include "engine/map/drive_map.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/recovery_record.h"
#include "engine/run/stop_request.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_seam.h"
#include "engine/scan/scan_words.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

constexpr uint64_t kMiB = 1ull << 20;
using Fake = EmulatedStick::Fake;
using Kind = CapacityReport::Kind;

// The largest "<n>M" any line names as good capacity ("完好的磁盘容量<n>M"), or 0.
uint64_t GoodMiBClaimed(const std::vector<std::string>& lines) {
  static const std::regex total("完好的磁盘容量([0-9]+)M");
  uint64_t most = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, total)) most = std::max<uint64_t>(most, std::stoull(m[1]));
  }
  return most;
}

class ScanOfRealCapacity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    raw_seam::Reset();
    scan_seam::Reset();
    raw_seam::SetRecordRoot(dir_ / "state");
    scan_seam::SetRescueDirectory(dir_.path());
    ClearStopRequest();
  }
  void TearDown() override {
    raw_seam::Reset();
    scan_seam::Reset();
  }
  std::unique_ptr<record::RecoveryRecord> Record(const EmulatedStick& stick, uint64_t batch) {
    record::RecordError why;
    auto r = record::RecoveryRecord::CreateFor(testing::EmulatedIdentity(stick),
                                               testing::kEmulatedPath, batch, &why);
    EXPECT_TRUE(r);
    return r;
  }
  testing::ScratchDir dir_;
};

// With no capacity check in the run, the quick pass looks first: on each kind of counterfeit it
// finds, the scan stops at the real capacity and says why; an honest stick is scanned whole.
TEST_F(ScanOfRealCapacity, TheQuickPassLimitsTheScanToWhatTheStickHolds) {
  struct Row {
    const char* name;
    uint64_t claimedMiB, realMiB;
    Fake fake;
    uint32_t sector;
  };
  for (const Row& row :
       {Row{"honest", 48, 48, Fake::kHonest, 512}, Row{"wrap", 96, 24, Fake::kWrap, 512},
        Row{"wrap_odd_4k", 80, 37, Fake::kWrap, 4096},
        Row{"drop_zeros", 64, 40, Fake::kDropZeros, 512},
        Row{"drop_garbage", 72, 29, Fake::kDropGarbage, 512}}) {
    SCOPED_TRACE(row.name);
    EmulatedStick::Options o;
    o.announcedBytes = row.claimedMiB * kMiB;
    o.realBytes = row.realMiB * kMiB;
    o.fake = row.fake;
    o.sectorBytes = row.sector;
    o.seed = row.claimedMiB + row.realMiB;
    EmulatedStick stick(o);
    const auto before = stick.FingerprintPerMiB();
    testing::RecordingWindow list, progress;
    testing::WindowSink window(list, progress);
    map::DriveMap map;
    map::MapSink sink(map, &window);
    ScanReport r;
    {
      auto rec = Record(stick, 16 * kMiB);
      auto probes = Record(stick, kCapacityProbeBatchBytes);
      ScanPlace place{&stick, testing::kEmulatedPath, {}, row.claimedMiB, rec.get()};
      r = ScanRealCapacity(place, nullptr, probes.get(), sink);
    }
    for (const std::string& line : ScanClosingLines(r)) list.AddString(line);
    const std::vector<std::string> lines = list.lines();

    EXPECT_EQ(r.end, ScanReport::End::kCompleted);
    EXPECT_EQ(stick.FingerprintPerMiB(), before) << "the stick's data changed";
    EXPECT_TRUE(record::RecordFiles().empty()) << "a batch was left pending";
    EXPECT_EQ(GoodMiBClaimed(lines), static_cast<uint64_t>(r.goodSteps));
    EXPECT_EQ(r.goodSteps, static_cast<int32_t>(row.realMiB)) << ::testing::PrintToString(lines);
    EXPECT_EQ(map.totals(RawCheck::kScan).goodBytes, row.realMiB * kMiB);
    const auto& texts = progress.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), QuickPassProgress()), texts.end());
    if (row.fake == Fake::kHonest) {
      EXPECT_EQ(r.realBytes, 0u);
      EXPECT_EQ(lines, std::vector<std::string>{"完好的磁盘容量48M"});
      EXPECT_EQ(map.RealCapacity(), 0u);
      continue;
    }
    EXPECT_EQ(r.realBytes, row.realMiB * kMiB);
    EXPECT_EQ(map.RealCapacity(), row.realMiB * kMiB);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], QuickPassFoundLine(row.realMiB * kMiB, row.claimedMiB * kMiB,
                                           row.fake == Fake::kWrap));
    // Past the real capacity the picture shows the counterfeit, not "good".
    const auto cells = map.Cells(static_cast<std::size_t>(row.claimedMiB));
    ASSERT_EQ(cells.size(), row.claimedMiB);
    EXPECT_EQ(cells.back().cls, map::CellClass::kCounterfeit);
  }
}

// The capacity check of the same run ran first: the scan takes its real capacity, runs no quick
// pass of its own, and says in one line what it covers.
TEST_F(ScanOfRealCapacity, TheCapacityCheckOfTheRunSetsTheScansEnd) {
  EmulatedStick::Options o;
  o.announcedBytes = 128 * kMiB;
  o.realBytes = 48 * kMiB;
  o.fake = Fake::kWrap;
  o.cacheBytes = 16 * kMiB;
  EmulatedStick stick(o);
  const auto before = stick.FingerprintPerMiB();
  testing::RecordingWindow list, progress;
  testing::WindowSink sink(list, progress);
  CapacityReport capacity;
  ScanReport r;
  std::size_t checkLines = 0;
  {
    auto probes = Record(stick, kCapacityProbeBatchBytes);
    auto filler = Record(stick, kCapacityFillerBatchBytes);
    capacity =
        CheckCapacityOn({&stick, testing::kEmulatedPath, {}, probes.get(), filler.get()}, sink);
    ASSERT_EQ(capacity.kind, Kind::kWraparound);
    ASSERT_EQ(capacity.realBytes, 48 * kMiB);
    checkLines = list.lines().size();
    auto rec = Record(stick, 16 * kMiB);
    r = ScanRealCapacity({&stick, testing::kEmulatedPath, {}, 128, rec.get()}, &capacity, nullptr,
                         sink);
  }
  for (const std::string& line : ScanClosingLines(r)) list.AddString(line);
  const auto texts = progress.texts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), QuickPassProgress()), texts.end());
  const auto lines = list.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(checkLines),
                                     lines.end()),
            (std::vector<std::string>{
                ScanOfRealCapacityLine(48 * kMiB, 128 * kMiB),
                "完好的磁盘容量48M（只测了实际容量48M；标称128M的其余部分是虚标的）"}));
  EXPECT_EQ(stick.FingerprintPerMiB(), before);
  EXPECT_TRUE(record::RecordFiles().empty());
}

}  // namespace
}  // namespace korvane
