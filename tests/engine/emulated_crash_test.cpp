// SPDX-License-Identifier: GPL-3.0-or-later
// Crashes at every point of a step, on an emulated stick and without root: the scan (in batches
// of several steps, killed with k of n restored) and the capacity check stop dead at a hook, as a
// killed helper would, and the next repair must put every byte back from the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/emulated_stick.h"
#include "engine/drive/scan_geometry.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_seam.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"
#include "tests/support/recorder.h"

namespace korvane {
namespace {

using Point = raw_seam::StepPoint;
using testing::EmulatedDrives;
using testing::EmulatedIdentity;
constexpr uint64_t kMiB = 1ull << 20;

// What the process dying looks like from the inside: nothing after it runs.
struct Crash {};

struct Lines : RawSink {
  std::vector<std::string> said;
  void Line(const std::string& t) override { said.push_back(t); }
  void Progress(const std::string&) override {}
};

class EmulatedCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    raw_seam::Reset();
    scan_seam::Reset();
    raw_seam::SetRecordRoot(dir_ / "state");
    scan_seam::SetRescueDirectory(dir_.path());
    scan_seam::SetRestorePauseMs(0);
    ClearStopRequest();
  }
  void TearDown() override {
    raw_seam::Reset();
    scan_seam::Reset();
  }
  std::unique_ptr<record::RecoveryRecord> Record(const BlockDevice& stick, uint64_t batch) {
    record::RecordError why;
    auto r = record::RecoveryRecord::CreateFor(EmulatedIdentity(stick), testing::kEmulatedPath,
                                               batch, &why);
    EXPECT_TRUE(r) << RecordRefusalLine(why);
    return r;
  }
  testing::ScratchDir dir_;
};

