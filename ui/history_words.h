// SPDX-License-Identifier: GPL-3.0-or-later
// Every sentence of the history's windows: the drive page's row, the history window, its
// questions and answers.
#pragma once

#include <string>

#include "engine/history/history_record.h"

namespace korvane::ui::history_words {

inline constexpr const char* kRowName = "历史：";
inline constexpr const char* kButton = "历史";
inline constexpr const char* kWindowTitle = "Korvane 历史";
inline constexpr const char* kFilter = "筛选：";
inline constexpr const char* kFilterHint = "序列号、型号、VID:PID…";
inline constexpr const char* kSticks = "测试过的 U 盘";
inline constexpr const char* kRuns = "这个 U 盘的每次测试";
inline constexpr const char* kChart = "速度随时间的变化";
inline constexpr const char* kChartWrite = "写入";
inline constexpr const char* kChartRead = "读取";
inline constexpr const char* kChartEmpty = "没有测得的速度";
inline constexpr const char* kExport = "导出 CSV…";
inline constexpr const char* kDelete = "删除此 U 盘的历史…";
inline constexpr const char* kClose = "关闭";
inline constexpr const char* kExportTitle = "导出历史";
inline constexpr const char* kCsvFilter = "CSV 文件 (*.csv)";
inline constexpr const char* kNotADisk = "—";
inline constexpr const char* kNoSticks = "还没有任何历史记录";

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
inline constexpr const char* kSerialWarningShort = "警告：序列号重复";

}  // namespace korvane::ui::history_words
