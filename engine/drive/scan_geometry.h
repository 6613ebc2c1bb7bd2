// SPDX-License-Identifier: GPL-3.0-or-later
// How many mebibyte steps the bad-block scan walks, from the file system's geometry.
#pragma once

#include <cstdint>

namespace korvane {

inline constexpr uint32_t kScanStepBytes = 1u << 20;

struct ScanGeometry {
  uint32_t clustersPerStep = 0;  // 0 when the geometry gives no step arithmetic
  uint64_t stepCount = 0;
  bool fromVolumeSize = false;  // the count is the volume's size in whole MiB
};

// Steps are whole clusters' worth of MiB: total clusters / (1 MiB / cluster size). A failed
// query (zeros) or clusters over 1 MiB leave no such arithmetic; the volume's own size in whole
// MiB (`volumeBytes`) is then the count.
ScanGeometry ComputeScanGeometry(uint32_t sectorsPerCluster, uint32_t bytesPerSector,
                                 uint32_t totalClusters, uint64_t volumeBytes);

// Byte offset of step `step` (0-based): 64-bit, so volumes past 2 GiB are scanned in full.
inline constexpr uint64_t ScanStepPosition(uint64_t step) {
  return step * kScanStepBytes;
}

}  // namespace korvane
