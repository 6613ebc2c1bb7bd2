// SPDX-License-Identifier: GPL-3.0-or-later
// The read-back: the fill's place on the device, every block read from the stick and classed,
// regions, edges and speeds to the sink.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <numeric>
#include <random>

#include "engine/drive/full_io.h"
#include "engine/raw/raw_words.h"
#include "engine/run/stop_request.h"
#include "engine/verify/verifier.h"
#include "engine/verify/verify_seam.h"
#include "engine/verify/verify_words.h"

namespace korvane::verify_internal {

namespace {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a class added later. The return below it catches a byte cast to BlockClass that matches no
// enumerator.
RegionVerdict VerdictOf(BlockClass c) {
  switch (c) {
    case BlockClass::kGood:
      return RegionVerdict::kGood;
    case BlockClass::kChanged:
      return RegionVerdict::kChanged;
    case BlockClass::kOverwritten:
      return RegionVerdict::kAlias;
    case BlockClass::kZeros:
      return RegionVerdict::kZeros;
    case BlockClass::kCorrupt:
      return RegionVerdict::kCorrupt;
    case BlockClass::kUnreadable:
      return RegionVerdict::kUnreadable;
  }
  return RegionVerdict::kBad;
}

}  // namespace

// Uses nothing but its arguments, which is what lets ReadBack run it on another thread. firstIndex
// is the fill block number of the first block in buf, and a tail shorter than kFillBlock is not
// classed.
Classed ClassifyBuffer(const uint8_t* buf, std::size_t len, uint64_t run, uint64_t firstIndex,
                       bool readOk) {
  Classed out;
  const std::size_t blocks = len / kFillBlock;
  // Each block starts out unreadable, so a failed read returns at once and the stale bytes in buf
  // are not looked at.
  out.classes.resize(blocks, static_cast<uint8_t>(BlockClass::kUnreadable));
  if (!readOk) return out;
  for (std::size_t b = 0; b < blocks; ++b) {
    uint64_t other = 0;
    const BlockClass c = ClassifyBlock(buf + b * kFillBlock, run, firstIndex + b, &other);
    out.classes[b] = static_cast<uint8_t>(c);
    // The pair is the block that belongs here and the later one found in its place, both as fill
    // block numbers. Apply turns the two into device positions.
    if (c == BlockClass::kOverwritten) out.overwritten.emplace_back(firstIndex + b, other);
  }
  return out;
}

void Verifier::ReadProgress(uint64_t pos) {
  const auto now = Clock::now();
  const double mbps = MBps(reads_.bytes(), reads_.ns());
  if (!readBase_) readBase_ = ReadBase{now, pos};
  if (now - lastProgress_ < std::chrono::milliseconds(500)) return;
  lastProgress_ = now;
  const uint64_t total = std::max<uint64_t>(report_.writtenBytes, 1);
  // The time left goes by the clock: the file opens and the classing between the reads take
  // their share too, which the stick's own speed leaves out. Until the clock has seen enough it
  // leans on the read speed known before (the box's trial, the stick's last fill), or else on
  // the stick's own so far.
  const double elapsed = std::chrono::duration<double>(now - readBase_->at).count();
  const double prior = options_.pace.readMBps > 0 ? options_.pace.readMBps : mbps;
  const uint64_t from = std::min(readBase_->pos, total);
  const double left = ReadSecondsLeft(total - from, std::min(pos, total) - from, elapsed, prior);
  // The text's share is the bar's: the whole check, of which reading back is the second half.
  const uint32_t permille = static_cast<uint32_t>(500 + std::min(pos, total) * 500 / total);
  sink_.Progress(ReadProgressText(permille / 10, pos, total, mbps, left));
  verify_seam::CallTimeLeftHook(report_.writtenBytes, left);
  sink_.Fraction(RawCheck::kVerify, permille);
}

// The map is all or nothing: if one file cannot be opened or mapped, the extents found so far are
// dropped and positions are given within the fill. A mix of both kinds could not be compared.
void Verifier::Map() {
  std::vector<FillExtent> extents;
  const uint64_t start = PartitionStart(report_.device);
  MapWay way = MapWay::kFiemap;
  // The last file may be partly filled: with 1 GiB files and 2.5 GiB written, n runs over 0, 1 and
  // 2.
  for (uint64_t n = 0; n * state_.fileBytes < report_.writtenBytes; ++n) {
    int error = 0;
    bool buffered = false;
    const int fd = folder_.OpenFile(n, false, false, false, &buffered, &error);
    if (fd < 0) {
      way = MapWay::kNone;
      break;
    }
    const MapWay w =
        MapFile(fd, n * state_.fileBytes, FileLength(n), start, allowFiemap_, &extents);
    ::close(fd);
    if (w == MapWay::kNone) {
      way = MapWay::kNone;
      break;
    }
    // One file that needed kFibmap decides the wording for the whole fill; a later kFiemap does
    // not set it back.
    if (w == MapWay::kFibmap) way = MapWay::kFibmap;
  }
  // With nothing written the loop above never runs, and way would still hold its starting value.
  if (report_.writtenBytes == 0) way = MapWay::kNone;
  report_.mapWay = way;
  if (way != MapWay::kNone) map_.Add(extents);
  switch (way) {
    case MapWay::kFiemap:
      sink_.Line(MapWayLine(way, fsType_));
      break;
    case MapWay::kFibmap:
      sink_.Line(MapWayLine(way, fsType_));
      break;
    case MapWay::kNone:
      sink_.Line(MapWayLine(way, fsType_));
      sink_.Positions(RawCheck::kVerify, PositionKind::kFill);
      break;
  }
}

void Verifier::EmitRegion(uint64_t fillPos, uint64_t len, BlockClass c) {
  // A region is one stretch on the device: it ends where an extent does.
  while (len > 0) {
    // Without a map the whole stretch goes out in one round. With one, a round takes at least a
    // block unless less is left, so the loop also ends when the map gives no run.
    uint64_t run = len;
    if (report_.mapWay != MapWay::kNone)
      run = std::min(len, std::max<uint64_t>(map_.RunFrom(fillPos), kFillBlock));
    const uint64_t at = Place(fillPos);
    // Neighbours in the fill are joined only if they also touch on the device and share a class.
    if (regionOpen_ && regionClass_ == c && regionAt_ + regionLen_ == at) {
      regionLen_ += run;
    } else {
      FlushRegion();
      regionOpen_ = true;
      regionAt_ = at;
      regionLen_ = run;
      regionClass_ = c;
    }
    fillPos += run;
    len -= run;
  }
}

// EmitRegion calls this when a piece does not continue the open region, and ReadBack once after
// its loop, since the last region has no successor to push it out.
void Verifier::FlushRegion() {
  if (!regionOpen_) return;
  sink_.Region({RawCheck::kVerify, regionAt_, regionLen_, 0, 0, VerdictOf(regionClass_)});
  regionOpen_ = false;
}

// Counts and places the classes of one buffer read back from fill position `fillPos`. Regions are
// told per MiB of the fill, each by the commonest fault in it.
void Verifier::Apply(uint64_t fillPos, const Classed& classed) {
  const std::size_t blocks = classed.classes.size();
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto c = static_cast<BlockClass>(classed.classes[b]);
    report_.classBytes[classed.classes[b]] += kFillBlock;
    if (c != BlockClass::kGood) {
      const uint64_t at = Place(fillPos + b * kFillBlock);
      // The first fault sets firstBad outright, so its starting value cannot win the minimum
      // below. Later faults may lie lower on the device than earlier ones, hence minimum and
      // maximum instead of first and last seen.
      if (!report_.anyBad) report_.firstBad = at;
      report_.firstBad = std::min(report_.firstBad, at);
      report_.lastBad = std::max(report_.lastBad, at);
      report_.anyBad = true;
    }
  }
  // A block holding a later one's data: the distance on the device is the wrap.
  if (report_.mapWay != MapWay::kNone) {
    // Two addresses that land on the same cells differ by a multiple of the wrap length, so the
    // common divisor of the distances closes in on it: 32 GB and 48 GB give 16 GB. A divisor of 0
    // takes on the first distance unchanged.
    for (const auto& [index, other] : classed.overwritten) {
      uint64_t here = 0, there = 0;
      if (map_.DeviceOf(index * kFillBlock, &here) && map_.DeviceOf(other * kFillBlock, &there) &&
          here != there)
        aliasGcd_ = std::gcd(aliasGcd_, here > there ? here - there : there - here);
    }
  }
  const std::size_t perMiB = kMiB / kFillBlock;
  for (std::size_t b = 0; b < blocks; b += perMiB) {
    const std::size_t n = std::min(perMiB, blocks - b);
    std::array<uint32_t, kBlockClasses> count{};
    for (std::size_t k = 0; k < n; ++k) ++count[classed.classes[b + k]];
    // Good blocks do not compete, so one fault is enough to mark the MiB: 5 unreadable and 3
    // changed blocks among good ones make it unreadable. On a tie the lower class number stays.
    BlockClass c = BlockClass::kGood;
    uint32_t most = 0;
    for (int k = 1; k < kBlockClasses; ++k)
      if (count[k] > most) most = count[k], c = static_cast<BlockClass>(k);
    EmitRegion(fillPos + b * kFillBlock, n * kFillBlock, c);
  }
}

