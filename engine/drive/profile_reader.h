// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files read the way the program always has.
#pragma once

#include <cstddef>
#include <string>

namespace korvane {

// Profile reader with the platform's semantics: section and key match case-insensitively,
// blanks and one pair of surrounding quotes are trimmed from the value, ';' starts a comment
// line, first matching section and key win, the value is cut to capacity - 1 characters.
// A bare file name is looked up in the configuration directory; a missing file, section or key
// gives `defaultValue`.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& fileName);

// Where bare profile names are looked up (/etc unless built or told otherwise).
std::string ConfigDirectory();

}  // namespace korvane
