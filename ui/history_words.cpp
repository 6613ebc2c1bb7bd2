// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history_words.h"

#include "engine/history/history_words.h"

namespace korvane::ui::history_words {

// Joins the sentence from pieces, with the same name fallback for sticks that report neither
// vendor nor model: VID:PID first, then general words.
std::string DeleteQuestion(const history::StickRow& stick) {
  std::string name = stick.vendor.empty() ? stick.model : stick.vendor + " " + stick.model;
  if (name.empty() || name == " ") name = stick.vidPid.empty() ? "这个 U 盘" : stick.vidPid;
  // The brackets belong to this piece, so a stick without a serial leaves no empty pair behind.
  const std::string serial = stick.serial.empty() ? "" : "（序列号 " + stick.serial + "）";
  return "删除 " + name + serial + " 的 " + std::to_string(stick.runs) +
         " 次测试记录？此操作不能撤销。";
}

std::string Exported(std::size_t runs, const std::string& path) {
  return "已导出 " + std::to_string(runs) + " 次测试到 " + path;
}

std::string NotExported(const std::string& path, const std::string& why) {
  return "未能导出到 " + path + "（" + why + "）";
}

// The second half appears only when the filter hides something: Shown(12, 12) ends after the
// total.
std::string Shown(int all, int shown) {
  return "共 " + std::to_string(all) + " 个 U 盘" +
         (shown == all ? "" : "，显示 " + std::to_string(shown) + " 个");
}

// Gives two lines, plus a third when something changed; a stick with no runs gets the PassportLine
// text instead.
std::string PassportShort(const history::Passport& p) {
  if (p.runs == 0) return history::PassportLine(p);
  std::string text =
      "已测试 " + std::to_string(p.runs) + " 次\n上次 " + history::LocalTimeText(p.lastRun);
  const history::Changes& c = p.changes;
  // The change that matters most first: sizes and bad blocks before speed.
  std::string change;
  // Either size above 0 marks a change, and the first match wins. The speed cases tell only the
  // direction, not the amount.
  if (c.claimedNow + c.claimedBefore > 0)
    change = "标称容量变了";
  else if (c.realNow + c.realBefore > 0)
    change = "实际容量变了";
  else if (c.newBadMiB > 0)
    change = "新增坏块 " + std::to_string(c.newBadMiB) + " MiB";
  else if (c.writeNow > 0)
    change = c.writeNow < c.writeBefore ? "写入变慢" : "写入变快";
  else if (c.readNow > 0)
    change = c.readNow < c.readBefore ? "读取变慢" : "读取变快";
  if (!change.empty()) text += "\n" + change;
  return text;
}

std::string PassportFull(const history::Passport& p) {
  std::string text = history::PassportLine(p);
  // An empty warning adds nothing, so the text stays as PassportLine gave it.
  if (const std::string warning = history::SerialWarning(p.otherSizes); !warning.empty())
    text += "\n" + warning;
  return text;
}

}  // namespace korvane::ui::history_words
