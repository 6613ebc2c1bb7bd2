// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify estimate: what a trial's samples say of the stick, the time a run takes,
// and the time left while it runs.
#include "engine/verify/fill_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "engine/capacity/capacity_check.h"
#include "tests/engine/scratch_dir.h"

namespace korvane {
namespace {

constexpr uint64_t kMiB = 1ull << 20;

uint64_t NsFor(uint64_t bytes, double mbps) {
  return static_cast<uint64_t>(double(bytes) / (mbps * 1e6) * 1e9);
}

// `count` trial pieces, each written at mbps(i).
std::vector<SpeedSample> Trial(int count, const std::function<double(int)>& mbps) {
  std::vector<SpeedSample> out;
  for (int i = 0; i < count; ++i)
    out.push_back({uint64_t(i) * kTrialPiece, kTrialPiece, NsFor(kTrialPiece, mbps(i))});
  return out;
}

TEST(FillEstimate, TheTrialGoesByWhatComesAfterTheCacheNotItsAverage) {
  struct Case {
    const char* name;
    std::vector<SpeedSample> writes;
    double readMBps;
    KnownSpeeds history;
    // expected
    bool known, pastCache, rough;
    double writeMBps, cacheMBps;
    uint64_t cacheBytes;
    FillPace::Source source;
    bool wroteAll = false;  // the trial wrote all it was given
  };
  const auto cacheThenSlow = Trial(27, [](int i) { return i < 16 ? 80.0 : 20.0; });
  const auto steady = Trial(15, [](int) { return 20.0; });
  const Case cases[] = {
      {"a cache, then slow",
       cacheThenSlow,
       30,
       {},
       true,
       true,
       false,
       20,
       80,
       64 * kMiB,
       FillPace::Source::kTrial},
      {"its reads did not reach the stick",
       cacheThenSlow,
       0,
       {},
       true,
       true,
       true,
       20,
       80,
       64 * kMiB,
       FillPace::Source::kTrial},
      {"steady: a cache may be larger than the trial",
       steady,
       30,
       {},
       true,
       false,
       true,
       20,
       0,
       0,
       FillPace::Source::kTrial},
      // A fall of less than half is no cache edge; the later half's speed still stands.
      {"slowing",
       Trial(20, [](int i) { return i < 10 ? 40.0 : 27.0; }),
       30,
       {},
       true,
       false,
       true,
       27,
       0,
       0,
       FillPace::Source::kTrial},
      {"too few samples",
       Trial(3, [](int) { return 20.0; }),
       30,
       {},
       false,
       false,
       true,
       0,
       0,
       0,
       FillPace::Source::kNone},
      {"nothing written", {}, 0, {}, false, false, true, 0, 0, 0, FillPace::Source::kNone},
      // The stick's last fill knows its speed past the cache; a trial all inside the cache only
      // says that the cache is at least that large.
      {"steady and fast, the last fill knew better",
       Trial(15, [](int) { return 80.0; }),
       0,
       {21, 31},
       true,
       false,
       false,
       21,
       80,
       60 * kMiB,
       FillPace::Source::kHistory},
      {"too few samples, the last fill knew",
       Trial(2, [](int) { return 80.0; }),
       0,
       {21, 31},
       true,
       false,
       false,
       21,
       0,
       0,
       FillPace::Source::kHistory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WritePace w = ReadTrialWrites(c.writes);
    EXPECT_EQ(w.pastCache, c.pastCache);
    const FillPace pace = PaceOf({c.writes, c.readMBps, c.wroteAll, 0}, c.history);
    ASSERT_EQ(pace.known(), c.known);
    EXPECT_EQ(pace.source, c.source);
    if (!c.known) {
      EXPECT_EQ(EstimateFill(1'000'000'000, 1'000'000'000, 1ull << 30, pace).total(), 0);
      continue;
    }
    EXPECT_EQ(pace.rough, c.rough);
    EXPECT_NEAR(pace.writeMBps, c.writeMBps, 0.1);
    EXPECT_NEAR(pace.cacheMBps, c.cacheMBps, 0.1);
    // Where the cache ends, to a trial piece.
    EXPECT_NEAR(double(pace.cacheBytes), double(c.cacheBytes), double(kTrialPiece));
    const double read = c.history.readMBps > 0 ? c.history.readMBps
                        : c.readMBps > 0       ? c.readMBps
                                               : pace.writeMBps;
    EXPECT_NEAR(pace.readMBps > 0 ? pace.readMBps : pace.writeMBps, read, 0.1);

    // A gigabyte: the cache's part at its speed, the rest at the flash's, all of it read back.
    const uint64_t bytes = 1'000'000'000;
    const FillEstimate e = EstimateFill(bytes, bytes, 1ull << 30, pace);
    const double fast = double(std::min<uint64_t>(pace.cacheBytes, bytes));
    const double write = (pace.cacheMBps > 0 ? fast / (pace.cacheMBps * 1e6) : 0) +
                         (double(bytes) - (pace.cacheMBps > 0 ? fast : 0)) / (pace.writeMBps * 1e6);
    EXPECT_NEAR(e.writeSeconds, write, 0.01);
    EXPECT_NEAR(e.readSeconds, double(bytes) / (read * 1e6), 0.01);
    EXPECT_NEAR(e.capacitySeconds, CapacityCheckSeconds(1ull << 30, pace.writeMBps, read), 0.01);
    EXPECT_GT(e.capacitySeconds, 0);
    EXPECT_EQ(e.rough, c.rough);
    EXPECT_EQ(EstimateFill(bytes, bytes, 1ull << 30, pace, false).capacitySeconds, 0);
  }
}

TEST(FillEstimate, GoingOnWritesTheRestAndReadsAllBack) {
  FillPace pace;
  pace.writeMBps = 20;
  pace.readMBps = 40;
  const FillEstimate e = EstimateFill(200'000'000, 800'000'000, 1ull << 30, pace);
  EXPECT_NEAR(e.writeSeconds, 10, 1e-6);
  EXPECT_NEAR(e.readSeconds, 20, 1e-6);
}

// A fill of 2000 MB on a stick whose first `cache` MB pass at 80 MB/s, then 20; reading at 30.
// Once a tenth is written, the time left is within 15 % of what is really left.
TEST(FillEstimate, TheTimeLeftHoldsOnceATenthIsWritten) {
  constexpr uint64_t kPlanned = 2000 * kMiB;
  constexpr double kRead = 30;
  struct Case {
    const char* name;
    uint64_t cacheMiB;
    FillPace pace;
    double fromFraction;  // where the 15 % must hold from
  };
  FillPace trialSaw;  // as a trial that saw the cache end tells
  trialSaw.writeMBps = 20;
  trialSaw.readMBps = kRead;
  trialSaw.cacheMBps = 80;
  trialSaw.cacheBytes = 500 * kMiB;
  FillPace steady = trialSaw;
  steady.cacheMBps = 0;
  steady.cacheBytes = 0;
  FillPace readOnly;  // no trial: only how fast it reads
  readOnly.readMBps = kRead;
  const Case cases[] = {
      {"cache told by the trial", 500, trialSaw, 0.1},
      {"no cache", 0, steady, 0.1},
      // Without a trial the fill sees the cache end itself; after that the time left holds.
      {"cache found by the fill itself", 500, readOnly, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto speedAt = [&](uint64_t pos) { return pos < c.cacheMiB * kMiB ? 80.0 : 20.0; };
    SpeedTrack writes(1024);
    constexpr uint64_t kPiece = 8 * kMiB;
    double worst = 0;
    for (uint64_t pos = 0; pos < kPlanned; pos += kPiece) {
      writes.Add(pos, kPiece, NsFor(kPiece, speedAt(pos)));
      const uint64_t written = pos + kPiece;
      if (double(written) < c.fromFraction * double(kPlanned) || written == kPlanned) continue;
      double real = double(kPlanned) / (kRead * 1e6);
      for (uint64_t p = written; p < kPlanned; p += kPiece)
        real += double(kPiece) / (speedAt(p) * 1e6);
      const double left = FillSecondsLeft(kPlanned, written, writes, c.pace);
      worst = std::max(worst, std::fabs(left / real - 1));
    }
    EXPECT_LT(worst, 0.15);
  }
  // Nothing known and nothing timed yet: no time to say.
  EXPECT_EQ(FillSecondsLeft(kPlanned, 0, SpeedTrack(), FillPace{}), 0);
}

// A read-back of 256 or 2000 MiB in 8 MiB pieces at 30 MB/s, timed as the check times it: from the
// end of its first read, with the speed known before. From the first report, when only a piece or
// two has been timed (one of them from the stick's read-ahead), and where the clock runs behind the
// stick (opens, classing), the time left holds.
TEST(FillEstimate, TheReadBacksTimeLeftHoldsFromItsFirstReport) {
  constexpr uint64_t kPiece = 8 * kMiB;
  constexpr double kStick = 30;
  struct Case {
    const char* name;
    double overhead;  // clock seconds per piece beside the stick's own
    double ahead;     // the share of the first piece's time the read-ahead saved
  };
  const Case cases[] = {
      {"steady", 0, 0},
      {"a piece from the read-ahead", 0, 0.65},
      {"the clock behind the stick", 0.03, 0},
  };
  for (const uint64_t kTotal : {256 * kMiB, 2000 * kMiB})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(kTotal / kMiB) + " MiB");
      const double piece = double(kPiece) / (kStick * 1e6);
      double worst = 0;
      // After the first piece: `n` more read, each taking the stick's time and the overhead.
      for (uint64_t n = 0; (n + 1) * kPiece < kTotal; ++n) {
        const double elapsed = double(n) * (piece + c.overhead) - (n > 0 ? c.ahead * piece : 0);
        const double real = double(kTotal / kPiece - 1 - n) * (piece + c.overhead) +
                            (n == 0 ? -c.ahead * piece : 0);
        if (real < 2) break;
        const double left = ReadSecondsLeft(kTotal - kPiece, n * kPiece, elapsed, kStick);
        worst = std::max(worst, std::fabs(left / real - 1));
      }
      EXPECT_LT(worst, 0.15);
    }
  const uint64_t total = 2000 * kMiB;
  const double half = double(total / 2) / (kStick * 1e6);
  EXPECT_NEAR(ReadSecondsLeft(total, total / 2, half, kStick), half, 1e-6);
  EXPECT_EQ(ReadSecondsLeft(total, 0, 0, 0), 0);
}

// The trial writes only over the work file: never past its end, however long it runs, and not
// through a link; a file too small for two pieces is no trial.
TEST(FillTrial, WritesRoundTheWorkFileAndNothingElse) {
  korvane::testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string work = dir.Write("work", std::string(8 * kTrialPiece, 'w'));
  const std::string other = dir.Write("other", std::string(kTrialPiece, 'o'));
  struct Case {
    const char* name;
    uint64_t mostBytes;
    double seconds;
    bool wroteAll;
  };
  for (const Case& c : {Case{"bounded by bytes", 6 * kTrialPiece, 30, true},
                        Case{"round and round until the time is up", ~0ull, 0.5, false}}) {
    SCOPED_TRACE(c.name);
    const FillTrial t = RunFillTrial(work, c.mostBytes, c.seconds);
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.wroteAll, c.wroteAll);
    ASSERT_FALSE(t.writes.empty());
    if (c.wroteAll) {
      EXPECT_EQ(t.writes.back().position + t.writes.back().bytes, 6 * kTrialPiece);
    }
    // One piece after the other (a loaded machine makes them smaller, each dividing the last).
    EXPECT_EQ(t.writes.front().position, 0u);
    for (std::size_t i = 1; i < t.writes.size(); ++i) {
      EXPECT_EQ(t.writes[i].position, t.writes[i - 1].position + t.writes[i - 1].bytes);
      EXPECT_EQ(t.writes[i - 1].bytes % t.writes[i].bytes, 0u);
    }
    EXPECT_EQ(std::filesystem::file_size(work), 8 * kTrialPiece);
  }
  EXPECT_EQ(std::filesystem::file_size(other), kTrialPiece);
  std::filesystem::create_symlink(work, dir / "link");
  EXPECT_NE(RunFillTrial(dir / "link", ~0ull, 0.2).error, 0);
  EXPECT_EQ(RunFillTrial(other, ~0ull, 0.2).error, EINVAL);
  EXPECT_TRUE(RunFillTrial(other, ~0ull, 0.2).writes.empty());
  EXPECT_EQ(std::filesystem::file_size(other), kTrialPiece);
}

}  // namespace
}  // namespace korvane
