// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history/history_words.h"

#include <cmath>
#include <cstdio>

#include "engine/drive/device_identity.h"
#include "engine/map/drive_map.h"

namespace korvane::history {

namespace {

std::string Mbps(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB/s", v);
  return text;
}

std::string Percent(double before, double now) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", std::fabs(now - before) / before * 100.0);
  return text;
}

}  // namespace

std::string FaultText(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "";
    case Fault::kLocked:
      return "历史数据库被另一个程序占用";
    case Fault::kReadOnly:
      return "历史数据库不可写入";
    case Fault::kFull:
      return "历史数据库所在的磁盘已满";
    case Fault::kCorrupt:
      return "历史数据库已损坏，且无法移到一旁";
    case Fault::kNewerSchema:
      return "历史数据库由更新版本的 Korvane 写入，未作改动";
    case Fault::kOnTestedDrive:
      return "历史数据库不能放在被测的 U 盘上";
    case Fault::kCannotOpen:
      return "历史数据库无法打开";
    case Fault::kFailed:
      return "历史数据库出错";
  }
  return "";
}

std::string OutcomeLine(const Outcome& outcome) {
  if (!outcome.ok()) {
    std::string line = "历史记录未能保存：" + FaultText(outcome.fault);
    if (!outcome.detail.empty()) line += "（" + outcome.detail + "）";
    return line;
  }
  if (!outcome.movedAside.empty())
    return "历史数据库已损坏，已移到 " + outcome.movedAside + "，并重新开始记录";
  return "";
}

std::string VerdictText(const std::string& code) {
  if (code == kVerdictOk) return "正常";
  if (code == kVerdictBadBlocks) return "有坏块";
  if (code == kVerdictCounterfeit) return "扩容盘（实际容量不足）";
  if (code == kVerdictNotRestored) return "有数据未能写回";
  if (code == kVerdictStopped) return "已停止";
  if (code == kVerdictCannotRun) return "未能运行";
  if (code == kVerdictSlow) return "速度慢";
  if (code == kVerdictMeasured) return "已测速";
  return code;
}

std::string ChangesText(const Changes& c) {
  std::vector<std::string> parts;
  if (c.writeBefore > 0 && c.writeNow > 0)
    parts.push_back(std::string(c.writeNow < c.writeBefore ? "写入速度下降 " : "写入速度上升 ") +
                    Percent(c.writeBefore, c.writeNow) + "（" + Mbps(c.writeBefore) + " → " +
                    Mbps(c.writeNow) + "）");
  if (c.readBefore > 0 && c.readNow > 0)
    parts.push_back(std::string(c.readNow < c.readBefore ? "读取速度下降 " : "读取速度上升 ") +
                    Percent(c.readBefore, c.readNow) + "（" + Mbps(c.readBefore) + " → " +
                    Mbps(c.readNow) + "）");
  if (c.newBadMiB > 0) parts.push_back("新增坏块 " + std::to_string(c.newBadMiB) + " MiB");
  if (c.claimedBefore + c.claimedNow > 0)
    parts.push_back("标称容量由 " + SizeText(c.claimedBefore) + " 变为 " + SizeText(c.claimedNow));
  if (c.realBefore + c.realNow > 0)
    parts.push_back("实际容量由 " + SizeText(c.realBefore) + " 变为 " + SizeText(c.realNow));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "，") + p;
  return text;
}

std::string PassportLine(const Passport& p) {
  if (p.runs == 0) return "从未测试过";
  std::string line = "已测试 " + std::to_string(p.runs) + " 次，上次 " + LocalTimeText(p.lastRun) +
                     "（" + VerdictText(p.lastVerdict) + "）";
  if (p.runs > 1 || p.changes.any()) {
    const std::string changes = ChangesText(p.changes);
    line += changes.empty() ? "；与前一次相比无明显变化" : "；与前一次相比：" + changes;
  }
  return line;
}

std::string SerialWarning(const std::vector<uint64_t>& otherSizes) {
  if (otherSizes.empty()) return "";
  std::string sizes;
  for (uint64_t s : otherSizes) sizes += (sizes.empty() ? "" : "、") + SizeText(s);
  return "警告：这个序列号也出现在标称 " + sizes + " 的 U 盘上";
}

const std::vector<const char*>& CsvRunHeader() {
  static const std::vector<const char*> kHeader = {"time_utc",
                                                   "serial",
                                                   "vid_pid",
                                                   "vendor",
                                                   "model",
                                                   "claimed_bytes",
                                                   "real_bytes",
                                                   "file_system",
                                                   "port",
                                                   "check",
                                                   "verdict",
                                                   "verdict_words",
                                                   "write_mbps",
                                                   "read_mbps",
                                                   "sustained_write_mbps",
                                                   "sustained_read_mbps",
                                                   "bad_mib"};
  return kHeader;
}

const std::vector<const char*>& CsvStickHeader() {
  static const std::vector<const char*> kHeader = {"serial", "vid_pid",       "vendor",
                                                   "model",  "claimed_bytes", "real_bytes",
                                                   "runs",   "last_run_utc",  "last_verdict"};
  return kHeader;
}

const std::vector<const char*>& StickColumns() {
  static const std::vector<const char*> kColumns = {"序列号",   "VID:PID",  "型号",     "标称容量",
                                                    "实际容量", "测试次数", "上次测试", "上次结果"};
  return kColumns;
}

const std::vector<const char*>& RunColumns() {
  static const std::vector<const char*> kColumns = {"时间",     "检测",     "结果",     "写入",
                                                    "读取",     "持续写入", "持续读取", "坏块",
                                                    "标称容量", "实际容量", "文件系统", "接口"};
  return kColumns;
}

const char* const kHistoryUsage =
    "用法：korvane-raw history [--csv] [序列号|路径]\n"
    "  不带参数：列出测试过的每个 U 盘（一行一个）\n"
    "  序列号或路径：列出这个 U 盘的每次测试，以及与上次相比的变化\n"
    "  --csv：以 CSV 格式输出\n";

const char* const kNoHistory = "还没有任何历史记录";

std::string NoSuchStick(const std::string& what) {
  return "历史记录中没有 " + what + " 这个 U 盘";
}

}  // namespace korvane::history
