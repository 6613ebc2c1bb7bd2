// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scan/scan_words.h"

#include <cstring>
#include <vector>

#include "engine/capacity/capacity_words.h"
#include "engine/checks/check_list.h"
#include "engine/i18n/tr.h"
#include "engine/raw/repair.h"
#include "engine/scan/scan_report.h"

namespace korvane {

using i18n::Tr;

// Composes the sentences the bad-block scan shows while it runs and when it ends. Callers pass
// plain counts and byte sizes; each function picks a translated template and fills its numbered
// places, sharing no state with the others. Steps come in counted from 0 and are shown from 1, and
// byte sizes are cut to whole MiB on the way out.
std::string ScanName() {
  return checks::NameOf(RawCheck::kScan);
}

// `step` counts from 0 and one step is shown as 1M, so step 11 reads as 12M.
std::string ProgressText(uint64_t step) {
  return FillIn(Tr("scan", "测试u盘的%1M"), {std::to_string(step + 1)});
}

std::string BadBlockLine() {
  return "bad block ";
}

std::string ReadsBackDifferentWords() {
  return Tr("scan", "写回后读出的数据与原数据不同");
}

namespace {

// The shift rounds down: 8000000000 bytes gives 7629, and anything under 1048576 bytes gives 0.
std::string Mib(uint64_t bytes) {
  return std::to_string(bytes >> 20);
}

}  // namespace

std::string QuickPassProgress() {
  return Tr("scan", "坏块检测：先抽查u盘的真实容量");
}

std::string ScanOfRealCapacityLine(uint64_t realBytes, uint64_t announcedBytes) {
  return FillIn(
      Tr("scan", "坏块检测只测试黑块检测找到的实际容量：前%1M（标称%2M，其余是虚标的容量）"),
      {Mib(realBytes), Mib(announcedBytes)});
}

// The literal is split between "%" and "3"; the compiler joins the halves, so the template still
// holds %3. %1 stands in it twice, both times for the real capacity.
std::string QuickPassFoundLine(uint64_t realBytes, uint64_t announcedBytes, bool wraps) {
  return FillIn(Tr("scan",
                   "坏块检测前的抽查发现这是虚标容量的u盘：实际容量约%1M，标称%2M（%"
                   "3）；坏块检测只测试前%1M"),
                {Mib(realBytes), Mib(announcedBytes), CounterfeitHowWords(wraps)});
}

std::string NotRestoredLine(uint64_t step, const std::string& device, uint64_t offset,
                            const std::string& reason, const std::string& rescue, int rescueError) {
  // The step is shown from 1, while the offset stays an exact byte count, not rounded to MiB.
  const std::string m = std::to_string(step + 1), at = std::to_string(offset);
  // 0 means the rescue copy was saved; any other value is an errno, spelled out by strerror in the
  // second wording.
  if (rescueError == 0)
    return FillIn(Tr("scan", "第%1M（%2 偏移 %3 字节）的原数据无法写回（%4），已保存到 %5"),
                  {m, device, at, reason, rescue});
  return FillIn(Tr("scan", "第%1M（%2 偏移 %3 字节）的原数据无法写回（%4），也未能保存到 %5（%6）"),
                {m, device, at, reason, rescue, std::strerror(rescueError)});
}

std::vector<std::string> ScanClosingLines(const ScanReport& report) {
  std::vector<std::string> lines;
  const std::string tested = std::to_string(report.testedSteps);
  const std::string good = std::to_string(report.goodSteps);
  switch (report.end) {
    // A `realBytes` of 0 stands for "no smaller real capacity to report", which selects the short
    // wording.
    case ScanReport::End::kCompleted:
      // On a counterfeit the total is of the real part only, and says so.
      lines.push_back(
          report.realBytes == 0
              ? FillIn(Tr("scan", "完好的磁盘容量%1M"), {good})
              : FillIn(
                    Tr("scan", "完好的磁盘容量%1M（只测了实际容量%2M；标称%3M的其余部分是虚标的）"),
                    {good, Mib(report.realBytes), Mib(report.announcedBytes)}));
      break;
    case ScanReport::End::kStopped:
      lines.push_back(FillIn(Tr("scan", "检测已中止：已测试%1M，其中完好%2M"), {tested, good}));
      break;
    case ScanReport::End::kHalted:
      lines.push_back(FillIn(Tr("scan", "检测未完成：已测试%1M，其中完好%2M"), {tested, good}));
      break;
    case ScanReport::End::kNotStarted:
      break;  // the reason is the last line already; a "0M" would read as a dead drive
  }
  // Added whatever way the scan ended, so it can be the only line returned when the scan never
  // started.
  if (!report.pendingRecord.empty())
    lines.push_back(FillIn(Tr("scan",
                              "检测中断：未能写回的原数据保存在恢复记录 %1 中，"
                              "磁盘恢复正常后请运行 %2 写回"),
                           {report.pendingRecord, kRepairCommand}));
  return lines;
}

}  // namespace korvane
