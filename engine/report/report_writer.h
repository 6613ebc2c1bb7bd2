// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw's --report: the run's report written as JSON (and HTML), with the rights of whoever
// ran the helper through sudo or pkexec, never with root's.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/map/drive_map.h"
#include "engine/raw/raw_sink.h"

namespace korvane::raw {

// Who ran us through sudo or pkexec; uid 0: nobody (root itself).
struct Caller {
  uid_t uid = 0;
  gid_t gid = 0;
};
// From SUDO_UID/SUDO_GID, or PKEXEC_UID and that user's group in `passwdPath`; a user missing
// there gets nogroup: the fewest rights, never a group they may not have.
Caller CallerOf(const std::string& passwdPath = "/etc/passwd");

// Writes each (path, bytes) as the caller, in order, and says where they went, or why they
// did not, on `out`.
void WriteReportFiles(const std::vector<std::pair<std::string, std::string>>& files, RawSink& out);

// Writes the report of `drive` to `path` (JSON, or HTML with the JSON beside it) and says where
// it went, or why it did not, on `out`.
void WriteReport(const std::string& path, const map::DriveMap& drive, const char* version,
                 RawSink& out);

}  // namespace korvane::raw