void Verifier::ReadBack() {
  DropDeviceCache();
  readBase_.reset();
  uint64_t pos = 0;
  uint8_t* current = bufA_.get();
  uint8_t* other = bufB_.get();
  std::future<Classed> pending;
  uint64_t pendingPos = 0;
  auto settle = [&]() {
    if (pending.valid()) Apply(pendingPos, pending.get());
  };
  for (uint64_t n = 0; pos < report_.writtenBytes && !stopped_; ++n) {
    const uint64_t len = FileLength(n);
    int error = 0;
    const int fd = OpenForReading(n, &error);
    for (uint64_t off = 0; off < len;) {
      if (StopRequested()) {
        stopped_ = true;
        break;
      }
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(kBuffer, len - off));
      const auto t0 = Clock::now();
      bool ok = fd >= 0 && ReadFullAt(fd, current, piece, off).ok;
      const uint64_t ns = NsSince(t0);
      if (ok) reads_.Add(pos, piece, ns);
      if (!ok && Gone()) {
        settle();
        pending = {};
        report_.end = VerifyReport::End::kVanished;
        if (fd >= 0) ::close(fd);
        report_.verifiedBytes = pos;
        return;
      }
      settle();
      if (!ok && fd >= 0) {
        // Block by block, to class only what really cannot be read.
        Classed c;
        for (std::size_t b = 0; b < piece / kFillBlock; ++b) {
          const bool one =
              ReadFullAt(fd, current + b * kFillBlock, kFillBlock, off + b * kFillBlock).ok;
          Classed part = ClassifyBuffer(current + b * kFillBlock, kFillBlock, state_.run,
                                        (pos / kFillBlock) + b, one);
          c.classes.push_back(part.classes[0]);
          c.overwritten.insert(c.overwritten.end(), part.overwritten.begin(),
                               part.overwritten.end());
        }
        Apply(pos, c);
      } else {
        pendingPos = pos;
        pending = std::async(std::launch::async, ClassifyBuffer, current, piece, state_.run,
                             pos / kFillBlock, ok);
        std::swap(current, other);
      }
      off += piece;
      pos += piece;
      report_.verifiedBytes = pos;
      ReadProgress(pos);
    }
    if (fd >= 0) ::close(fd);
  }
  settle();
  FlushRegion();
  report_.readMBps = reads_.AverageMBps();
  report_.lowestReadMBps = reads_.LowestSustainedMBps(kWindow);
}

// Relies on what Map and ReadBack left behind: the positions come from the map, the real capacity
// from the wrap distances.
void Verifier::Finish() {
  // Samples and edges for a picture, in the positions the lines use.
  for (const auto& s : writes_.samples())
    sink_.Speed(RawCheck::kVerify, SpeedPhase::kWrite, Place(s.position), s.bytes, s.ns);
  for (const auto& s : reads_.samples())
    sink_.Speed(RawCheck::kVerify, SpeedPhase::kRead, Place(s.position), s.bytes, s.ns);
  if (report_.cacheEdge) {
    report_.cacheEdgeDevice = Place(report_.cacheEdge->position);
    sink_.Edge(RawCheck::kVerify, EdgeKind::kCacheEnd, report_.cacheEdgeDevice);
  }
  // 0 means that no overwritten pair with two different device positions was found; realBytes is
  // then left alone.
  if (aliasGcd_ != 0) {
    report_.realBytes = aliasGcd_;
    sink_.Edge(RawCheck::kVerify, EdgeKind::kRealCapacity, aliasGcd_);
  }
}

}  // namespace korvane::verify_internal
