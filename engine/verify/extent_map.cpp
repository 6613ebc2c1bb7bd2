// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/extent_map.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

namespace korvane {

namespace {

// Translates positions in the fill into positions on the device. MapFile asks the file system for
// one file's extents, by FIEMAP first where allowed and then by FIBMAP, and adds the partition's
// start to each address. Both ways gather into a list of their own and hand it over only when
// complete, so a failed attempt leaves nothing behind for the next. FillMap then keeps the extents
// of the files sorted for lookup.
void Append(std::vector<FillExtent>* out, uint64_t fill, uint64_t device, uint64_t length) {
  if (!out->empty()) {
    FillExtent& last = out->back();
    // Merging needs both sides to continue: fill 0 at device 8192 for 4096 bytes grows only if the
    // next piece is fill 4096 at device 12288.
    if (last.fill + last.length == fill && last.device + last.length == device) {
      last.length += length;
      return;
    }
  }
  out->push_back({fill, device, length});
}

bool ByFiemap(int fd, uint64_t fillBase, uint64_t length, uint64_t start,
              std::vector<FillExtent>* out) {
  constexpr unsigned kCount = 256;
  const std::size_t size = sizeof(fiemap) + kCount * sizeof(fiemap_extent);
  std::unique_ptr<uint8_t[]> mem(new uint8_t[size]);
  auto* fm = reinterpret_cast<fiemap*>(mem.get());
  std::vector<FillExtent> found;
  uint64_t logical = 0;
  while (logical < length) {
    // The kernel fills this same buffer on each round, so the last answer and the reserved fields
    // are zeroed before the next request.
    std::fill(mem.get(), mem.get() + size, 0);
    fm->fm_start = logical;
    fm->fm_length = length - logical;
    fm->fm_flags = FIEMAP_FLAG_SYNC;  // delayed allocations get their places first
    fm->fm_extent_count = kCount;
    if (::ioctl(fd, FS_IOC_FIEMAP, fm) != 0 || fm->fm_mapped_extents == 0) return false;
    bool last = false;
    for (unsigned i = 0; i < fm->fm_mapped_extents; ++i) {
      const fiemap_extent& e = fm->fm_extents[i];
      // Extents with no place of their own on the device cannot be placed.
      if (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                        FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED))
        return false;
      if (e.fe_logical >= length) {
        last = true;
        break;
      }
      // An extent may run past the bytes asked for, so the part beyond `length` is cut off.
      const uint64_t len = std::min<uint64_t>(e.fe_length, length - e.fe_logical);
      Append(&found, fillBase + e.fe_logical, start + e.fe_physical, len);
      // The next request starts where this extent ended, which carries files of more than 256
      // extents through several rounds.
      logical = e.fe_logical + e.fe_length;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
    }
    if (last) break;
  }
  // Every byte must be placed: a hole would be a position nobody can name.
  uint64_t covered = 0;
  // With length 12288 and extents at 0 and 8192 of 4096 bytes each, 8192 bytes are covered and the
  // mapping is refused.
  for (const auto& e : found) covered += e.length;
  if (covered < length) return false;
  for (const auto& e : found) Append(out, e.fill, e.device, e.length);
  return true;
}

bool ByFibmap(int fd, uint64_t fillBase, uint64_t length, uint64_t start,
              std::vector<FillExtent>* out) {
  int blockSize = 0;
  if (::ioctl(fd, FIGETBSZ, &blockSize) != 0 || blockSize <= 0) return false;
  std::vector<FillExtent> found;
  const uint64_t bs = static_cast<uint64_t>(blockSize);
  for (uint64_t b = 0; b * bs < length; ++b) {
    int block = static_cast<int>(b);
    // FIBMAP takes the file's block number and overwrites it with the device's; 0 stands for a
    // hole, which has no place.
    if (::ioctl(fd, FIBMAP, &block) != 0 || block <= 0) return false;
    // The last block counts only up to the file's end: for 10000 bytes in 4096-byte blocks the
    // third piece is 1808 bytes.
    Append(&found, fillBase + b * bs, start + static_cast<uint64_t>(block) * bs,
           std::min(bs, length - b * bs));
  }
  for (const auto& e : found) Append(out, e.fill, e.device, e.length);
  return true;
}

}  // namespace

uint64_t PartitionStart(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  std::ifstream in("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                   std::to_string(minor(st.st_rdev)) + "/start");
  uint64_t sectors = 0;
  // sysfs counts in 512-byte sectors whatever the drive's own block size: 2048 gives 1048576
  // bytes.
  return in >> sectors ? sectors * 512 : 0;
}

MapWay MapFile(int fd, uint64_t fillBase, uint64_t length, uint64_t partitionStart,
               bool allowFiemap, std::vector<FillExtent>* out) {
  // Nothing to map is a success; it names the way that would have been tried first.
  if (length == 0) return allowFiemap ? MapWay::kFiemap : MapWay::kFibmap;
  if (allowFiemap && ByFiemap(fd, fillBase, length, partitionStart, out)) return MapWay::kFiemap;
  if (ByFibmap(fd, fillBase, length, partitionStart, out)) return MapWay::kFibmap;
  return MapWay::kNone;
}

void FillMap::Add(const std::vector<FillExtent>& extents) {
  for (const auto& e : extents) Append(&extents_, e.fill, e.device, e.length);
  // Files may be added in any order, but their fill ranges must not overlap, because a lookup
  // examines a single extent.
  std::sort(extents_.begin(), extents_.end(),
            [](const FillExtent& a, const FillExtent& b) { return a.fill < b.fill; });
}

bool FillMap::DeviceOf(uint64_t fill, uint64_t* device) const {
  // Finds the first extent starting after `fill`; the one before it is the only candidate. With
  // fill 0 at device 1048576 for 8192 bytes, position 5000 gives 1053576, and 8192 is unmapped.
  auto it = std::upper_bound(extents_.begin(), extents_.end(), fill,
                             [](uint64_t f, const FillExtent& e) { return f < e.fill; });
  if (it == extents_.begin()) return false;
  --it;
  if (fill >= it->fill + it->length) return false;
  *device = it->device + (fill - it->fill);
  return true;
}

// Same search as DeviceOf. In an extent of 8192 bytes from fill 0, position 5000 has 3192 bytes
// left, which lie in one piece on the device.
uint64_t FillMap::RunFrom(uint64_t fill) const {
  auto it = std::upper_bound(extents_.begin(), extents_.end(), fill,
                             [](uint64_t f, const FillExtent& e) { return f < e.fill; });
  if (it == extents_.begin()) return 0;
  --it;
  return fill < it->fill + it->length ? it->fill + it->length - fill : 0;
}

}  // namespace korvane
