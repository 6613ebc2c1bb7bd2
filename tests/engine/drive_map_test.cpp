// SPDX-License-Identifier: GPL-3.0-or-later
// The drive-map model: cells that cover any size whole and stay few, findings merged into them by
// rank and speed, edges and runs of checks, and what a scan and a capacity check of a stick that
// wraps at half its claim leave on it.
#include "engine/map/drive_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/checks/outcome.h"
#include "engine/drive/emulated_stick.h"
#include "engine/drive/services_seam.h"
#include "engine/i18n/language.h"
#include "engine/map/answer.h"
#include "engine/map/map_feed.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/run/stop_request.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_seam.h"
#include "engine/verify/fill_verify.h"
#include "engine/verify/verify_seam.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"
#include "tests/support/test_drive.h"

namespace korvane::map {
namespace {

constexpr uint64_t kGiB = kMiB << 10;

// A region of `mib` MiB at `atMiB` written (and read) at `mbps` MB/s.
RegionResult Timed(RawCheck check, uint64_t at, uint64_t length, double mbps,
                   RegionVerdict verdict = RegionVerdict::kGood) {
  const auto ns = static_cast<uint64_t>(static_cast<double>(length) / kMiB / mbps * 1e9);
  return {check, at, length, ns, ns, verdict};
}

RegionResult Untimed(RawCheck check, uint64_t at, uint64_t length, RegionVerdict verdict) {
  return {check, at, length, 0, 0, verdict};
}

TEST(DriveMapCells, CoverAnySizeWholeInOrderAndStayFew) {
  struct Case {
    const char* name;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"1 MiB drive", kMiB},
      {"a sector short of 3 MiB", 3 * kMiB - 512},
      {"1001 MiB and 512 bytes: no cell count divides it", 1001 * kMiB + 512},
      {"64 GiB", 64 * kGiB},
      {"2 TB claim", 2000398934016ull},
      {"16 TiB claim", 16ull << 40},
      {"the largest size a helper could announce", UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveMap map;
    map.Device(RawCheck::kScan, c.bytes, 512);
    EXPECT_EQ(map.cellBytes() % kMiB, 0u);
    EXPECT_LE(map.cellCount(), DriveMap::kMaxCells);
    EXPECT_GE(static_cast<unsigned __int128>(map.cellCount()) * map.cellBytes(), c.bytes);
    EXPECT_LT((map.cellCount() - 1) * map.cellBytes(), c.bytes) << "no empty cell at the end";
    // The drive's last byte is bad: exactly the last stretch shows it, whatever the cut (and
    // however long the region says it is).
    map.Region(Untimed(RawCheck::kScan, c.bytes - 1, UINT64_MAX, RegionVerdict::kBad));
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{4096},
                          DriveMap::kMaxCells * 2}) {
      SCOPED_TRACE(n);
      const auto cells = map.Cells(n);
      ASSERT_EQ(cells.size(), std::min(n, map.cellCount()));
      uint64_t at = 0;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i].offset, at) << "stretch " << i;
        ASSERT_GT(cells[i].length, 0u);
        at += cells[i].length;
        const bool last = i + 1 == cells.size();
        ASSERT_EQ(cells[i].cls, last ? CellClass::kBad : CellClass::kUntested) << "stretch " << i;
      }
      EXPECT_EQ(at, c.bytes);
    }
  }
}

TEST(DriveMapCells, MemoryStaysBoundedForA2TBClaim) {
  constexpr uint64_t kClaim = 2000398934016ull;
  DriveMap map;
  for (RawCheck check : {RawCheck::kScan, RawCheck::kCapacity, RawCheck::kVerify})
    map.Device(check, kClaim, 512);
  // A scan step for every MiB, a verification sample for every 64 MiB, the capacity check's
  // verdict over the upper half; and as many lines as a drive full of bad blocks gives.
  for (uint64_t at = 0; at + kMiB <= kClaim; at += kMiB)
    map.Region(
        Timed(RawCheck::kScan, at, kMiB, 20.0 + static_cast<double>(at % (7 * kMiB)) / kMiB));
  for (uint64_t at = 0; at + 64 * kMiB <= kClaim; at += 64 * kMiB)
    map.Region(Timed(RawCheck::kVerify, at, 64 * kMiB, 25.0));
  map.Region(Untimed(RawCheck::kCapacity, kClaim / 2, kClaim / 2, RegionVerdict::kPastEnd));
  for (int i = 0; i < 200000; ++i) map.AddLine("bad block ");
  EXPECT_LE(map.MemoryBytes(), 16u << 20) << map.MemoryBytes() / 1024 << " KiB";
  EXPECT_EQ(map.totals(RawCheck::kScan).goodBytes, kClaim / kMiB * kMiB);
  const auto cells = map.Cells(4096);
  EXPECT_EQ(cells.front().cls, CellClass::kGood2);
  EXPECT_EQ(cells.back().cls, CellClass::kCounterfeit);
}

