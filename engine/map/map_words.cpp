// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/map_words.h"

#include <charconv>
#include <cmath>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"

namespace korvane::map {

using i18n::Tr;
using i18n::TrN;

namespace {

// Names and sentences used in more than one place (or made here), each once.
const char* BadName() {
  return Tr("map", "坏块");
}
const char* PastEndName() {
  return Tr("map", "超出真实容量");
}
const char* Named() {
  // Joins a name and what belongs to it: a fact and its value, a stretch and its class, a check
  // and its findings.
  return Tr("map", "%1：%2");
}
const char* ListComma() {
  return Tr("map", "，");
}
const char* EnumerationComma() {
  return Tr("map", "、");
}
const char* SlowestWrite() {
  // The brackets are part of the text, as DescribeCell appends it straight after the speeds.
  return Tr("map", "（最慢的一次写入 %1）");
}
const char* SummaryDrive() {
  return Tr("map", "磁盘　%1");
}
const char* SummaryCapacity() {
  return Tr("map", "容量　%1（%2 字节）");
}
const char* SummaryRealCapacity() {
  // Begins with its own semicolon because Summary appends it to the capacity line instead of
  // starting a new one.
  return Tr("map", "；真实容量只有约 %1 MiB");
}
const char* SummaryCheck() {
  return Tr("map", "%1　%2");
}
const char* SummaryMoreVerdicts() {
  // A line break and an indent, so a check's further verdicts stand under its first.
  return Tr("map", "\n　　");
}
const char* SummaryRunning() {
  // Stands in for the verdict of a check whose Device message has come but which has said nothing
  // yet.
  return Tr("map", "进行中……");
}
const char* SummarySweep(int64_t sizes) {
  // The count goes in twice: here as a number for TrN, and again as text for %7 when Summary fills
  // the sentence.
  return TrN("map", "详细文件测试　写入 %1–%2 MB/s，读取 %3–%4 MB/s（%5K–%6K 的块，共 %7 种）",
             nullptr, sizes);
}
const char* SummaryNothingYet() {
  return Tr("map", "还没有检测结果。");
}

}  // namespace

// The speeds in these labels are written out by hand. They must be changed together with kSlowMBps
// and kGoodClassFloorMBps, in each translation too, or the legend will disagree with the colours.
const char* words::ClassLabel(CellClass cls) {
  switch (cls) {
    case CellClass::kUntested:
      return Tr("map", "未测试");
    case CellClass::kUntouched:
      return Tr("map", "未触及（检测有意不写）");
    case CellClass::kGoodUntimed:
      return Tr("map", "完好（未测速）");
    case CellClass::kGood1:
      return Tr("map", "完好 3–10 MB/s");
    case CellClass::kGood2:
      return Tr("map", "完好 10–30 MB/s");
    case CellClass::kGood3:
      return Tr("map", "完好 30–100 MB/s");
    case CellClass::kGood4:
      return Tr("map", "完好 ≥ 100 MB/s");
    case CellClass::kSlow:
      return Tr("map", "慢（有写入 < 3 MB/s，或读得特别慢）");
    case CellClass::kBad:
      return BadName();
    case CellClass::kCounterfeit:
      return Tr("map", "虚标：超出真实容量");
    case CellClass::kNotRestored:
      return Tr("map", "数据未能写回");
  }
  // Reached only by a value outside the enumeration; callers still get a string they can print,
  // not null.
  return "";
}

const char* words::Write() {
  return Tr("map", "写入");
}
const char* words::Read() {
  return Tr("map", "读取");
}
const char* words::WriteSpeed() {
  // No unit here: Speed() supplies the number with its unit, unlike the sweep bar texts below,
  // which carry MB/s themselves.
  return Tr("map", "写入 %1");
}
const char* words::ReadSpeed() {
  return Tr("map", "读取 %1");
}
const char* words::NotMeasured() {
  return Tr("map", "未测速");
}

const char* words::MapPictureTitle() {
  return Tr("map", "磁盘图：%1");
}
const char* words::CurvePictureTitle() {
  return Tr("map", "写入和读取速度随位置的变化");
}
const char* words::SweepPictureTitle() {
  return Tr("map", "详细文件测试：各种块大小的写入和读取速度");
}
const char* words::SweepBarWrite() {
  // %1 is the block size and %2 a bare number already in MB/s.
  return Tr("map", "%1 写入 %2 MB/s");
}
const char* words::SweepBarRead() {
  return Tr("map", "%1 读取 %2 MB/s");
}

const char* words::ReportTitle() {
  return Tr("map", "Korvane 磁盘报告 %1");
}
const char* words::ReportHeading() {
  return Tr("map", "Korvane 磁盘报告");
}
const char* words::ReportDevice() {
  // Starts with a separator, so it is meant to follow other text on the same line.
  return Tr("map", " · 设备 %1（%2 字节）");
}
const char* words::HeadingSummary() {
  return Tr("map", "概要");
}
const char* words::HeadingDrive() {
  return Tr("map", "磁盘");
}
const char* words::HeadingMap() {
  return Tr("map", "磁盘图");
}
const char* words::MapExplained() {
  return Tr("map",
            "每格是磁盘上的一段，从左上角的开头按行排到右下角的末尾；"
            "鼠标停在格子上可看到它的位置、速度和检测结果。");
}
const char* words::HeadingCurve() {
  return Tr("map", "速度曲线");
}
const char* words::HeadingSweep() {
  return Tr("map", "详细文件测试");
}
const char* words::ColumnBlockSize() {
  return Tr("map", "块大小");
}
const char* words::ColumnWriteKs() {
  // The header promises MB/s while SweepRow holds KB/s, so figures under it have to be divided by
  // 1024 first.
  return Tr("map", "写入 MB/s");
}
const char* words::ColumnReadKs() {
  return Tr("map", "读取 MB/s");
}
const char* words::HeadingLines() {
  return Tr("map", "结果列表");
}
const char* words::LinesOmitted(int64_t lines) {
  // The number of lines is given to TrN so that a translation can have forms of its own for one
  // and for many.
  return TrN("map", "（中间省略了 %1 行）", nullptr, lines);
}
const char* words::CellTableTitle() {
  return Tr("map", "各段的位置数据");
}
const char* words::ColumnStart() {
  return Tr("map", "起点（字节）");
}
const char* words::ColumnLength() {
  return Tr("map", "长度（字节）");
}
const char* words::ColumnWriteMBps() {
  return Tr("map", "写入 MB/s");
}
const char* words::ColumnReadMBps() {
  return Tr("map", "读取 MB/s");
}
const char* words::ColumnFound() {
  return Tr("map", "结果");
}

const char* words::AnswerGenuineAll() {
  return Tr("map", "正品：全部 %1 完好");
}
const char* words::AnswerGenuineClaim() {
  // Claims less than the text above: the stated size is real, but not that every part was found
  // good.
  return Tr("map", "正品：标称的 %1 是真的");
}
const char* words::AnswerSpotChecked() {
  return Tr("map", "容量检测只做抽查；要确认每一处都完好，再运行%1");
}
const char* words::AnswerGenuineFilled() {
  return Tr("map", "正品：写满的 %1 全部读回无误");
}
const char* words::AnswerAllGood() {
  return Tr("map", "全部 %1 完好");
}
const char* words::AnswerAllReadable() {
  return Tr("map", "全部 %1 都读得出");
}
const char* words::AnswerNoFakeCheck() {
  return Tr("map", "这项检测看不出容量是否虚标；要查虚标，请运行%1");
}
const char* words::AnswerFake() {
  // %1 is the claimed size and %2 the real one; swapping them would turn the finding round.
  return Tr("map", "虚标：标称 %1，只有 %2 是真的");
}
const char* words::AnswerFakeNoSize() {
  // For a counterfeit whose real size is not known, so the advice that goes with it names no
  // partition size either.
  return Tr("map", "虚标：标称 %1，实际没有这么大");
}
const char* words::AnswerFakeAdvice() {
  return Tr("map", "把保存的报告发给卖家退款；要继续用，就重新分区，只建一个不超过 %1 的分区");
}
const char* words::AnswerFakeNoSizeAdvice() {
  return Tr("map", "保存报告发给卖家要求退款，别再用它存放文件");
}
const char* words::AnswerUnreadable() {
  // Data that cannot be read at all, as against the next text, where the place does not hold what
  // was written.
  return Tr("map", "坏块：%1 读不出");
}
const char* words::AnswerBad() {
  return Tr("map", "坏块：%1 存不住数据");
}
const char* words::AnswerBadAdvice() {
  return Tr("map",
            "那里的文件可能已损坏：把要紧的文件拷出来，别再用它存重要的东西，报告可以发给卖家");
}
const char* words::AnswerNotRestored() {
  return Tr("map", "出错：%1 的原数据未能写回");
}
const char* words::AnswerNotRestoredAdvice() {
  return Tr("map", "原数据保存在恢复记录中：先别拔下u盘，按结果列表里的命令把它写回");
}
const char* words::AnswerStopped() {
  return Tr("map", "已中止：还没有结论");
}
const char* words::AnswerStoppedAdvice() {
  return Tr("map", "要得出结论，请再运行一次检测");
}
const char* words::AnswerNotTested() {
  // Nothing could be tested, while the next text is for a check that began and did not finish; %1
  // is the reason in both.
  return Tr("map", "未能检测：%1");
}
const char* words::AnswerUnfinished() {
  return Tr("map", "检测未完成：%1");
}
const char* words::AnswerNoReason() {
  return Tr("map", "没有说明原因");
}
const char* words::AnswerFaults() {
  return Tr("map", "发现问题：%1");
}
const char* words::AnswerSlow() {
  return Tr("map", "能用，但有 %1 读得特别慢");
}
const char* words::AnswerSlowAdvice() {
  return Tr("map", "慢的地方常常是快要坏的地方：别用它长期存放重要文件");
}

const char* CheckName(RawCheck check) {
  return checks::NameOf(check);
}

const char* VerdictName(RegionVerdict verdict) {
  switch (verdict) {
    case RegionVerdict::kGood:
      return Tr("map", "完好");
    case RegionVerdict::kBad:
      return BadName();
    case RegionVerdict::kNotRestored:
      return Tr("map", "原数据未能写回");
    case RegionVerdict::kPastEnd:
      return PastEndName();
    case RegionVerdict::kAlias:
      return Tr("map", "地址回绕（写到了别处）");
    case RegionVerdict::kZeros:
      return Tr("map", "读出全是零");
    case RegionVerdict::kChanged:
      return Tr("map", "个别位变了");
    case RegionVerdict::kCorrupt:
      return Tr("map", "读出的数据错乱");
    case RegionVerdict::kUnreadable:
      return Tr("map", "读不出");
    case RegionVerdict::kUntouched:
      return Tr("map", "未触及");
    case RegionVerdict::kSlowRead:
      return Tr("map", "读得特别慢");
  }
  // DescribeCell casts bare bit numbers to RegionVerdict, so a value without a name must give an
  // empty string and not null.
  return "";
}

const char* EdgeName(EdgeKind kind) {
  // Every kind but kRealCapacity is called the end of the cache, so a new EdgeKind needs its own
  // case here.
  return kind == EdgeKind::kRealCapacity ? Tr("map", "真实容量") : Tr("map", "缓存结束");
}

// Picks the unit by the end of the stretch, so both numbers share one: GiB from 10 GiB on, whole
// MiB where both ends fall on one, otherwise MiB with decimals. Offset 12 MiB and length 1 MiB
// give "12–13 MiB".
std::string Extent(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  constexpr uint64_t kGiB = kMiB << 10;
  if (end >= 10 * kGiB)
    return FixedText(static_cast<double>(offset) / kGiB, 2) + "–" +
           FixedText(static_cast<double>(end) / kGiB, 2) + " GiB";
  if (offset % kMiB == 0 && end % kMiB == 0)
    return std::to_string(offset / kMiB) + "–" + std::to_string(end / kMiB) + " MiB";
  return FixedText(static_cast<double>(offset) / kMiB, 2) + "–" +
         FixedText(static_cast<double>(end) / kMiB, 2) + " MiB";
}

std::string Speed(double mbps) {
  // Turns MiB/s into the bytes per second that SpeedText is given.
  return SpeedText(mbps * kBytesPerMiB);
}

std::string DescribeCell(const CellView& c) {
  std::string text = FillIn(Named(), {Extent(c.offset, c.length), StyleOf(c.cls).label});
  // A speed of 0 means nothing was timed, so it is left out and not shown as zero.
  if (c.writeMBps > 0 || c.readMBps > 0) {
    text += "\n";
    if (c.writeMBps > 0) text += FillIn(words::WriteSpeed(), {Speed(c.writeMBps)});
    if (c.writeMBps > 0 && c.readMBps > 0) text += ListComma();
    if (c.readMBps > 0) text += FillIn(words::ReadSpeed(), {Speed(c.readMBps)});
    // Worth a mention only when well below the mean: with a mean of 20 MB/s a slowest write of 15
    // is shown, and one of 17 is not, the limit being 16.
    if (c.slowestWriteMBps > 0 && c.slowestWriteMBps < c.writeMBps * 0.8)
      text += FillIn(SlowestWrite(), {Speed(c.slowestWriteMBps)});
  }
  // One line for each check that found something, so that differing findings on the same stretch
  // stay apart.
  for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
    if (c.verdicts[ci] == 0) continue;
    std::string found;
    // Sixteen is the width of VerdictBits; a wider type needs a higher bound.
    for (unsigned v = 0; v < 16; ++v) {
      if (!(c.verdicts[ci] & (1u << v))) continue;
      if (!found.empty()) found += EnumerationComma();
      found += VerdictName(static_cast<RegionVerdict>(v));
    }
    text += "\n" + FillIn(Named(), {CheckName(static_cast<RawCheck>(ci)), found});
  }
  return text;
}

