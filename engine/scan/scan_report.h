// SPDX-License-Identifier: GPL-3.0-or-later
// What a bad-block scan got through, beyond its good-step count: its closing lines and the
// helper's exit status are worded from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/checks/outcome.h"

namespace korvane {

struct ScanReport {
  enum class End {
    kCompleted,   // every step was tested
    kNotStarted,  // nothing was written: the device could not be opened, holds the system, or
                  // the kernel refused the first write; the reason is already on the list
    kStopped,     // a stop was requested; the steps in hand were finished first
    kHalted,      // ended early for the drive's or the kernel's sake; the reason is on the list
  };
  End end = End::kCompleted;
  int32_t goodSteps = 0;
  uint64_t testedSteps = 0;  // steps whose transfers ran (or were tried)
  uint64_t stepCount = 0;
  uint64_t notRestoredSteps = 0;  // steps whose data could not be written back (kept elsewhere)
  std::string pendingRecord;      // the recovery record that still holds such a step's data
  // A counterfeit's real capacity, where the scan stopped short of the announced one (0: it
  // covered the whole drive), and the size the drive announces.
  uint64_t realBytes = 0;
  uint64_t announcedBytes = 0;
  bool unrestored = false;  // the quick capacity pass before it left a region pending
};

// The scan's end in the shape every raw check shares.
raw::Outcome OutcomeOf(const ScanReport& report);

// The lines a scan ends with: the total, or how far it got, and where data still waits.
std::vector<std::string> ScanClosingLines(const ScanReport& report);

}  // namespace korvane