TEST(DriveMapCells, FindingsInOneCellMergeBySpeedAndRank) {
  // 2 TB: cells of 31 MiB, so several 1 MiB steps share one.
  DriveMap map;
  map.Device(RawCheck::kScan, 2000398934016ull, 512);
  ASSERT_GE(map.cellBytes(), 4 * kMiB);
  map.Region(Timed(RawCheck::kScan, 0, kMiB, 10.0));
  map.Region(Timed(RawCheck::kScan, kMiB, kMiB, 40.0));
  CellView first = map.Cells(map.cellCount())[0];
  // The mean is over bytes and time: 2 MiB in 0.1 + 0.025 s.
  EXPECT_NEAR(first.writeMBps, 16.0, 0.01);
  EXPECT_NEAR(first.slowestWriteMBps, 10.0, 0.01);
  EXPECT_EQ(first.cls, CellClass::kGood2);
  EXPECT_NEAR(first.testedBytes, 2.0 * kMiB, 1.0);

  // A step across a cell boundary lends each cell its share of bytes and time.
  const uint64_t edge = map.cellBytes();
  map.Region(Timed(RawCheck::kScan, edge - kMiB / 2, kMiB, 50.0));
  const auto cells = map.Cells(map.cellCount());
  EXPECT_NEAR(cells[1].writeMBps, 50.0, 0.01);
  EXPECT_NEAR(cells[1].testedBytes, kMiB / 2.0, 1.0);
  EXPECT_NEAR(cells[0].testedBytes, 2.5 * kMiB, 1.0);

  // One bad step makes its cell bad, and stays so when stretches merge.
  const double before = cells[0].writeMBps;
  map.Region(Timed(RawCheck::kScan, 2 * kMiB, kMiB, 1.0, RegionVerdict::kBad));
  EXPECT_EQ(map.Cells(map.cellCount())[0].cls, CellClass::kBad);
  EXPECT_EQ(map.Cells(3)[0].cls, CellClass::kBad);
  // A failed step's time says nothing about speed.
  EXPECT_DOUBLE_EQ(map.Cells(map.cellCount())[0].writeMBps, before);
}

