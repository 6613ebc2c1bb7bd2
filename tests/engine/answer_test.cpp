// SPDX-License-Identifier: GPL-3.0-or-later
// The answer band's words and colour from what a run of the raw checks left on the map and how
// korvane-raw ended.
#include "engine/map/answer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/checks/outcome.h"

namespace korvane::map {
namespace {

// The enumerator's value is the shift count, so checks combine with | into the mask that AnswerOf
// takes as its second argument.
constexpr unsigned Bit(RawCheck c) {
  return 1u << static_cast<unsigned>(c);
}
constexpr unsigned kScan = Bit(RawCheck::kScan), kCapacity = Bit(RawCheck::kCapacity),
                   kVerify = Bit(RawCheck::kVerify), kReadScan = Bit(RawCheck::kReadScan);

// Takes whole MiB and stores bytes. A length that is not a whole number of MiB has to be written
// out as a RegionResult, as the unreadable case below does.
RegionResult Region(RawCheck check, uint64_t atMiB, uint64_t mib,
                    RegionVerdict verdict = RegionVerdict::kGood) {
  return {check, atMiB * kMiB, mib * kMiB, 0, 0, verdict};
}

// A capacity check of a stick claiming `claimed` MiB that holds `real`, as the check reports it.
void Counterfeit(DriveMap& m, uint64_t claimed, uint64_t real, RegionVerdict past) {
  m.Device(RawCheck::kCapacity, claimed * kMiB, 512);
  m.Region(Region(RawCheck::kCapacity, 0, 1, RegionVerdict::kUntouched));
  // Runs from the real end to the claimed end: with 1000 and 300 it starts at 300 MiB and is 700
  // MiB long. `claimed` must not be below `real`, or the unsigned subtraction wraps.
  m.Region(Region(RawCheck::kCapacity, real, claimed - real, past));
  // Sits exactly where the region above starts, so the map holds one consistent real size.
  m.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, real * kMiB);
  m.Verdict(RawCheck::kCapacity, "警告：这是虚标容量的u盘！");
}

// One row: `run` fills an empty map, `checks` and `status` go to AnswerOf with it, and the
// remaining fields are what must come back.
struct Case {
  const char* name;
  std::function<void(DriveMap&)> run;
  // Bits of the checks this run did; the map may also hold results of checks outside the mask.
  unsigned checks;
  int status;
  Answer::Tone tone;
  std::string headline;  // whole
  std::string inAdvice;  // a part of the advice; empty: no advice at all
  // Rows that leave this out still assert that no action is offered.
  Answer::Action action = Answer::Action::kNone;
};

TEST(AnswerOfARun, EachEndOfARunHasItsBand) {
  using Tone = Answer::Tone;
  using Action = Answer::Action;
  const std::vector<Case> cases = {
      {"genuine: scanned whole and capacity checked",
       [](DriveMap& m) {
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kScan, 0, 512));
         m.Device(RawCheck::kCapacity, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kCapacity, 0, 1, RegionVerdict::kUntouched));
         m.Region(Region(RawCheck::kCapacity, 480, 32));
       },
       kScan | kCapacity, raw::kExitOk, Tone::kGood, "正品：全部 512 MiB 完好", ""},
      {"genuine by the capacity check alone: spot checks, says so",
       [](DriveMap& m) {
         m.Device(RawCheck::kCapacity, 512 * kMiB, 512);
         // Covers only 32 of the 512 MiB, yet the headline names 512: it states the claimed size,
         // not the amount checked.
         m.Region(Region(RawCheck::kCapacity, 480, 32));
       },
       kCapacity, raw::kExitOk, Tone::kGood, "正品：标称的 512 MiB 是真的", "坏块检测"},
      {"a scan alone cannot call a stick genuine: a wrapping one passes it",
       [](DriveMap& m) {
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kScan, 0, 512));
       },
       kScan, raw::kExitOk, Tone::kGood, "全部 512 MiB 完好", "黑块检测"},
      {"fake that wraps: 300 of 1000 MiB real",
       [](DriveMap& m) { Counterfeit(m, 1000, 300, RegionVerdict::kAlias); }, kCapacity,
       raw::kExitDriveFaults, Tone::kBad, "虚标：标称 1000 MiB，只有 300 MiB 是真的",
       "只建一个不超过 300 MiB 的分区", Action::kSaveReport},
      {"fake that drops writes, with a good scan of what is real",
       [](DriveMap& m) {
         m.Device(RawCheck::kScan, 2048 * kMiB, 512);
         // Good over all 2048 MiB, and still the answer is a fake with 1 GiB real: the capacity
         // finding outranks a clean scan.
         m.Region(Region(RawCheck::kScan, 0, 2048));
         Counterfeit(m, 2048, 1024, RegionVerdict::kPastEnd);
       },
       kScan | kCapacity, raw::kExitDriveFaults, Tone::kBad, "虚标：标称 2 GiB，只有 1 GiB 是真的",
       "发给卖家", Action::kSaveReport},
      {"unreadable MiBs: the read-only scan's, rounded up",
       [](DriveMap& m) {
         m.Device(RawCheck::kReadScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kReadScan, 0, 100));
         // 2 MiB + 4096 bytes reaches into a third MiB, hence 3 in the headline; the next good
         // region therefore starts at 103.
         m.Region(
             {RawCheck::kReadScan, 100 * kMiB, 2 * kMiB + 4096, 0, 0, RegionVerdict::kUnreadable});
         m.Region(Region(RawCheck::kReadScan, 103, 409));
       },
       kReadScan, raw::kExitDriveFaults, Tone::kBad, "坏块：3 MiB 读不出", "拷出来",
       Action::kSaveReport},
      {"bad blocks the scan found, more than the read-only scan",
       [](DriveMap& m) {
         m.Device(RawCheck::kReadScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kReadScan, 10, 1, RegionVerdict::kUnreadable));
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         // Covers MiB 10 to 13, including the one the read-only scan could not read. The headline
         // says 4, not 5, so the two findings are not added up.
         m.Region(Region(RawCheck::kScan, 10, 4, RegionVerdict::kBad));
       },
       kReadScan | kScan, raw::kExitDriveFaults, Tone::kBad, "坏块：4 MiB 存不住数据", "拷出来",
       Action::kSaveReport},
      {"a slow stretch, everything readable",
       [](DriveMap& m) {
         m.Device(RawCheck::kReadScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kReadScan, 0, 500));
         // The exit status is kExitOk here, so the warning tone has to come from this region.
         m.Region(Region(RawCheck::kReadScan, 500, 12, RegionVerdict::kSlowRead));
       },
       kReadScan, raw::kExitOk, Tone::kWarn, "能用，但有 12 MiB 读得特别慢", "重要文件"},
      {"read-only scan all good: readable, not called genuine",
       [](DriveMap& m) {
         m.Device(RawCheck::kReadScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kReadScan, 0, 512));
       },
       kReadScan, raw::kExitOk, Tone::kGood, "全部 512 MiB 都读得出", "虚标"},
      {"refused: not started, the reason is the check's verdict",
       [](DriveMap& m) { m.Verdict(RawCheck::kCapacity, "/dev/sdx 正被使用"); }, kCapacity,
       raw::kExitCannotRun, Tone::kWarn, "未能检测：/dev/sdx 正被使用", ""},
      {"the helper did not run at all and said nothing", [](DriveMap&) {}, kScan,
       raw::kExitCannotRun, Tone::kWarn, "未能检测：没有说明原因", ""},
      {"halted after some MiBs: unfinished, with the reason",
       [](DriveMap& m) {
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         // With 64 MiB already recorded, the same exit status as in the two rows above gives 检测未完成
         // instead of 未能检测.
         m.Region(Region(RawCheck::kScan, 0, 64));
         m.Verdict(RawCheck::kScan, "u盘被拔出");
       },
       kScan, raw::kExitCannotRun, Tone::kWarn, "检测未完成：u盘被拔出", ""},
      {"stopped on request with nothing bad found yet",
       [](DriveMap& m) {
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         m.Region(Region(RawCheck::kScan, 0, 64));
         // Unlike a halt's reason, this text is not quoted in the headline; the stopped status
         // gives its own wording.
         m.Verdict(RawCheck::kScan, "检测已中止");
       },
       kScan, raw::kExitStopped, Tone::kWarn, "已中止：还没有结论", "再运行一次"},
      {"stopped after the capacity check had found a fake: the fake stands",
       [](DriveMap& m) {
         Counterfeit(m, 1000, 300, RegionVerdict::kPastEnd);
         m.Device(RawCheck::kScan, 1000 * kMiB, 512);
         m.Region(Region(RawCheck::kScan, 0, 10));
       },
       kCapacity | kScan, raw::kExitStopped, Tone::kBad, "虚标：标称 1000 MiB，只有 300 MiB 是真的",
       "发给卖家", Action::kSaveReport},
      {"data not written back outweighs everything",
       [](DriveMap& m) {
         Counterfeit(m, 1000, 300, RegionVerdict::kPastEnd);
         // Lies inside the past-the-end region, which runs from 300 to 1000 MiB. It takes over the
         // headline, and the fake's save-report action is gone too.
         m.Region(Region(RawCheck::kCapacity, 999, 1, RegionVerdict::kNotRestored));
       },
       kCapacity, raw::kExitNotRestored, Tone::kBad, "出错：1 MiB 的原数据未能写回", "恢复记录"},
      {"a verify that read back all it wrote",
       [](DriveMap& m) {
         m.Device(RawCheck::kVerify, 512 * kMiB, 512);
         // The headline counts these 480 MiB, not the device's 512, since only what was written
         // has been read back.
         m.Region(Region(RawCheck::kVerify, 20, 480));
       },
       kVerify, raw::kExitOk, Tone::kGood, "正品：写满的 480 MiB 全部读回无误", ""},
      {"the checks of another run on the map are not this run's",
       [](DriveMap& m) {
         Counterfeit(m, 1000, 300, RegionVerdict::kPastEnd);
         m.Device(RawCheck::kReadScan, 1000 * kMiB, 512);
         // The mask holds kReadScan alone, so the counterfeit result still on the map must not
         // show.
         m.Region(Region(RawCheck::kReadScan, 0, 1000));
       },
       kReadScan, raw::kExitOk, Tone::kGood, "全部 1000 MiB 都读得出", "虚标"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, so that no row sees regions or verdicts left by the one before.
    DriveMap map;
    c.run(map);
    const Answer a = AnswerOf(map, c.checks, c.status);
    EXPECT_EQ(a.tone, c.tone);
    EXPECT_EQ(a.headline, c.headline);
    // An empty string is found in any text, so the "no advice" rows need an exact comparison.
    if (c.inAdvice.empty())
      EXPECT_EQ(a.advice, "");
    else
      EXPECT_NE(a.advice.find(c.inAdvice), std::string::npos) << a.advice;
    EXPECT_EQ(a.action, c.action);
  }
}

TEST(AnswerOfARun, NoRawCheckRanNoBand) {
  DriveMap map;
  // Leaves a device on the map, so it is the empty mask and not an empty map that yields no band.
  map.Device(RawCheck::kScan, 64 * kMiB, 512);
  EXPECT_EQ(AnswerOf(map, 0, raw::kExitOk).tone, Answer::Tone::kNone);
  EXPECT_EQ(AnswerOf(map, 0, raw::kExitOk).headline, "");
}

}  // namespace
}  // namespace korvane::map
