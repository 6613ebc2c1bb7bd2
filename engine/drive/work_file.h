// SPDX-License-Identifier: GPL-3.0-or-later
// The work file: one hidden 32 MiB file in the root of the test drive on which every file-level
// measurement runs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/window_ops.h"

namespace korvane {

inline constexpr char kWorkFileName[] = ".~DiverTestTemp$$$";
inline constexpr uint32_t kWorkFileSize = 0x2000000;  // 32 MiB

// Drive root of the test drive (GetTestDrivePath) followed by the work file's name.
std::string GetWorkFilePath();
// The same rule for any path of a file on the test drive (a module path, say).
std::string GetWorkFilePath(const std::string& modulePath);

// Creates or reuses the work file and writes its 32 MiB in one unbuffered write. On failure shows
// "Init The File Failure..." over `owner` and ends the process with status 1.
void CreateWorkFile(MessageOwner* owner);
// The same for the work file at `path` (a drive of the station's), saying false on failure.
bool WriteWorkFile(const std::string& path);

}  // namespace korvane