TEST(DriveMapCells, ClassOfWhatACellSaw) {
  struct Case {
    const char* name;
    std::vector<RegionResult> regions;
    CellClass expect;
  };
  const uint64_t m = kMiB;
  const Case cases[] = {
      {"nothing", {}, CellClass::kUntested},
      {"the capacity check's first MiB",
       {Untimed(RawCheck::kCapacity, 0, m, RegionVerdict::kUntouched)},
       CellClass::kUntouched},
      {"a capacity sample that kept its data",
       {Untimed(RawCheck::kCapacity, 4096, 4096, RegionVerdict::kGood)},
       CellClass::kGoodUntimed},
      {"5 MB/s", {Timed(RawCheck::kScan, 0, m, 5)}, CellClass::kGood1},
      {"20 MB/s", {Timed(RawCheck::kScan, 0, m, 20)}, CellClass::kGood2},
      {"50 MB/s", {Timed(RawCheck::kScan, 0, m, 50)}, CellClass::kGood3},
      {"200 MB/s", {Timed(RawCheck::kScan, 0, m, 200)}, CellClass::kGood4},
      {"2 MB/s", {Timed(RawCheck::kScan, 0, m, 2)}, CellClass::kSlow},
      {"untouched, then scanned",
       {Untimed(RawCheck::kCapacity, 0, m, RegionVerdict::kUntouched),
        Timed(RawCheck::kScan, 0, m, 50)},
       CellClass::kGood3},
      {"scanned good, but past a wrap",
       {Timed(RawCheck::kScan, 0, m, 50),
        Untimed(RawCheck::kCapacity, 0, m, RegionVerdict::kAlias)},
       CellClass::kCounterfeit},
      {"dropped writes past the real size",
       {Timed(RawCheck::kScan, 0, m, 50, RegionVerdict::kBad),
        Untimed(RawCheck::kCapacity, 0, m, RegionVerdict::kPastEnd)},
       CellClass::kCounterfeit},
      {"unreadable", {Untimed(RawCheck::kScan, 0, m, RegionVerdict::kUnreadable)}, CellClass::kBad},
      {"verified as zeros",
       {Timed(RawCheck::kVerify, 0, m, 30, RegionVerdict::kZeros)},
       CellClass::kBad},
      {"a few bits changed",
       {Timed(RawCheck::kVerify, 0, m, 30, RegionVerdict::kChanged)},
       CellClass::kBad},
      {"not written back outranks all",
       {Untimed(RawCheck::kCapacity, 0, m, RegionVerdict::kPastEnd),
        Untimed(RawCheck::kScan, 0, m, RegionVerdict::kNotRestored)},
       CellClass::kNotRestored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveMap map;
    for (RawCheck check : {RawCheck::kScan, RawCheck::kCapacity, RawCheck::kVerify})
      map.Device(check, 8 * kMiB, 512);
    for (const RegionResult& r : c.regions) map.Region(r);
    const auto cells = map.Cells(8);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0].cls, c.expect);
    EXPECT_EQ(cells[1].cls, CellClass::kUntested);
  }
  // A speed alone is no verdict: the verification's samples show on the curve, not as good.
  DriveMap map;
  map.Device(RawCheck::kVerify, 8 * kMiB, 512);
  map.SpeedSample(RawCheck::kVerify, true, 0, 2 * kMiB, 100'000'000);
  EXPECT_EQ(map.Cells(8)[0].cls, CellClass::kUntested);
  EXPECT_NEAR(map.Curve(4)[0].writeMBps, 20.0, 0.01);
  EXPECT_TRUE(map.HasSpeeds());
}

TEST(DriveMapRuns, EdgesVerdictsAndRunsOfChecks) {
  DriveMap map;
  map.Device(RawCheck::kScan, 64 * kMiB, 512);
  map.Region(Timed(RawCheck::kScan, 0, kMiB, 20));
  map.Verdict(RawCheck::kScan, "完好的磁盘容量64M");
  map.Device(RawCheck::kCapacity, 64 * kMiB, 512);
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 40 * kMiB);
  map.Edge(RawCheck::kCapacity, EdgeKind::kCacheEnd, 30 * kMiB);
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 32 * kMiB);  // said again: replaces
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 65 * kMiB);  // past the end: passed by
  map.Region(Untimed(RawCheck::kCapacity, 32 * kMiB, 32 * kMiB, RegionVerdict::kAlias));
  EXPECT_EQ(map.RealCapacity(), 32 * kMiB);
  EXPECT_EQ(map.edges().size(), 2u);

  // The capacity check runs again: its cells and edges go, the scan's stay.
  map.Device(RawCheck::kCapacity, 64 * kMiB, 512);
  EXPECT_EQ(map.RealCapacity(), 0u);
  EXPECT_TRUE(map.edges().empty());
  EXPECT_EQ(map.Cells(64)[40].cls, CellClass::kUntested);
  EXPECT_EQ(map.Cells(64)[0].cls, CellClass::kGood2);
  ASSERT_EQ(map.verdicts().size(), 1u);

  // A new run of the scan forgets its verdicts too (it may not get as far as a Device).
  map.BeginRun(RawCheck::kScan);
  EXPECT_TRUE(map.verdicts().empty());
  EXPECT_EQ(map.Cells(64)[0].cls, CellClass::kUntested);

  // Another size is another drive.
  map.Region(Timed(RawCheck::kScan, 0, kMiB, 20));
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 8 * kMiB);
  map.Device(RawCheck::kScan, 128 * kMiB, 4096);
  EXPECT_EQ(map.deviceBytes(), 128 * kMiB);
  EXPECT_EQ(map.sectorBytes(), 4096u);
  EXPECT_TRUE(map.edges().empty());
  EXPECT_EQ(map.Cells(128)[0].cls, CellClass::kUntested);

  // Messages that come before any Device are passed by.
  DriveMap fresh;
  fresh.Region(Timed(RawCheck::kScan, 0, kMiB, 20));
  EXPECT_TRUE(fresh.Cells(10).empty());
  EXPECT_TRUE(fresh.empty());
}

