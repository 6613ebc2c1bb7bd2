// SPDX-License-Identifier: GPL-3.0-or-later
// What every Korvane program prints under its name and version for --version, as GNU programs do.
#pragma once

namespace korvane {

inline constexpr const char* kLicenceNotice =
    "Copyright (C) 2025-2026 The Korvane developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace korvane
