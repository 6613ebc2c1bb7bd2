// SPDX-License-Identifier: GPL-3.0-or-later
// File-type scenario tests: one probe with a fixed plan, judged against a speed threshold.
#pragma once

#include <string>

#include "engine/test_page_state.h"

namespace korvane {

inline constexpr char kProfileFileName[] = "Korvane.ini";
inline constexpr char kProfileSection[] = "DiskInfo";

// Runs the scenario of selection bit `bit` (0 to 3) on `page` and appends its verdict line to the
// page's result list, under the wait cursor.
void RunScenarioTest(DiskCheckState* page, int bit);

// The threshold in KB/s from the profile, or `defaultValue` when the profile, section, key or
// value is missing or empty. A value that is not a number gives 0.0.
double ReadSpeedThreshold(const std::string& fileName, const std::string& section,
                          const std::string& key, double defaultValue);

}  // namespace korvane
