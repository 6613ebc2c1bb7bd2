// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/text_format.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace korvane {

// Formats numbers with std::to_chars, which ignores the locale. SizeText and SpeedFigure choose
// the unit and the decimals and leave the digits to FixedText.
std::string FixedText(double value, int decimals) {
  // The largest double has 309 digits before the point, so one decimal fits easily; a result too
  // long for the buffer gives "?".
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // 1023.96 MiB would print as "1024.0 MiB": the next unit says it.
  if (unit + 1 < std::size(kUnits) && std::round(value * 10) >= 10240) {
    value /= 1024;
    ++unit;
  }
  // Under 0.05 from a whole number the decimal is dropped: 12.04 gives "12", 12.3 stays "12.3".
  const bool whole = unit == 0 || std::fabs(value - std::round(value)) < 0.05;
  return FixedText(value, whole ? 0 : 1) + " " + kUnits[unit];
}

std::string SpeedFigure(double bytesPerSecond) {
  return FixedText(bytesPerSecond / kBytesPerMiB, 1);
}

std::string SpeedText(double bytesPerSecond) {
  return SpeedFigure(bytesPerSecond) + " MiB/s";
}

}  // namespace korvane
