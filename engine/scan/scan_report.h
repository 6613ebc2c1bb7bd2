// What a bad-block scan got through, beyond its good-step count: the thread body words its last
// line from it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/window_ops.h"

namespace korvane {

struct ScanReport {
  enum class End {
    kCompleted,   // every step was tested
    kNotStarted,  // nothing was written: the device could not be opened, holds the system, or
                  // the kernel refused the first write; the reason is already on the list
    kStopped,     // a stop was requested; the step in hand was finished first
    kHalted,      // ended early for the drive's or the kernel's sake; the reason is on the list
  };
  End end = End::kCompleted;
  int32_t goodSteps = 0;
  uint64_t testedSteps = 0;  // steps whose four transfers ran (or were tried)
  uint64_t stepCount = 0;
  uint64_t notRestoredSteps = 0;  // steps whose data could not be written back (kept elsewhere)
  std::string pendingRecord;      // the recovery record that still holds such a step's data
};

// The scan of the work file's drive (theTestControls.pPage); ScanBadBlocks returns its goodSteps.
ScanReport RunBadBlockScan(WindowOps* pList, WindowOps* pProgress);

// The scan of the drive that holds `target`: a file or folder on it, or its block device.
ScanReport RunBadBlockScanOn(const std::string& target, WindowOps* pList, WindowOps* pProgress);

}  // namespace korvane
