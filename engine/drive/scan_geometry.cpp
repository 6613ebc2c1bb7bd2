// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/scan_geometry.h"

namespace korvane {

ScanGeometry ComputeScanGeometry(uint32_t sectorsPerCluster, uint32_t bytesPerSector,
                                 uint32_t totalClusters, uint64_t volumeBytes) {
  // 64-bit product: two 32-bit factors must not wrap into a small, plausible cluster size.
  const uint64_t clusterBytes = uint64_t{sectorsPerCluster} * bytesPerSector;
  ScanGeometry g;
  if (clusterBytes == 0 || clusterBytes > kScanStepBytes) {
    g.fromVolumeSize = true;
    g.stepCount = volumeBytes / kScanStepBytes;
    return g;
  }
  g.clustersPerStep = static_cast<uint32_t>(kScanStepBytes / clusterBytes);
  g.stepCount = totalClusters / g.clustersPerStep;
  return g;
}

}  // namespace korvane