std::string Summary(const DriveMap& map) {
  std::string text;
  auto line = [&text](const std::string& s) {
    if (!text.empty()) text += "\n";
    text += s;
  };
  if (!map.identity().empty()) {
    std::string drive;
    const auto& facts = map.identity();
    // Both bounds are needed, since the limit is SIZE_MAX unless it was set. A fact with an empty
    // value is skipped below but still uses up one of the places.
    for (std::size_t i = 0; i < facts.size() && i < map.identityInSummary(); ++i) {
      const auto& [name, value] = facts[i];
      if (value.empty()) continue;
      if (!drive.empty()) drive += ListComma();
      drive += FillIn(Named(), {name, value});
    }
    if (!drive.empty()) line(FillIn(SummaryDrive(), {drive}));
  }
  if (map.deviceBytes() > 0) {
    std::string capacity =
        FillIn(SummaryCapacity(), {SizeText(map.deviceBytes()), std::to_string(map.deviceBytes())});
    // Whole MiB, rounded down by the integer division; 0 means that no check marked a real
    // capacity.
    if (const uint64_t real = map.RealCapacity(); real > 0)
      capacity += FillIn(SummaryRealCapacity(), {std::to_string(real / kMiB)});
    line(capacity);
  }
  // The lines follow the check list's order, not the order in which the verdicts arrived.
  for (const checks::CheckInfo& info : checks::InWordOrder()) {
    const RawCheck check = info.id;
    std::string said;
    for (const auto& [c, verdict] : map.verdicts()) {
      if (c != check) continue;
      said += said.empty() ? verdict : SummaryMoreVerdicts() + verdict;
    }
    const CheckTotals& t = map.totals(check);
    // A verdict takes precedence over "running", even when it came before the Device message.
    if (said.empty() && t.started) said = SummaryRunning();
    // A verdict that names its check already ("全盘写满校验通过：…") is not named twice.
    const std::string name = CheckName(check);
    // rfind with position 0 can match only at the start, so this asks whether the verdict begins
    // with the check's name.
    if (!said.empty()) line(said.rfind(name, 0) == 0 ? said : FillIn(SummaryCheck(), {name, said}));
  }
  if (!map.sweep().empty()) {
    double wLo = 0, wHi = 0, rLo = 0, rHi = 0;
    // The first row sets all four limits; starting from the zeros would leave both minimums at 0.
    bool first = true;
    for (const SweepRow& r : map.sweep()) {
      const double w = r.writeKBps / 1024, rd = r.readKBps / 1024;
      wLo = first ? w : std::min(wLo, w);
      wHi = first ? w : std::max(wHi, w);
      rLo = first ? rd : std::min(rLo, rd);
      rHi = first ? rd : std::max(rHi, rd);
      first = false;
    }
    // The block sizes come from the first and last rows, so the range is right only if the rows
    // were added in order of size. They are shown in whole KiB.
    line(FillIn(SummarySweep(static_cast<int64_t>(map.sweep().size())),
                {FixedText(wLo, 1), FixedText(wHi, 1), FixedText(rLo, 1), FixedText(rHi, 1),
                 std::to_string(map.sweep().front().blockBytes / 1024),
                 std::to_string(map.sweep().back().blockBytes / 1024),
                 std::to_string(map.sweep().size())}));
  }
  // The picture itself says how to fill it.
  if (text.empty() || map.empty()) line(SummaryNothingYet());
  return text;
}

}  // namespace korvane::map