TEST(DriveMapRuns, FindingsOffTheDeviceCountButAreNotPlaced) {
  DriveMap map;
  map.Device(RawCheck::kVerify, 64 * kMiB, 512);
  map.SetDevicePositions(RawCheck::kVerify, false);
  map.Region(Timed(RawCheck::kVerify, 0, 8 * kMiB, 20, RegionVerdict::kCorrupt));
  EXPECT_EQ(map.totals(RawCheck::kVerify).badBytes, 8 * kMiB);
  EXPECT_EQ(map.Cells(64)[0].cls, CellClass::kUntested);
  EXPECT_FALSE(map.HasSpeeds());
}

TEST(DriveMapLines, KeepsTheFirstAndTheLastWhenThereAreMillions) {
  DriveMap map;
  const std::size_t keep = DriveMap::kKeptLines;
  const std::size_t total = 3 * keep + 17;
  for (std::size_t i = 0; i < total; ++i) map.AddLine(std::to_string(i));
  const auto lines = map.Lines();
  ASSERT_EQ(lines.size(), 2 * keep);
  EXPECT_EQ(lines[keep - 1], std::to_string(keep - 1));
  EXPECT_EQ(lines[keep], std::to_string(total - keep));
  EXPECT_EQ(lines.back(), std::to_string(total - 1));
  EXPECT_EQ(map.omittedLines(), total - 2 * keep);
}

TEST(DriveMapSummary, NamesTheDriveAndGivesEveryVerdictWhole) {
  DriveMap map;
  EXPECT_NE(Summary(map).find("还没有检测结果"), std::string::npos);
  map.SetIdentity({{"卷标", "/media/anna/STICK"}, {"文件系统", "exFAT"}});
  map.Device(RawCheck::kCapacity, 256 * kMiB, 512);
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 128 * kMiB);
  const std::string first =
      "警告：这是虚标容量的u盘！实际容量约128M，标称256M（超出部分的写入会覆盖前面的数据），用时3."
      "2秒";
  const std::string second = "存放在128M以后的文件会损坏或丢失；只应使用前128M，或换一个u盘";
  map.Verdict(RawCheck::kCapacity, first);
  map.Verdict(RawCheck::kCapacity, second);
  map.BeginSweep();
  for (uint32_t k = 1; k <= 1024; k *= 2) map.AddSweepRow({k * 1024, 2048.0 * k, 4096.0 * k});
  const std::string s = Summary(map);
  EXPECT_EQ(s.find("磁盘　卷标：/media/anna/STICK，文件系统：exFAT"), 0u) << s;
  EXPECT_NE(s.find("容量　256 MiB（268435456 字节）；真实容量只有约 128 MiB"), std::string::npos)
      << s;
  EXPECT_NE(s.find("黑块检测　" + first + "\n　　" + second), std::string::npos) << s;
  EXPECT_NE(s.find("详细文件测试　写入 2.0–2048.0 MB/s，读取 4.0–4096.0 MB/s（1K–1024K 的块"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("还没有检测结果"), std::string::npos);
}

// A verdict that starts with its check's name stands alone; the others get the name in front.
TEST(DriveMapSummary, NamesEachCheckOnce) {
  const struct {
    const char* language;
    std::string verifyVerdict, scanVerdict, scanLine;
  } cases[] = {
      {"zh", "全盘写满校验通过：写入的 480 MiB 全部原样读回", "完好的磁盘容量480M",
       "坏块检测　完好的磁盘容量480M"},
      {"en", "Fill and verify passed: all 480 MiB written read back correctly",
       "Bad block scan finished: 480 MiB good", "Bad block scan finished: 480 MiB good"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    i18n::SetLanguage(c.language);
    DriveMap map;
    map.Verdict(RawCheck::kVerify, c.verifyVerdict);
    map.Verdict(RawCheck::kScan, c.scanVerdict);
    const std::string s = Summary(map);
    i18n::SetLanguage(i18n::kChinese);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at <= s.size(); at = end + 1) {
      end = std::min(s.find('\n', at), s.size());
      lines.push_back(s.substr(at, end - at));
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.verifyVerdict), 1) << s;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.scanLine), 1) << s;
    const std::string name = CheckName(RawCheck::kVerify);
    EXPECT_EQ(s.find(name, s.find(name) + 1), std::string::npos) << s;
  }
}

