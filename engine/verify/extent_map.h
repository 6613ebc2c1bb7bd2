// SPDX-License-Identifier: GPL-3.0-or-later
// Where the fill's bytes lie on the whole device: each file's extents as the file system tells
// them (FIEMAP, else FIBMAP), moved by the partition's start. Where neither answers (FUSE mounts,
// file systems whose addresses are not the device's), positions stay positions in the fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

enum class MapWay : uint8_t {
  kFiemap,  // the file system's extent map
  kFibmap,  // block by block (vfat and exfat in the kernel answer only this; root only)
  kNone,    // not known: positions in the fill
};

struct FillExtent {
  uint64_t fill = 0;    // position in the fill
  uint64_t device = 0;  // position on the whole device
  uint64_t length = 0;
};

// Where the partition `device` starts on its disk, in bytes (0 for a whole disk or when sysfs
// cannot tell).
uint64_t PartitionStart(const std::string& device);

// The extents of the first `length` bytes of the open file `fd`, whose first byte is fill position
// `fillBase`, appended to *out with `partitionStart` added. `allowFiemap`: false where the file
// system's FIEMAP addresses are its own rather than the device's (btrfs). Returns how it mapped;
// kNone leaves *out as it was.
MapWay MapFile(int fd, uint64_t fillBase, uint64_t length, uint64_t partitionStart,
               bool allowFiemap, std::vector<FillExtent>* out);

// Fill positions to device positions.
class FillMap {
 public:
  void Add(const std::vector<FillExtent>& extents);
  bool empty() const { return extents_.empty(); }
  // The device position of fill position `fill`; false when it is not mapped.
  bool DeviceOf(uint64_t fill, uint64_t* device) const;
  // How far fill position `fill`'s extent goes on from it (0 when not mapped).
  uint64_t RunFrom(uint64_t fill) const;
  const std::vector<FillExtent>& extents() const { return extents_; }

 private:
  std::vector<FillExtent> extents_;  // sorted by fill position
};

}  // namespace korvane