TEST_F(EmulatedCrash, ScanKilledAtEveryPointOfABatchIsRepaired) {
  struct Row {
    const char* what;
    std::size_t perBatch;
    uint64_t step;
    Point point;
    bool pending;  // whether the repair has something to put back
  };
  const Row rows[] = {
      {"saved, not durable", 1, 3, Point::kSaved, false},
      {"durable, drive untouched", 1, 3, Point::kRecordDurable, true},
      {"pattern on the drive", 1, 3, Point::kPatternOnDevice, true},
      {"restored, not marked", 1, 3, Point::kRestored, true},
      // Batches grow from one step to four on a fast stick: [0] [1-4] [5-8] …
      {"first of a batch of 4 with its pattern", 4, 5, Point::kPatternOnDevice, true},
      {"third of 4 with its pattern, two written back", 4, 7, Point::kPatternOnDevice, true},
      {"two of 4 read back after the flush", 4, 6, Point::kRestored, true},
      {"a whole batch of 4 verified, not marked", 4, 8, Point::kRestored, true},
      {"last step saved of a batch of 4", 4, 8, Point::kSaved, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EmulatedStick::Options o;
    o.announcedBytes = 24 * kMiB;
    o.seed = row.step * 100 + row.perBatch;
    EmulatedStick stick(o);
    const auto before = stick.FingerprintPerMiB();
    scan_seam::SetMaxStepsPerBatch(row.perBatch);
    raw_seam::SetStepHook(
        [&](uint64_t step, Point point) {
          if (step == row.step && point == row.point) throw Crash{};
        },
        /*everyPoint=*/true);
    bool crashed = false;
    {
      auto rec = Record(stick, 16 * kMiB);
      ASSERT_TRUE(rec);
      ScanPlace place{&stick, testing::kEmulatedPath, {}, 24, rec.get()};
      testing::RecordingWindow list, progress;
      testing::WindowSink sink(list, progress);
      try {
        ScanDrive(place, sink);
      } catch (const Crash&) {
        crashed = true;
      }
    }
    raw_seam::SetStepHook(nullptr);
    ASSERT_TRUE(crashed);
    EXPECT_EQ(PendingRepairs().size(), row.pending ? 1u : 0u) << "the marker tells the truth";
    Lines lines;
    const RepairReport report = RunPendingRepairs(&lines, EmulatedDrives(stick));
    EXPECT_TRUE(report.clean());
    EXPECT_EQ(stick.FingerprintPerMiB(), before);
    EXPECT_TRUE(record::RecordFiles().empty());
    EXPECT_TRUE(PendingRepairs().empty());
  }
}

// Batches on a fast stick: many steps share one record flush and one drive flush, every step is
// still read back after its restore.
TEST_F(EmulatedCrash, ABatchSharesItsFlushesAndEveryStepIsChecked) {
  EmulatedStick::Options o;
  o.announcedBytes = 64 * kMiB;
  EmulatedStick stick(o);
  const auto before = stick.FingerprintPerMiB();
  auto rec = Record(stick, 16 * kMiB);
  ASSERT_TRUE(rec);
  std::vector<uint64_t> restored;
  raw_seam::SetStepHook(
      [&](uint64_t step, Point point) {
        if (point == Point::kRestored) restored.push_back(step);
      },
      true);
  testing::RecordingWindow list, progress;
  testing::WindowSink sink(list, progress);
  const ScanReport r = ScanDrive({&stick, testing::kEmulatedPath, {}, 64, rec.get()}, sink);
  EXPECT_EQ(r.end, ScanReport::End::kCompleted);
  EXPECT_EQ(r.goodSteps, 64);
  EXPECT_EQ(restored.size(), 64u);
  EXPECT_LT(stick.flushes(), 64u) << "a flush a step: no batch was ever made";
  EXPECT_EQ(stick.FingerprintPerMiB(), before);
  const auto regions = sink.regions();
  ASSERT_EQ(regions.size(), 64u);
  EXPECT_EQ(regions.back().offset, 63 * kMiB);
  EXPECT_EQ(regions.back().verdict, RegionVerdict::kGood);
}

// A stick with bad MiBs: they are named bad, the rest good, every byte back.
TEST_F(EmulatedCrash, BadMebibytesAreFoundAndEveryByteStays) {
  EmulatedStick::Options o;
  o.announcedBytes = 32 * kMiB;
  o.badMiBs = {5, 17};
  EmulatedStick stick(o);
  const auto before = stick.FingerprintPerMiB();
  auto rec = Record(stick, 16 * kMiB);
  testing::RecordingWindow list, progress;
  testing::WindowSink sink(list, progress);
  const ScanReport r = ScanDrive({&stick, testing::kEmulatedPath, {}, 32, rec.get()}, sink);
  EXPECT_EQ(r.end, ScanReport::End::kCompleted);
  EXPECT_EQ(r.goodSteps, 30);
  EXPECT_TRUE(list.lines().empty());  // a bad block that keeps nothing of the pattern says nothing
  int bad = 0;
  for (const auto& region : sink.regions()) bad += region.verdict == RegionVerdict::kBad;
  EXPECT_EQ(bad, 2);
  EXPECT_EQ(stick.FingerprintPerMiB(), before);
}

TEST_F(EmulatedCrash, CapacityCheckKilledMidBatchIsRepairedOnAFakeStick) {
  for (uint64_t batch : {0u, 1u, 3u}) {
    SCOPED_TRACE("probe batch " + std::to_string(batch));
    EmulatedStick::Options o;
    o.announcedBytes = 256 * kMiB;
    o.realBytes = 96 * kMiB;
    o.fake = EmulatedStick::Fake::kWrap;
    o.seed = 40 + batch;
    EmulatedStick stick(o);
    const auto before = stick.FingerprintPerMiB();
    raw_seam::SetStepHook([&](uint64_t placed, Point) {
      if (placed == batch) throw Crash{};
    });
    bool crashed = false;
    {
      auto probes = Record(stick, kCapacityProbeBatchBytes);
      auto filler = Record(stick, kCapacityFillerBatchBytes);
      testing::RecordingWindow list, progress;
      testing::WindowSink sink(list, progress);
      try {
        CheckCapacityOn({&stick, testing::kEmulatedPath, {}, probes.get(), filler.get()}, sink);
      } catch (const Crash&) {
        crashed = true;
      }
    }
    raw_seam::SetStepHook(nullptr);
    if (!crashed) continue;  // the check needed fewer batches than that
    EXPECT_NE(stick.FingerprintPerMiB(), before) << "the crash left nothing to repair";
    Lines lines;
    EXPECT_TRUE(RunPendingRepairs(&lines, EmulatedDrives(stick)).clean());
    EXPECT_EQ(stick.FingerprintPerMiB(), before);
    EXPECT_TRUE(record::RecordFiles().empty());
  }
}

// After the crash something else wrote over the region: nothing is written, the record stays,
// and the line says where; a stick that is not there is waited for.
TEST_F(EmulatedCrash, ARepairWritesNothingWhereTheDataChangedOrTheStickIsAway) {
  EmulatedStick::Options o;
  o.announcedBytes = 16 * kMiB;
  EmulatedStick stick(o);
  raw_seam::SetStepHook(
      [&](uint64_t step, Point point) {
        if (step == 2 && point == Point::kPatternOnDevice) throw Crash{};
      },
      true);
  scan_seam::SetMaxStepsPerBatch(1);
  {
    auto rec = Record(stick, 16 * kMiB);
    NullSink quiet;
    EXPECT_THROW(ScanDrive({&stick, testing::kEmulatedPath, {}, 16, rec.get()}, quiet), Crash);
  }
  raw_seam::SetStepHook(nullptr);
  bool present = false;
  Lines away;
  RepairReport report = RunPendingRepairs(&away, EmulatedDrives(stick, &present));
  EXPECT_EQ(report.kept, 1);
  ASSERT_EQ(away.said.size(), 1u);
  EXPECT_NE(away.said[0].find("不在"), std::string::npos) << away.said[0];

  present = true;
  std::string other(kMiB, 'x');
  ASSERT_TRUE(stick.Write(2 * kMiB, other.data(), other.size()).ok);
  const auto changed = stick.FingerprintPerMiB();
  Lines lines;
  report = RunPendingRepairs(&lines, EmulatedDrives(stick, &present));
  EXPECT_EQ(report.kept, 1);
  ASSERT_EQ(lines.said.size(), 1u);
  EXPECT_NE(lines.said[0].find("偏移 2097152 字节处的数据在检测中断后已被改写"), std::string::npos)
      << lines.said[0];
  EXPECT_EQ(stick.FingerprintPerMiB(), changed);
  EXPECT_EQ(record::RecordFiles().size(), 1u);
}

}  // namespace
}  // namespace korvane
