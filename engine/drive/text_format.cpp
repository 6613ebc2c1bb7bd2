// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/text_format.h"

#include <charconv>

namespace korvane {

std::string FixedText(double value, int decimals) {
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace korvane
