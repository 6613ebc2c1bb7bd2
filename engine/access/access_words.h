// SPDX-License-Identifier: GPL-3.0-or-later
// The words of exclusive access: what is said before a stick is unmounted for a raw check, who
// keeps it busy, and whether it came back.
#pragma once

#include <string>
#include <vector>

#include "engine/access/exclusive_access.h"

namespace korvane::access {

// Before the first unmount: the stick leaves these folders for the check and comes back.
std::string AwayForCheckLine(const std::vector<std::string>& mountPoints);
// Why the stick was not had alone; each line a sentence (a holder a line). Nothing was written.
std::vector<std::string> RefusalLines(const std::string& device, const AccessReport& report);
// The mounts back in place, and those that are not.
std::vector<std::string> GiveBackLines(const GiveBackReport& report);
// One holder, for a person: "bash（进程号 4242）的工作文件夹在 U 盘上".
std::string HolderWords(const Holder& holder);

}  // namespace korvane::access
