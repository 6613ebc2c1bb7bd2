// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scan/scan_words.h"

#include <cstring>
#include <vector>

#include "engine/raw/repair.h"
#include "engine/scan/scan_report.h"

namespace korvane {

std::string ScanName() {
  return "坏块检测";
}

std::string ProgressText(uint64_t step) {
  return "测试u盘的" + std::to_string(step + 1) + "M";
}

std::string BadBlockLine() {
  return "bad block ";
}

std::string ReadsBackDifferentWords() {
  return "写回后读出的数据与原数据不同";
}

std::string NotRestoredLine(uint64_t step, const std::string& device, uint64_t offset,
                            const std::string& reason, const std::string& rescue, int rescueError) {
  const std::string where = "第" + std::to_string(step + 1) + "M（" + device + " 偏移 " +
                            std::to_string(offset) + " 字节）";
  if (rescueError == 0) return where + "的原数据无法写回（" + reason + "），已保存到 " + rescue;
  return where + "的原数据无法写回（" + reason + "），也未能保存到 " + rescue + "（" +
         std::strerror(rescueError) + "）";
}

std::vector<std::string> ScanClosingLines(const ScanReport& report) {
  std::vector<std::string> lines;
  const std::string tested = std::to_string(report.testedSteps);
  const std::string good = std::to_string(report.goodSteps);
  switch (report.end) {
    case ScanReport::End::kCompleted:
      lines.push_back("完好的磁盘容量" + good + "M");
      break;
    case ScanReport::End::kStopped:
      lines.push_back("检测已中止：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kHalted:
      lines.push_back("检测未完成：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kNotStarted:
      break;  // the reason is the last line already; a "0M" would read as a dead drive
  }
  if (!report.pendingRecord.empty())
    lines.push_back("检测中断：未能写回的原数据保存在恢复记录 " + report.pendingRecord +
                    " 中，磁盘恢复正常后请运行 " + kRepairCommand + " 写回");
  return lines;
}

}  // namespace korvane
