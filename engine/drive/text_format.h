// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as text for people and files alike, the same whatever the process's locale. Sizes and
// speeds people read go through here, in one unit system: 1 KiB = 1024 bytes, 1 MiB = 1024 KiB.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

inline constexpr double kBytesPerMiB = 1048576.0;
inline constexpr double kBytesPerDecimalMB = 1e6;

// `value` with `decimals` places and a '.' whatever the process's locale (the window runs in the
// desktop's, where printf would write "1,5"). "?" where it cannot be written.
std::string FixedText(double value, int decimals);

// A size: "512 MiB", "14.3 GiB", "850.3 MiB", "12 KiB", "100 B"; one decimal unless whole.
std::string SizeText(uint64_t bytes);

// A speed's figure in MiB/s with one decimal ("21.3"), for sentences that carry the unit.
std::string SpeedFigure(double bytesPerSecond);
// The same with its unit: "21.3 MiB/s".
std::string SpeedText(double bytesPerSecond);
// The figure of a speed timed in MB/s of 10^6 bytes, as the checks time them.
inline std::string SpeedFigureOfMBps(double mbps) {
  return SpeedFigure(mbps * kBytesPerDecimalMB);
}

}  // namespace korvane
