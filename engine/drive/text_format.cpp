// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/text_format.h"

#include <charconv>

namespace korvane {

// Builds display text: numbered places in a pattern are filled in one left-to-right pass, and
// numbers are written in fixed notation without the locale.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string FixedText(double value, int decimals) {
  // The largest double has 309 digits before the point, so about 89 decimals still fit; beyond
  // that to_chars reports an error.
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace korvane
