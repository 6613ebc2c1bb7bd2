// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as text for people and files alike, the same whatever the process's locale.
#pragma once

#include <string>

namespace korvane {

// `value` with `decimals` places and a '.' whatever the process's locale (the window runs in the
// desktop's, where printf would write "1,5"). "?" where it cannot be written.
std::string FixedText(double value, int decimals);

}  // namespace korvane
