// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/map_words.h"

#include <charconv>
#include <cmath>

#include "engine/drive/text_format.h"

namespace korvane::map {

namespace {

// Names used in more than one sentence.
constexpr const char* kScanName = "坏块检测";
constexpr const char* kCapacityName = "黑块检测";
constexpr const char* kVerifyName = "全盘写满校验";
constexpr const char* kBadName = "坏块";
constexpr const char* kPastEndName = "超出真实容量";

// Joining words: "名称：内容", "甲，乙", "甲、乙".
constexpr const char* kNamed = "%1：%2";
constexpr const char* kListComma = "，";
constexpr const char* kEnumerationComma = "、";

constexpr const char* kSlowestWrite = "（最慢的一次写入 %1）";
constexpr const char* kSummaryDrive = "磁盘　%1";
constexpr const char* kSummaryCapacity = "容量　%1（%2 字节）";
constexpr const char* kSummaryRealCapacity = "；真实容量只有约 %1 MiB";
constexpr const char* kSummaryCheck = "%1　%2";
constexpr const char* kSummaryMoreVerdicts = "\n　　";
constexpr const char* kSummaryRunning = "进行中……";
constexpr const char* kSummarySweep =
    "详细文件测试　写入 %1–%2 MB/s，读取 %3–%4 MB/s（%5K–%6K 的块，共 %7 种）";
constexpr const char* kSummaryNothingYet = "还没有检测结果。";

// "%.*f" without the locale's decimal comma (Qt sets the user's locale for the whole process).
std::string Fixed(double value, int decimals) {
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

const char* words::ClassLabel(CellClass cls) {
  switch (cls) {
    case CellClass::kUntested:
      return "未测试";
    case CellClass::kUntouched:
      return "未触及（检测有意不写）";
    case CellClass::kGoodUntimed:
      return "完好（未测速）";
    case CellClass::kGood1:
      return "完好 3–10 MB/s";
    case CellClass::kGood2:
      return "完好 10–30 MB/s";
    case CellClass::kGood3:
      return "完好 30–100 MB/s";
    case CellClass::kGood4:
      return "完好 ≥ 100 MB/s";
    case CellClass::kSlow:
      return "慢（有写入 < 3 MB/s）";
    case CellClass::kBad:
      return kBadName;
    case CellClass::kCounterfeit:
      return "虚标：超出真实容量";
    case CellClass::kNotRestored:
      return "数据未能写回";
  }
  return "";
}

const char* words::Write() {
  return "写入";
}
const char* words::Read() {
  return "读取";
}
const char* words::WriteSpeed() {
  return "写入 %1";
}
const char* words::ReadSpeed() {
  return "读取 %1";
}
const char* words::NotMeasured() {
  return "未测速";
}

const char* words::MapPictureTitle() {
  return "磁盘图：%1";
}
const char* words::CurvePictureTitle() {
  return "写入和读取速度随位置的变化";
}
const char* words::SweepPictureTitle() {
  return "详细文件测试：各种块大小的写入和读取速度";
}
const char* words::SweepBarWrite() {
  return "%1 写入 %2k/s";
}
const char* words::SweepBarRead() {
  return "%1 读取 %2k/s";
}

const char* words::ReportTitle() {
  return "Korvane 磁盘报告 %1";
}
const char* words::ReportHeading() {
  return "Korvane 磁盘报告";
}
const char* words::ReportDevice() {
  return " · 设备 %1（%2 字节）";
}
const char* words::HeadingSummary() {
  return "概要";
}
const char* words::HeadingDrive() {
  return "磁盘";
}
const char* words::HeadingMap() {
  return "磁盘图";
}
const char* words::MapExplained() {
  return "每格是磁盘上的一段，从左上角的开头按行排到右下角的末尾；"
         "鼠标停在格子上可看到它的位置、速度和检测结果。";
}
const char* words::HeadingCurve() {
  return "速度曲线";
}
const char* words::HeadingSweep() {
  return "详细文件测试";
}
const char* words::ColumnBlockSize() {
  return "块大小";
}
const char* words::ColumnWriteKs() {
  return "写入 k/s";
}
const char* words::ColumnReadKs() {
  return "读取 k/s";
}
const char* words::HeadingLines() {
  return "结果列表";
}
const char* words::LinesOmitted() {
  return "（中间省略了 %1 行）";
}
const char* words::CellTableTitle() {
  return "各段的位置数据";
}
const char* words::ColumnStart() {
  return "起点（字节）";
}
const char* words::ColumnLength() {
  return "长度（字节）";
}
const char* words::ColumnWriteMBps() {
  return "写入 MB/s";
}
const char* words::ColumnReadMBps() {
  return "读取 MB/s";
}
const char* words::ColumnFound() {
  return "结果";
}

const char* CheckName(RawCheck check) {
  switch (check) {
    case RawCheck::kScan:
      return kScanName;
    case RawCheck::kCapacity:
      return kCapacityName;
    case RawCheck::kVerify:
      return kVerifyName;
  }
  return "";
}

const char* VerdictName(RegionVerdict verdict) {
  switch (verdict) {
    case RegionVerdict::kGood:
      return "完好";
    case RegionVerdict::kBad:
      return kBadName;
    case RegionVerdict::kNotRestored:
      return "原数据未能写回";
    case RegionVerdict::kPastEnd:
      return kPastEndName;
    case RegionVerdict::kAlias:
      return "地址回绕（写到了别处）";
    case RegionVerdict::kZeros:
      return "读出全是零";
    case RegionVerdict::kChanged:
      return "个别位变了";
    case RegionVerdict::kCorrupt:
      return "读出的数据错乱";
    case RegionVerdict::kUnreadable:
      return "读不出";
    case RegionVerdict::kUntouched:
      return "未触及";
  }
  return "";
}

const char* EdgeName(EdgeKind kind) {
  return kind == EdgeKind::kRealCapacity ? "真实容量" : "缓存结束";
}

std::string HumanSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  const bool whole = std::fabs(value - std::round(value)) < 0.05;
  return Fixed(value, whole ? 0 : 1) + " " + kUnits[unit];
}

std::string Extent(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  constexpr uint64_t kGiB = kMiB << 10;
  if (end >= 10 * kGiB)
    return Fixed(static_cast<double>(offset) / kGiB, 2) + "–" +
           Fixed(static_cast<double>(end) / kGiB, 2) + " GiB";
  if (offset % kMiB == 0 && end % kMiB == 0)
    return std::to_string(offset / kMiB) + "–" + std::to_string(end / kMiB) + " MiB";
  return Fixed(static_cast<double>(offset) / kMiB, 2) + "–" +
         Fixed(static_cast<double>(end) / kMiB, 2) + " MiB";
}

std::string Speed(double mbps) {
  return Fixed(mbps, 1) + " MB/s";
}

std::string DescribeCell(const CellView& c) {
  std::string text = FillIn(kNamed, {Extent(c.offset, c.length), StyleOf(c.cls).label});
  if (c.writeMBps > 0 || c.readMBps > 0) {
    text += "\n";
    if (c.writeMBps > 0) text += FillIn(words::WriteSpeed(), {Speed(c.writeMBps)});
    if (c.writeMBps > 0 && c.readMBps > 0) text += kListComma;
    if (c.readMBps > 0) text += FillIn(words::ReadSpeed(), {Speed(c.readMBps)});
    if (c.slowestWriteMBps > 0 && c.slowestWriteMBps < c.writeMBps * 0.8)
      text += FillIn(kSlowestWrite, {Speed(c.slowestWriteMBps)});
  }
  for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
    if (c.verdicts[ci] == 0) continue;
    std::string found;
    for (unsigned v = 0; v < 16; ++v) {
      if (!(c.verdicts[ci] & (1u << v))) continue;
      if (!found.empty()) found += kEnumerationComma;
      found += VerdictName(static_cast<RegionVerdict>(v));
    }
    text += "\n" + FillIn(kNamed, {CheckName(static_cast<RawCheck>(ci)), found});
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
    for (std::size_t i = 0; i < facts.size() && i < map.identityInSummary(); ++i) {
      const auto& [name, value] = facts[i];
      if (value.empty()) continue;
      if (!drive.empty()) drive += kListComma;
      drive += FillIn(kNamed, {name, value});
    }
    if (!drive.empty()) line(FillIn(kSummaryDrive, {drive}));
  }
  if (map.deviceBytes() > 0) {
    std::string capacity =
        FillIn(kSummaryCapacity, {HumanSize(map.deviceBytes()), std::to_string(map.deviceBytes())});
    if (const uint64_t real = map.RealCapacity(); real > 0)
      capacity += FillIn(kSummaryRealCapacity, {std::to_string(real / kMiB)});
    line(capacity);
  }
  for (RawCheck check : {RawCheck::kScan, RawCheck::kCapacity, RawCheck::kVerify}) {
    std::string said;
    for (const auto& [c, verdict] : map.verdicts()) {
      if (c != check) continue;
      said += said.empty() ? verdict : kSummaryMoreVerdicts + verdict;
    }
    const CheckTotals& t = map.totals(check);
    if (said.empty() && t.started) said = kSummaryRunning;
    if (!said.empty()) line(FillIn(kSummaryCheck, {CheckName(check), said}));
  }
  if (!map.sweep().empty()) {
    double wLo = 0, wHi = 0, rLo = 0, rHi = 0;
    bool first = true;
    for (const SweepRow& r : map.sweep()) {
      const double w = r.writeKBps / 1024, rd = r.readKBps / 1024;
      wLo = first ? w : std::min(wLo, w);
      wHi = first ? w : std::max(wHi, w);
      rLo = first ? rd : std::min(rLo, rd);
      rHi = first ? rd : std::max(rHi, rd);
      first = false;
    }
    line(FillIn(kSummarySweep, {Fixed(wLo, 1), Fixed(wHi, 1), Fixed(rLo, 1), Fixed(rHi, 1),
                                std::to_string(map.sweep().front().blockBytes / 1024),
                                std::to_string(map.sweep().back().blockBytes / 1024),
                                std::to_string(map.sweep().size())}));
  }
  // The picture itself says how to fill it.
  if (text.empty() || map.empty()) line(kSummaryNothingYet);
  return text;
}

}  // namespace korvane::map
