// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history/history_words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/checks/check_list.h"
#include "engine/drive/device_identity.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/map/drive_map.h"
#include "engine/raw/raw_words.h"

namespace korvane::history {

using i18n::Tr;
using i18n::TrN;
using i18n::TrNoop;

namespace {

// Puts the history's faults, outcomes, verdict codes, checks and changes into sentences of the
// chosen language, and supplies the column names for its tables. The Chinese literals are lookup
// keys for Tr and TrN, so changing one detaches it from its translations. Values enter through
// FillIn, which lets a translation move them about. PassportLine is the widest path: it draws on
// VerdictText, CheckText and ChangesText, and the last of these uses the two small number helpers.
// Codes that are not recognised are passed through unchanged rather than dropped.
std::string Mbps(double v) {
  return SpeedText(v * kBytesPerMiB);
}

// The size of the change relative to the earlier value, without its sign: 20 to 15 gives 5 / 20 *
// 100, so "25%". The caller's sentence says whether it rose or fell. `before` must not be zero;
// ChangesText tests for that first.
std::string Percent(double before, double now) {
  return FixedText(std::fabs(now - before) / before * 100.0, 0) + "%";
}

}  // namespace

std::string FaultText(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "";
    case Fault::kLocked:
      return Tr("history", "历史数据库被另一个程序占用");
    case Fault::kReadOnly:
      return Tr("history", "历史数据库不可写入");
    case Fault::kFull:
      return Tr("history", "历史数据库所在的磁盘已满");
    case Fault::kCorrupt:
      return Tr("history", "历史数据库已损坏，且无法移到一旁");
    case Fault::kNewerSchema:
      return Tr("history", "历史数据库由更新版本的 Korvane 写入，未作改动");
    case Fault::kOnTestedDrive:
      return Tr("history", "历史数据库不能放在被测的 U 盘上");
    case Fault::kCannotOpen:
      return Tr("history", "历史数据库无法打开");
    case Fault::kFailed:
      return Tr("history", "历史数据库出错");
  }
  // The switch has no default, so a compiler can point out an enumerator without a case. Only a
  // value outside the listed cases gets here.
  return "";
}

// A fault is reported ahead of anything else, so a moved-aside path is mentioned only when the
// outcome is ok. The detail goes in as an argument and may hold any text, percent signs included.
std::string OutcomeLine(const Outcome& outcome) {
  if (!outcome.ok()) {
    if (outcome.detail.empty())
      return FillIn(Tr("history", "历史记录未能保存：%1"), {FaultText(outcome.fault)});
    return FillIn(Tr("history", "历史记录未能保存：%1（%2）"),
                  {FaultText(outcome.fault), outcome.detail});
  }
  if (!outcome.movedAside.empty())
    return FillIn(Tr("history", "历史数据库已损坏，已移到 %1，并重新开始记录"),
                  {outcome.movedAside});
  return "";
}

std::string VerdictText(const std::string& code) {
  if (code == kVerdictOk) return Tr("history", "正常");
  if (code == kVerdictBadBlocks) return Tr("history", "有坏块");
  if (code == kVerdictCounterfeit) return Tr("history", "扩容盘（实际容量不足）");
  if (code == kVerdictNotRestored) return Tr("history", "有数据未能写回");
  if (code == kVerdictStopped) return Tr("history", "已停止");
  if (code == kVerdictCannotRun) return Tr("history", "未能运行");
  if (code == kVerdictSlow) return Tr("history", "速度慢");
  if (code == kVerdictMeasured) return Tr("history", "已测速");
  return code;
}

// The two speed tests are matched as whole codes; everything else is read as raw check words
// joined by '+'.
std::string CheckText(const std::string& code) {
  if (code == "sweep") return Tr("history", "块大小测速");
  if (code == "scenario") return Tr("history", "日常文件操作测速");
  std::vector<RawCheck> checks;
  // For "scan+capacity" (13 characters) the first pass takes 0 to 4 and the second 5 to 13; `at`
  // then becomes 14 and the loop ends. The `<=` means that an empty code, or the nothing after a
  // final '+', is still looked up as an empty word.
  for (std::size_t at = 0; at <= code.size();) {
    // find gives npos when no '+' is left; min turns that into the end of the code.
    const std::size_t plus = std::min(code.find('+', at), code.size());
    const auto check = checks::CheckOfWord(std::string_view(code).substr(at, plus - at));
    // A code of a newer Korvane's: as it is.
    if (!check) return code;
    checks.push_back(*check);
    at = plus + 1;
  }
  return ChecksNoun(checks);
}

