// SPDX-License-Identifier: GPL-3.0-or-later
// Every sentence the history shows: why it could not be kept, a stick's passport, the command
// line's tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/history/history_record.h"
#include "engine/history/history_store.h"

namespace korvane::history {

// Why, in a few words: "数据库被另一个程序占用".
std::string FaultText(Fault fault);
// The line for the result list: empty when the run was kept as usual; "历史记录未能保存：…"
// when it was not; where a damaged file was moved aside, where it went.
std::string OutcomeLine(const Outcome& outcome);

// A verdict code in words: "ok" → "正常".
std::string VerdictText(const std::string& code);

// A run's check by its name: "scan+capacity" → "坏块检测和黑块检测", "sweep" → "块大小测速".
std::string CheckText(const std::string& code);

// The drive page's "历史" row: "已测试 3 次，上次 2026-12-16 22:21（正常）" or "从未测试过",
// then what changed since the last run of the same check, one short clause each.
std::string PassportLine(const Passport& passport);
std::string ChangesText(const Changes& changes);
// "警告：这个序列号也出现在标称 64.0 GB 的 U 盘上"; empty when there is nothing to warn of.
std::string SerialWarning(const std::vector<uint64_t>& otherSizes);

// Column names of the CSV files and the command line's tables.
const std::vector<const char*>& CsvRunHeader();
const std::vector<const char*>& CsvStickHeader();
std::vector<const char*> StickColumns();  // the window's and the terminal's sticks table
std::vector<const char*> RunColumns();

// The command line's own sentences.
const char* HistoryUsage();
const char* NoHistoryLine();
std::string NoSuchStick(const std::string& what);

}  // namespace korvane::history
