// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/picture_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace korvane::map {

// Works out sizes and tick positions from plain numbers, with no state kept between calls. FitGrid
// first settles how many cells can be shown, then searches by halves for the largest side that
// holds them: 10 cells in 100 × 50 pixels get side 20, so 5 columns and 2 rows. The axis functions
// take their step from NiceCeil, and PositionTicks does so in binary units so that PositionLabel
// can print its ticks as round numbers.
Grid FitGrid(std::size_t want, int width, int height, int minSide, std::size_t most) {
  Grid g;
  if (want == 0 || width <= 0 || height <= 0) return g;
  minSide = std::max(1, minSide);
  const auto fit = [&](int side) {
    return static_cast<std::size_t>(width / side) * static_cast<std::size_t>(height / side);
  };
  std::size_t n = std::min({want, most, fit(std::min({minSide, width, height}))});
  n = std::max<std::size_t>(n, 1);
  // The largest side at which n cells still fit.
  int lo = 1, hi = std::min(width, height);
  while (lo < hi) {
    // Rounded up so that lo = mid moves on when hi is lo + 1; side 1 fits n cells from the start.
    const int mid = (lo + hi + 1) / 2;
    if (fit(mid) >= n)
      lo = mid;
    else
      hi = mid - 1;
  }
  g.cells = n;
  g.side = lo;
  g.cols = std::max(1, std::min(width / lo, static_cast<int>(n)));
  g.rows = static_cast<int>((n + g.cols - 1) / g.cols);
  return g;
}

double NiceCeil(double value) {
  if (!(value > 0) || !std::isfinite(value)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  // The tolerance keeps a value such as 20 from being pushed to 50 by a rounding error.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= value * (1 - 1e-12)) return m * power;
  return 10 * power;
}

std::vector<double> AxisTicks(double top, int count) {
  std::vector<double> ticks;
  if (!(top > 0) || count < 1) return {0};
  const double step = NiceCeil(top / count);
  for (double t = 0; t <= top * (1 + 1e-9); t += step) ticks.push_back(t);
  return ticks;
}

std::vector<uint64_t> PositionTicks(uint64_t bytes, int count) {
  std::vector<uint64_t> ticks{0};
  if (bytes == 0 || count < 1) return ticks;
  uint64_t unit = 1;
  while (unit < (1ull << 50) && bytes / (unit << 10) >= 2) unit <<= 10;
  // 64 GiB with a count of 6 asks for 10.7 GiB a step, which becomes 20: ticks at 0, 20, 40 and 60
  // GiB.
  const double step = NiceCeil(static_cast<double>(bytes) / static_cast<double>(unit) / count);
  const auto stepBytes = static_cast<uint64_t>(std::max(1.0, std::round(step * unit)));
  for (uint64_t t = stepBytes; t <= bytes; t += stepBytes) ticks.push_back(t);
  return ticks;
}

std::string PositionLabel(uint64_t bytes) {
  static const char* const kUnits[] = {"", "K", "M", "G", "T", "P"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // Without the locale's decimal comma.
  char buf[400];
  const bool whole = std::fabs(value - std::round(value)) < 0.05 || value >= 100;
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, whole ? 0 : 1);
  return (ec == std::errc() ? std::string(buf, end) : std::string("?")) + kUnits[unit];
}

}  // namespace korvane::map
