// SPDX-License-Identifier: GPL-3.0-or-later
// Every sentence of the history's windows: the drive page's row, the history window, its
// questions and answers, through the window's catalog (context "ui").
#pragma once

#include <string>

#include "engine/history/history_record.h"

namespace korvane::ui::history_words {

std::string RowName();  // "历史："
std::string Button();   // "历史"
std::string WindowTitle();
std::string Filter();
std::string FilterHint();
std::string Sticks();
std::string Runs();
std::string Chart();
std::string ChartWrite();
std::string ChartRead();
std::string ChartEmpty();
std::string Export();
std::string Delete();
std::string Close();
std::string ExportTitle();
std::string CsvFilter();
inline constexpr const char* kNotADisk = "—";
std::string NoSticks();

// "删除 SanDisk Cruzer Blade（序列号 4C53…）的 3 次测试记录？此操作不能撤销。"
std::string DeleteQuestion(const history::StickRow& stick);
// "已导出 120 次测试到 /home/anna/历史.csv" / "未能导出到 …（…）".
std::string Exported(std::size_t runs, const std::string& path);
std::string NotExported(const std::string& path, const std::string& why);
// "共 10000 个 U 盘，显示 12 个".
std::string Shown(int all, int shown);
// The drive page's row, short (three lines at most); the tooltip has the whole passport.
std::string PassportShort(const history::Passport& passport);
std::string PassportFull(const history::Passport& passport);
// The row's warning, short: its serial was seen on a stick of another size.
std::string SerialWarningShort();
// The row's line when the file was found damaged and moved aside (its tooltip says where).
std::string MovedAsideShort();

}  // namespace korvane::ui::history_words
