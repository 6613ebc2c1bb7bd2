// SPDX-License-Identifier: GPL-3.0-or-later
// The decimal number of a speed threshold's text.
#pragma once

#include <string_view>

namespace korvane {

// Reads the number at the start of `text` as the classic locale writes one, and nothing else:
// leading white space, an optional sign, digits with an optional '.', an optional exponent
// ('e' or 'E', an optional sign, digits). The first character that cannot continue the number
// ends it. Hexadecimal, inf, nan and a decimal comma are not numbers. No number gives 0.0.
// A value beyond the range of double gives the largest finite double of its sign, one too small
// for it gives zero: the result is always finite.
double ParseSpeedNumber(std::string_view text);

}  // namespace korvane
