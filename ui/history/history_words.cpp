// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/history_words.h"

#include <cmath>

#include "engine/drive/text_format.h"
#include "engine/history/history_words.h"
#include "engine/i18n/tr.h"
#include "ui/ui_words.h"

namespace korvane::ui::history_words {

using words::Tr;
using words::TrN;

// The fixed sentences are functions rather than constants, so Tr runs at every call and the text
// follows what the lookup returns at that moment. Sentences with values pass through FillIn, whose
// list is in the order of %1, %2, %3.
std::string RowName() {
  return Tr("ui", "历史：");
}
std::string Button() {
  return Tr("ui", "历史");
}
std::string WindowTitle() {
  return Tr("ui", "Korvane 历史");
}
std::string Filter() {
  return Tr("ui", "筛选：");
}
std::string FilterHint() {
  return Tr("ui", "序列号、型号、VID:PID…");
}
std::string Sticks() {
  return Tr("ui", "测试过的 U 盘");
}
std::string Runs() {
  return Tr("ui", "这个 U 盘的每次测试");
}
std::string Chart() {
  return Tr("ui", "速度随时间的变化");
}
std::string ChartWrite() {
  return Tr("ui", "写入");
}
std::string ChartRead() {
  return Tr("ui", "读取");
}
std::string ChartEmpty() {
  return Tr("ui", "没有测得的速度");
}
std::string Export() {
  return Tr("ui", "导出 CSV…");
}
std::string Delete() {
  return Tr("ui", "删除此 U 盘的历史…");
}
std::string Close() {
  return Tr("ui", "关闭");
}
std::string ExportTitle() {
  return Tr("ui", "导出历史");
}
std::string CsvFilter() {
  return Tr("ui", "CSV 文件 (*.csv)");
}
std::string NoSticks() {
  return Tr("ui", "还没有任何历史记录");
}
std::string MovedAsideShort() {
  return Tr("ui", "历史数据库已损坏，已移到一旁并重新开始");
}
std::string SerialWarningShort() {
  return Tr("ui", "警告：序列号重复");
}

// Builds the name first, then picks one of two whole sentences, so a translation never has to join
// fragments around a missing serial.
std::string DeleteQuestion(const history::StickRow& stick) {
  std::string name = stick.vendor.empty() ? stick.model : stick.vendor + " " + stick.model;
  // An empty vendor leaves the model alone, so the name is empty when both are; a model of one
  // space counts as empty too. The fallback is the VID:PID, then general words.
  if (name.empty() || name == " ")
    name = stick.vidPid.empty() ? Tr("ui", "这个 U 盘") : stick.vidPid;
  const std::string runs = std::to_string(stick.runs);
  // Without a serial the run count is %2; in the sentence below it is %3, because the serial takes
  // %2. The list must move with the placeholders.
  if (stick.serial.empty())
    return FillIn(TrN("ui", "删除 %1 的 %2 次测试记录？此操作不能撤销。", nullptr, stick.runs),
                  {name, runs});
  return FillIn(
      TrN("ui", "删除 %1（序列号 %2）的 %3 次测试记录？此操作不能撤销。", nullptr, stick.runs),
      {name, stick.serial, runs});
}

std::string Exported(std::size_t runs, const std::string& path) {
  return FillIn(TrN("ui", "已导出 %1 次测试到 %2", nullptr, static_cast<int64_t>(runs)),
                {std::to_string(runs), path});
}

std::string NotExported(const std::string& path, const std::string& why) {
  return FillIn(Tr("ui", "未能导出到 %1（%2）"), {path, why});
}

// The count given to TrN is `all` in both sentences, not `shown`. Shown(10000, 12) names both
// numbers, Shown(12, 12) only the total.
std::string Shown(int all, int shown) {
  if (shown == all) return FillIn(TrN("ui", "共 %1 个 U 盘", nullptr, all), {std::to_string(all)});
  return FillIn(TrN("ui", "共 %1 个 U 盘，显示 %2 个", nullptr, all),
                {std::to_string(all), std::to_string(shown)});
}

namespace {

// "37%", as the passport's full line gives it.
std::string ChangePercent(double before, double now) {
  // The sign is dropped, since the caller's sentence already says slower or faster: 20.0 before
  // and 12.6 now gives "37%". `before` is the divisor, so it must not be zero.
  return FixedText(std::fabs(now - before) / before * 100.0, 0) + "%";
}

}  // namespace

std::string PassportShort(const history::Passport& p) {
  if (p.runs == 0) return history::PassportLine(p);
  // This text already holds a line break, so it fills two of the row's three lines and leaves room
  // for a single change.
  std::string text = FillIn(TrN("ui", "已测试 %1 次\n上次 %2", nullptr, p.runs),
                            {std::to_string(p.runs), history::LocalTimeText(p.lastRun)});
  const history::Changes& c = p.changes;
  // The change that matters most first: sizes and bad blocks before speed.
  std::string change;
  // Adding the two sizes catches a change where one side is 0; both at 0 means nothing to report.
  // The else-if chain stops at the first match, so a new claimed size hides a slower write.
  if (c.claimedNow + c.claimedBefore > 0)
    change = Tr("ui", "标称容量变了");
  else if (c.realNow + c.realBefore > 0)
    change = Tr("ui", "实际容量变了");
  else if (c.newBadMiB > 0)
    change = FillIn(Tr("ui", "新增坏块 %1 MiB"), {std::to_string(c.newBadMiB)});
  else if (c.writeNow > 0)
    change = FillIn(c.writeNow < c.writeBefore ? Tr("ui", "写入变慢 %1") : Tr("ui", "写入变快 %1"),
                    {ChangePercent(c.writeBefore, c.writeNow)});
  else if (c.readNow > 0)
    change = FillIn(c.readNow < c.readBefore ? Tr("ui", "读取变慢 %1") : Tr("ui", "读取变快 %1"),
                    {ChangePercent(c.readBefore, c.readNow)});
  if (!change.empty()) text += "\n" + change;
  return text;
}

std::string PassportFull(const history::Passport& p) {
  std::string text = history::PassportLine(p);
  // The serial warning goes on its own line, and an empty one adds no blank line.
  if (const std::string warning = history::SerialWarning(p.otherSizes); !warning.empty())
    text += "\n" + warning;
  return text;
}

}  // namespace korvane::ui::history_words
