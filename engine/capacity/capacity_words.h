// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the counterfeit-capacity check. Its verdict lines are declared in
// capacity_check.h.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

std::string CapacityName();  // "黑块检测"
std::string TooSmallLine(const std::string& device, uint64_t size);
std::string TopProgress();
std::string EdgeRoundProgress(int round);
std::string CacheFillerProgress(uint64_t bytes);
// What happens to writes past a counterfeit's real capacity (`wraps`: its addresses wrap).
std::string CounterfeitHowWords(bool wraps);
// A region whose data could not be written back: kept in the record for a repair.
std::string UnrestoredLine(const std::string& device, uint64_t offset);

}  // namespace korvane
