// SPDX-License-Identifier: GPL-3.0-or-later
// Layout arithmetic the window's painter and the report's SVG share, so both pictures of a drive
// cut it the same way: the map's grid, and axes with round numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::map {

// The map's stretches laid out as square cells, row by row.
struct Grid {
  std::size_t cells = 0;  // stretches shown
  int cols = 0, rows = 0;
  int side = 0;  // pixels per cell, gap included
};
// The largest square cells that lay out `want` stretches in `width` × `height` pixels; where
// cells of `minSide` would not fit them all, fewer (larger) stretches. Never more than `most`.
Grid FitGrid(std::size_t want, int width, int height, int minSide, std::size_t most);
// Upper bound of the displayed stretch count: a few thousand, whatever the screen.
inline constexpr std::size_t kMostGridCells = 4096;

// The smallest 1, 2 or 5 times a power of ten that is at least `value` (1 for nothing).
double NiceCeil(double value);
// Positions for `count` or so round labels of an axis from 0 to `top` (0 included).
std::vector<double> AxisTicks(double top, int count);
// Positions for about `count` round labels along a drive of `bytes`: whole steps of 1, 2 or 5
// times a power of ten of a binary unit (MiB, GiB, …), so that labels read "50M", "100M".
std::vector<uint64_t> PositionTicks(uint64_t bytes, int count);
// Label of a position on the drive's axis: "0", "512M", "1.5G", "1.8T".
std::string PositionLabel(uint64_t bytes);

}  // namespace korvane::map
