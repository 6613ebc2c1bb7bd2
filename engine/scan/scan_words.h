// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the bad-block scan. Its closing lines are declared in scan_report.h.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

std::string ScanName();                   // "坏块检测"
std::string ProgressText(uint64_t step);  // "测试u盘的12M"
std::string BadBlockLine();               // a step whose transfer failed
std::string ReadsBackDifferentWords();    // why a write back did not take
// The progress while the capacity check's quick pass looks before the scan.
std::string QuickPassProgress();
// The scan covers only the real capacity the capacity check of the same run found.
std::string ScanOfRealCapacityLine(uint64_t realBytes, uint64_t announcedBytes);
// The quick pass found a counterfeit (`wraps`: its addresses wrap; else writes past the real
// capacity are lost): the scan covers only the real part, and says why.
std::string QuickPassFoundLine(uint64_t realBytes, uint64_t announcedBytes, bool wraps);
// A step whose data could not be written back, kept in `rescue` (or not: `rescueError`).
std::string NotRestoredLine(uint64_t step, const std::string& device, uint64_t offset,
                            const std::string& reason, const std::string& rescue, int rescueError);

}  // namespace korvane