// One clause for each thing that changed, in a fixed order, and an empty string when nothing did.
// PassportLine relies on that empty string to choose its wording.
std::string ChangesText(const Changes& c) {
  std::vector<std::string> parts;
  // Both speeds must be above zero: a missing one leaves nothing to compare, and a zero `before`
  // would be a division by zero in Percent.
  if (c.writeBefore > 0 && c.writeNow > 0)
    parts.push_back(
        FillIn(c.writeNow < c.writeBefore ? Tr("history", "写入速度下降 %1（%2 → %3）")
                                          : Tr("history", "写入速度上升 %1（%2 → %3）"),
               {Percent(c.writeBefore, c.writeNow), Mbps(c.writeBefore), Mbps(c.writeNow)}));
  if (c.readBefore > 0 && c.readNow > 0)
    parts.push_back(
        FillIn(c.readNow < c.readBefore ? Tr("history", "读取速度下降 %1（%2 → %3）")
                                        : Tr("history", "读取速度上升 %1（%2 → %3）"),
               {Percent(c.readBefore, c.readNow), Mbps(c.readBefore), Mbps(c.readNow)}));
  if (c.newBadMiB > 0)
    parts.push_back(FillIn(Tr("history", "新增坏块 %1 MiB"), {std::to_string(c.newBadMiB)}));
  // The sum asks whether either size is set. Equal non-zero sizes would still be printed as a
  // change, so whoever fills Changes must leave both at zero when the capacity stayed the same.
  // The real capacity below follows the same rule.
  if (c.claimedBefore + c.claimedNow > 0)
    parts.push_back(FillIn(Tr("history", "标称容量由 %1 变为 %2"),
                           {SizeText(c.claimedBefore), SizeText(c.claimedNow)}));
  if (c.realBefore + c.realNow > 0)
    parts.push_back(FillIn(Tr("history", "实际容量由 %1 变为 %2"),
                           {SizeText(c.realBefore), SizeText(c.realNow)}));
  std::string text;
  // Joined pairwise through a translatable pattern, since the separator differs between languages:
  // a and b become "a，b", which then takes c. The text so far is an argument, so its own "25%" is
  // not read as a placeholder.
  for (const std::string& p : parts)
    text = text.empty() ? p : FillIn(Tr("history", "%1，%2"), {text, p});
  return text;
}

std::string PassportLine(const Passport& p) {
  if (p.runs == 0) return Tr("history", "从未测试过");
  std::string line =
      FillIn(TrN("history", "已测试 %1 次，上次 %2（%3）", nullptr, p.runs),
             {std::to_string(p.runs), LocalTimeText(p.lastRun), VerdictText(p.lastVerdict)});
  const std::string changes = ChangesText(p.changes);
  // With a compared check, the line says something even when nothing changed. Without one, it is
  // extended only if there are changes to tell.
  if (!p.comparedCheck.empty()) {
    const std::string check = CheckText(p.comparedCheck);
    line += changes.empty() ? FillIn(Tr("history", "；与上一次%1相比无明显变化"), {check})
                            : FillIn(Tr("history", "；与上一次%1相比：%2"), {check, changes});
  } else if (!changes.empty()) {
    // No earlier run of this check: only the stick itself can have changed (its size).
    line += FillIn(Tr("history", "；与前一次相比：%1"), {changes});
  }
  return line;
}

std::string SerialWarning(const std::vector<uint64_t>& otherSizes) {
  if (otherSizes.empty()) return "";
  std::string sizes;
  // Grows the list as ChangesText does, with the enumeration mark as its own translatable pattern.
  for (uint64_t s : otherSizes)
    sizes = sizes.empty() ? SizeText(s) : FillIn(Tr("history", "%1、%2"), {sizes, SizeText(s)});
  return FillIn(Tr("history", "警告：这个序列号也出现在标称 %1 的 U 盘上"), {sizes});
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The names do not go through Tr: a script reading the CSV finds the same header in every
// language. Their order is the column order, which the rows have to match.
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

namespace {

// Looks the names up at each call instead of keeping them in a static, so the result follows the
// language in force at that moment.
std::vector<const char*> Translated(std::initializer_list<const char*> sources) {
  std::vector<const char*> names;
  for (const char* s : sources) names.push_back(Tr("history", s));
  return names;
}

}  // namespace

// "VID:PID" goes without TrNoop, so lupdate does not collect it; with no catalog entry, Tr hands
// it back as it is.
std::vector<const char*> StickColumns() {
  return Translated({TrNoop("history", "序列号"), "VID:PID", TrNoop("history", "型号"),
                     TrNoop("history", "标称容量"), TrNoop("history", "实际容量"),
                     TrNoop("history", "测试次数"), TrNoop("history", "上次测试"),
                     TrNoop("history", "上次结果")});
}

std::vector<const char*> RunColumns() {
  return Translated(
      {TrNoop("history", "时间"), TrNoop("history", "检测"), TrNoop("history", "结果"),
       TrNoop("history", "写入"), TrNoop("history", "读取"), TrNoop("history", "持续写入"),
       TrNoop("history", "持续读取"), TrNoop("history", "坏块"), TrNoop("history", "标称容量"),
       TrNoop("history", "实际容量"), TrNoop("history", "文件系统"), TrNoop("history", "接口")});
}

// The whole text is a single key: an edit to any one line makes the lookup miss, and the Chinese
// text is shown in every language until the catalogs follow.
const char* HistoryUsage() {
  return Tr("history",
            "用法：korvane-raw history [--csv] [序列号|路径]\n"
            "  不带参数：列出测试过的每个 U 盘（一行一个）\n"
            "  序列号或路径：列出这个 U 盘的每次测试，以及与上次相比的变化\n"
            "  --csv：以 CSV 格式输出\n");
}

const char* NoHistoryLine() {
  return Tr("history", "还没有任何历史记录");
}

// `what` is inserted as typed; a "%1" inside it is not expanded.
std::string NoSuchStick(const std::string& what) {
  return FillIn(Tr("history", "历史记录中没有 %1 这个 U 盘"), {what});
}

}  // namespace korvane::history
