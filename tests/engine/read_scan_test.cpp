// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only scan on emulated sticks: what it finds (unreadable MiBs with the kernel's error,
// slow stretches, a passing slow moment that is none), that it never writes, and how it ends
// when stopped or when the stick goes.
#include "engine/read_scan/read_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/drive/emulated_stick.h"
#include "engine/map/drive_map.h"
#include "engine/run/stop_request.h"

namespace korvane {
namespace {

constexpr uint64_t kMiB = 1ull << 20;

// What the scan said, and a hook called after each region.
class Recorder : public RawSink {
 public:
  void Line(const std::string& text) override { lines.push_back(text); }
  void Progress(const std::string&) override {}
  void Region(const RegionResult& r) override {
    regions.push_back(r);
    if (afterRegion) afterRegion(regions.size());
  }
  std::vector<uint64_t> MiBsWith(RegionVerdict v) const {
    std::vector<uint64_t> out;
    for (const RegionResult& r : regions)
      if (r.verdict == v) out.push_back(r.offset / kMiB);
    return out;
  }
  std::vector<std::string> lines;
  std::vector<RegionResult> regions;
  std::function<void(std::size_t)> afterRegion;
};

EmulatedStick::Options Stick(uint64_t bytes, uint32_t sectorBytes = 512) {
  EmulatedStick::Options o;
  o.announcedBytes = bytes;
  o.sectorBytes = sectorBytes;
  return o;
}

ReadScanOptions Options() {
  ReadScanOptions o;
  // Well above what a busy machine adds to a read from memory, well below the slow MiBs' delay.
  o.slowFloorNs = 30'000'000;
  return o;
}

TEST(ReadScan, FindsUnreadableMiBsAndASlowStretchAndWritesNothing) {
  EmulatedStick stick(Stick(64 * kMiB));
  const auto before = stick.FingerprintPerMiB();
  stick.FailReads(10, 11);
  stick.SlowReads(30, 33, 90'000);
  // A moment the host was slow at: slow once, fast when read again.
  stick.SlowReads(50, 50, 90'000, 1);
  Recorder sink;
  const ReadScanReport r = ReadScanDrive(stick, sink, Options());

  EXPECT_EQ(r.end, ReadScanReport::End::kCompleted);
  EXPECT_EQ(r.mibCount, 64u);
  EXPECT_EQ(r.readMiB, 64u);
  EXPECT_EQ(r.unreadableMiB, 2u);
  EXPECT_EQ(r.firstUnreadable, 10u);
  EXPECT_EQ(r.firstError, EIO);
  ASSERT_EQ(r.slow.size(), 1u);
  EXPECT_EQ(r.slow[0].firstMiB, 30u);
  EXPECT_EQ(r.slow[0].mibs, 4u);
  EXPECT_LT(r.slow[0].slowestMBps, r.medianMBps / 4);
  EXPECT_EQ(sink.MiBsWith(RegionVerdict::kUnreadable), (std::vector<uint64_t>{10, 11}));
  EXPECT_EQ(sink.MiBsWith(RegionVerdict::kSlowRead), (std::vector<uint64_t>{30, 31, 32, 33}));
  EXPECT_EQ(sink.MiBsWith(RegionVerdict::kGood).size(), 62u);
  EXPECT_EQ(stick.writes(), 0u);
  EXPECT_EQ(stick.FingerprintPerMiB(), before);

  // Each unreadable MiB is named with the kernel's words; the verdicts say what to do.
  const std::string eio = std::strerror(EIO);
  int named = 0;
  for (const std::string& line : sink.lines) named += line.find(eio) != std::string::npos;
  EXPECT_GE(named, 2);
  const auto closing = ReadScanClosingLines(r);
  ASSERT_EQ(closing.size(), 2u);
  EXPECT_NE(closing[0].find("2 MiB"), std::string::npos) << closing[0];
  EXPECT_NE(closing[1].find("30"), std::string::npos) << closing[1];
  const raw::Outcome o = OutcomeOf(r);
  EXPECT_TRUE(o.driveFaults);
  EXPECT_EQ(raw::ExitStatusOf(o), raw::kExitDriveFaults);
}

// On the picture: the unreadable MiBs bad, the slow ones slow, the rest good with a read speed.
TEST(ReadScan, DrawsTheStickOnTheMap) {
  EmulatedStick stick(Stick(32 * kMiB));
  stick.FailReads(3, 3);
  stick.SlowReads(20, 21, 90'000);
  map::DriveMap drive;
  map::MapSink sink(drive, nullptr);
  ReadScanDrive(stick, sink, Options());
  const auto cells = drive.Cells(32);
  ASSERT_EQ(cells.size(), 32u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      EXPECT_EQ(cells[i].cls, map::CellClass::kBad);
    } else if (i == 20 || i == 21) {
      EXPECT_EQ(cells[i].cls, map::CellClass::kSlow);
    } else {
      EXPECT_GE(cells[i].cls, map::CellClass::kGood1);
      EXPECT_LE(cells[i].cls, map::CellClass::kGood4);
    }
    if (i != 3) {
      EXPECT_GT(cells[i].readMBps, 0);
    }
  }
  const map::CheckTotals& t = drive.totals(RawCheck::kReadScan);
  EXPECT_EQ(t.badBytes, kMiB);
  EXPECT_EQ(t.slowReadBytes, 2 * kMiB);
  EXPECT_EQ(t.goodBytes, 31 * kMiB);
}

// A clean stick, one whose size is no whole number of MiB: its last piece is read too.
TEST(ReadScan, ReadsAStickToItsLastSector) {
  EmulatedStick stick(Stick(16 * kMiB + 8192, 4096));
  Recorder sink;
  const ReadScanReport r = ReadScanDrive(stick, sink, Options());
  EXPECT_EQ(r.end, ReadScanReport::End::kCompleted);
  EXPECT_EQ(r.mibCount, 17u);
  EXPECT_EQ(r.unreadableMiB, 0u);
  EXPECT_TRUE(r.slow.empty());
  ASSERT_EQ(sink.regions.size(), 17u);
  EXPECT_EQ(sink.regions.back().length, 8192u);
  const auto closing = ReadScanClosingLines(r);
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_NE(closing[0].find("17 MiB"), std::string::npos) << closing[0];
  EXPECT_EQ(raw::ExitStatusOf(OutcomeOf(r)), raw::kExitOk);
}

// Stopped: it ends at once and says how far it got; pulled: it ends where the stick went, and
// does not count the rest as unreadable.
TEST(ReadScan, EndsWhenStoppedOrPulled) {
  {
    EmulatedStick stick(Stick(64 * kMiB));
    Recorder sink;
    sink.afterRegion = [](std::size_t n) {
      if (n == 20) RequestStop();
    };
    const ReadScanReport r = ReadScanDrive(stick, sink, Options());
    ClearStopRequest();
    EXPECT_EQ(r.end, ReadScanReport::End::kStopped);
    EXPECT_EQ(r.readMiB, 20u);
    EXPECT_EQ(raw::ExitStatusOf(OutcomeOf(r)), raw::kExitStopped);
    EXPECT_FALSE(OutcomeOf(r).nextMayStart);
  }
  {
    EmulatedStick stick(Stick(64 * kMiB));
    Recorder sink;
    sink.afterRegion = [&stick](std::size_t n) {
      if (n == 40) stick.Pull(true);
    };
    const ReadScanReport r = ReadScanDrive(stick, sink, Options());
    EXPECT_EQ(r.end, ReadScanReport::End::kHalted);
    EXPECT_EQ(r.haltMiB, 40u);
    EXPECT_EQ(r.unreadableMiB, 0u);
    EXPECT_EQ(raw::ExitStatusOf(OutcomeOf(r)), raw::kExitCannotRun);
  }
  {
    // A stick that still reads EIO but is no longer the one opened: gone as well.
    EmulatedStick stick(Stick(64 * kMiB));
    stick.FailReads(5, 63);
    Recorder sink;
    int asked = 0;
    const ReadScanReport r =
        ReadScanDrive(stick, sink, Options(), [&asked] { return ++asked < 3; });
    EXPECT_EQ(r.end, ReadScanReport::End::kHalted);
    EXPECT_EQ(r.haltMiB, 7u);
    EXPECT_EQ(r.unreadableMiB, 2u);
  }
}

}  // namespace
}  // namespace korvane