// Workers post without waiting; the interface thread is woken once per batch it has to take,
// not once per message, and gets everything in order.
TEST(MapFeedTest, WakesOncePerBatchAndKeepsTheOrder) {
  MapFeed feed;
  std::atomic<int> wakes{0};
  feed.SetWake([&] { ++wakes; });
  constexpr int kRegions = 5000;
  std::thread worker([&] {
    raw::Message d;
    d.kind = raw::MessageKind::kDevice;
    d.deviceBytes = kRegions * kMiB;
    d.sectorBytes = 512;
    feed.PostMessage(d);
    for (int i = 0; i < kRegions; ++i) {
      raw::Message r;
      r.kind = raw::MessageKind::kRegion;
      r.region = Timed(RawCheck::kScan, static_cast<uint64_t>(i) * kMiB, kMiB, 20);
      feed.PostMessage(r);
    }
    feed.PostSweepRow({1024, 100, 200});
  });
  DriveMap map;
  std::size_t taken = 0, batches = 0;
  uint64_t expectAt = 0;
  bool inOrder = true;
  while (taken < kRegions + 2) {
    const auto events = feed.Take();
    if (events.empty()) {
      std::this_thread::yield();
      continue;
    }
    ++batches;
    for (const MapEvent& e : events)
      if (e.kind == MapEvent::Kind::kMessage && e.message.kind == raw::MessageKind::kRegion) {
        inOrder = inOrder && e.message.region.offset == expectAt;
        expectAt += kMiB;
      }
    ApplyEvents(map, events);
    taken += events.size();
  }
  worker.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(map.totals(RawCheck::kScan).goodBytes, kRegions * kMiB);
  EXPECT_EQ(map.sweep().size(), 1u);
  // Each batch began with one wake; a batch taken whole wakes no more.
  EXPECT_EQ(static_cast<std::size_t>(wakes.load()), batches);
}

// What the checks themselves report, through the sink korvane-raw gives them: a stick that
// claims 64 MiB and wraps at 32.
class MapOfChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    raw_seam::Reset();
    scan_seam::Reset();
    raw_seam::SetRecordRoot(dir_ / "state");
    scan_seam::SetRestorePauseMs(0);
    ClearStopRequest();
  }
  void TearDown() override {
    raw_seam::Reset();
    scan_seam::Reset();
  }
  std::unique_ptr<record::RecoveryRecord> Record(const BlockDevice& stick, uint64_t batch) {
    record::RecordError why;
    auto r = record::RecoveryRecord::CreateFor(testing::EmulatedIdentity(stick),
                                               testing::kEmulatedPath, batch, &why);
    EXPECT_TRUE(r) << RecordRefusalLine(why);
    return r;
  }
  testing::ScratchDir dir_;
};

