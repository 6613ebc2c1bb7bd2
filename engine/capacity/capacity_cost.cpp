// SPDX-License-Identifier: GPL-3.0-or-later
// What a check of an honest drive costs: the same plan as the check's own, in bytes and reads.
#include <algorithm>

#include "engine/capacity/capacity_check.h"
#include "engine/capacity/capacity_checker.h"

namespace korvane {

namespace {

using namespace capacity_internal;

// A small read at a place of its own: the stick's seek and command time beside its bytes.
constexpr double kRandomReadSeconds = 0.5e-3;
constexpr uint64_t kProbeBlock = 4096;

}  // namespace

double CapacityCheckSeconds(uint64_t deviceBytes, double writeMBps, double readMBps) {
  if (writeMBps <= 0 || readMBps <= 0 || deviceBytes < 4 * kMiB) return 0;
  const uint64_t topBytes = TopBytesFor(deviceBytes);
  const uint64_t top = deviceBytes - topBytes;
  // An honest drive never shows a fault at its top: the filler goes all the way, each piece
  // saved, written back and read back; the top is saved, probed, read twice and restored.
  const uint64_t filler = std::min(kCacheFiller, top > kMiB ? top - kMiB : 0);
  int steps = 0;
  for (uint64_t done = 0, step = kMiB; done < filler;
       done += step, step = std::min(2 * step, 32 * kMiB))
    ++steps;
  const double reads = 2.0 * double(top / topBytes) +
                       2.0 * double(topBytes / (kProbeBlock * kTopReadBlocks)) + 64.0 * steps;
  const double bytesRead = 2.0 * double(filler) + 2.0 * double(topBytes);
  const double bytesWritten = double(filler) + 2.0 * double(topBytes);
  return bytesRead / (readMBps * 1e6) + bytesWritten / (writeMBps * 1e6) +
         reads * (kRandomReadSeconds + double(kProbeBlock) / (readMBps * 1e6));
}

}  // namespace korvane
