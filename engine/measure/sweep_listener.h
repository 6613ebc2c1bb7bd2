// SPDX-License-Identifier: GPL-3.0-or-later
// Who hears of the block-size sweep's rows besides the result list: the drive map's feed. Declared
// here so that the sweep needs nothing from the layers above it.
#pragma once

#include <cstdint>

namespace korvane::measure {

struct SweepFigures {
  uint32_t blockBytes = 0;
  double writeKBps = 0;
  double readKBps = 0;
};

class SweepListener {
 public:
  virtual ~SweepListener() = default;
  virtual void SweepBegins() = 0;
  // The figures the row's line was printed from.
  virtual void SweepRowDone(const SweepFigures& row) = 0;
  // After the last row: the sweep is over.
  virtual void SweepEnds() = 0;
};

}  // namespace korvane::measure