TEST_F(MapOfChecks, AStickThatWrapsAtHalfIsCounterfeitAboveAndGoodBelow) {
  EmulatedStick::Options o;
  o.announcedBytes = 64 * kMiB;
  o.realBytes = 32 * kMiB;
  o.fake = EmulatedStick::Fake::kWrap;
  EmulatedStick stick(o);
  DriveMap map;
  MapSink sink(map, nullptr);
  {
    auto rec = Record(stick, 16 * kMiB);
    ScanDrive({&stick, testing::kEmulatedPath, {}, 64, rec.get()}, sink);
  }
  {
    auto probes = Record(stick, kCapacityProbeBatchBytes);
    auto filler = Record(stick, kCapacityFillerBatchBytes);
    const CapacityReport r =
        CheckCapacityOn({&stick, testing::kEmulatedPath, {}, probes.get(), filler.get()}, sink);
    ASSERT_EQ(r.kind, CapacityReport::Kind::kWraparound);
  }
  EXPECT_EQ(map.deviceBytes(), 64 * kMiB);
  EXPECT_EQ(map.RealCapacity(), 32 * kMiB);
  // A wrapping stick keeps the scan's pattern everywhere: only the capacity check tells.
  EXPECT_EQ(map.totals(RawCheck::kScan).goodBytes, 64 * kMiB);
  // The band says so from what the checks themselves left.
  const unsigned both = 1u << static_cast<unsigned>(RawCheck::kScan) |
                        1u << static_cast<unsigned>(RawCheck::kCapacity);
  const Answer answer = AnswerOf(map, both, raw::kExitDriveFaults);
  EXPECT_EQ(answer.tone, Answer::Tone::kBad);
  EXPECT_EQ(answer.headline, "虚标：标称 64 MiB，只有 32 MiB 是真的");
  const auto cells = map.Cells(64);
  ASSERT_EQ(cells.size(), 64u);
  // Which good class a MiB gets is its measured speed: only the verdicts are asserted.
  EXPECT_EQ(cells[0].verdicts[0], Bit(RegionVerdict::kGood))
      << "the first MiB, untouched by the check, was scanned";
  for (std::size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    if (i < 32) {
      EXPECT_GE(cells[i].cls, CellClass::kGood1);
      EXPECT_LE(cells[i].cls, CellClass::kSlow);
      EXPECT_GT(cells[i].writeMBps, 0.0);
    } else {
      EXPECT_EQ(cells[i].cls, CellClass::kCounterfeit);
    }
  }
  EXPECT_NE(DescribeCell(cells[40]).find("黑块检测：地址回绕"), std::string::npos)
      << DescribeCell(cells[40]);
}

// The fill-and-verify check on a simulated stick with a bad MiB: where its file system says where
// the fill lies (ext4), its findings and speed samples are placed by their device positions and
// the bad MiB shows where it is; where it does not (exFAT through FUSE), they count in the totals
// and the verdicts but are placed nowhere.
TEST_F(MapOfChecks, TheVerificationIsPlacedByDevicePositionsWhereThereAreAny) {
  struct Row {
    const char* fsType;
    bool placed;
  };
  for (const Row row : {Row{"ext4", true}, Row{"exfat", false}}) {
    SCOPED_TRACE(row.fsType);
    std::string why;
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = 160 * kMiB;
    o.badMiBs = {100};
    o.writeMBps = o.readMBps = 0;
    o.fsType = row.fsType;
    auto drive = korvane::testing::SlowDrive::Make(o, &why);
    if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
    // The kernel guards a mounted ext4 device: the capacity check goes through an unmounted view.
    if (std::string(row.fsType) == "ext4") seam::SetRawVolumePath(drive->AttachRawView());
    DriveMap map;
    MapSink sink(map, nullptr);
    const VerifyReport r = FillAndVerify(drive->mountPoint(), {}, sink);
    seam::Reset();
    verify_seam::Reset();
    ASSERT_EQ(r.end, VerifyReport::End::kCompleted);
    const CheckTotals& t = map.totals(RawCheck::kVerify);
    EXPECT_TRUE(t.started);
    EXPECT_GE(t.badBytes, kMiB);
    EXPECT_EQ(t.goodBytes + t.badBytes, r.verifiedBytes);
    EXPECT_GT(t.writeNs, 0u);
    EXPECT_GT(t.readNs, 0u);
    ASSERT_FALSE(map.verdicts().empty());
    EXPECT_EQ(map.verdicts().back().first, RawCheck::kVerify);
    EXPECT_EQ(map.verdicts().back().second, VerifyVerdictLines(r).back());
    const auto cells = map.Cells(map.cellCount());  // one MiB each
    ASSERT_EQ(cells.size(), 160u);
    std::size_t verified = 0;
    for (const CellView& c : cells) verified += c.verdicts[2] != 0;
    if (row.placed) {
      EXPECT_EQ(cells[100].cls, CellClass::kBad);
      EXPECT_NE(cells[100].verdicts[2] & Bit(RegionVerdict::kCorrupt), 0)
          << DescribeCell(cells[100]);
      EXPECT_GT(verified, 100u);
      EXPECT_TRUE(map.HasSpeeds());
    } else {
      EXPECT_EQ(verified, 0u);
      EXPECT_NE(cells[100].cls, CellClass::kBad);
      EXPECT_FALSE(map.HasSpeeds()) << "only the capacity check's samples, untimed";
    }
  }
}

}  // namespace
}  // namespace korvane::map
