// SPDX-License-Identifier: GPL-3.0-or-later
// How the check decides, in short (each step below keeps the drive's data: every probe region is
// saved first and written back newest first before the check goes on; filler is the drive's own
// data written back unchanged):
//
// 1. Probe the top: the last kTopBytes of the drive get probe blocks, each stamped with its own
//    offset and salted pseudo-random bytes, and are read back in random order. A block that comes
//    back with another block's stamp is an alias; zeros, garbage or the old data are "bad".
// 2. Aliases: while the top holds its probes, read one block every kTopBytes over the whole drive
//    (the first MiB too: reading changes nothing). On a drive that wraps at any size R the top's
//    kTopBytes land on a contiguous stretch modulo R, which must contain one of those blocks, and
//    reading it shows a stamp from the top. A drive cache cannot hide that: it answers reads of
//    the addresses written, not of the ones they land on. R is then the least divisor of the
//    distances seen at which the last probe written is read again.
// 3. Caches: a drive that drops writes past its real size can still answer the last of them from
//    a cache. Only a clean top needs that ruled out; bad blocks are never a cache's doing. So
//    filler is written leftwards from the top in doubling amounts, up to kCacheFiller, and the top
//    is sampled after each; the first sign of a fault ends the filler.
// 4. The edge: sorted, evenly spread samples between the highest block known to keep its data and
//    the lowest known not to, each round after as much filler as the cache took; the edge is the
//    lowest bad sample above which every sample is bad. A bad sample with good ones above it is a
//    bad block (damage), not the edge.
#include "engine/capacity/capacity_check.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/capacity/capacity_checker.h"
#include "engine/capacity/capacity_words.h"
#include "engine/checks/check_list.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_freeze.h"
#include "engine/raw/check_run.h"
#include "engine/raw/guarded_span.h"
#include "engine/raw/probe_pattern.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/recorded_device.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"

namespace korvane {

namespace capacity_internal {

Checker::Checker(const CapacityPlace& place, RawSink& sink, bool quick)
    : place_(place),
      sink_(sink),
      quick_(quick),
      size_(place.drive->Size()),
      block_(std::max<uint32_t>(4096, place.drive->SectorSize())),
      freeze_(place.mountPoint, raw_seam::FreezeEnabled()),
      probes_(*place.drive, place.probes),
      filler_(*place.drive, place.filler),
      rng_(std::random_device{}()) {
  salt_ = ((uint64_t{rng_()} << 32) ^ rng_() ^ 1) & kProbeSaltMask;
  pattern_ = {record::kPatternProbe, ProbeSeed(salt_, block_)};
  topBytes_ = TopBytesFor(size_);
}

uint64_t TopBytesFor(uint64_t deviceBytes) {
  const auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(deviceBytes) * kGridBlock));
  return std::clamp((root + kTopRun - 1) / kTopRun * kTopRun, kMinTopBytes, kMaxTopBytes);
}

// ---- the search ----

// The least d dividing every alias distance at which the last probe written (the top's last
// block, which nothing wrote over since) is read again d bytes lower: the wrap's period.
uint64_t Checker::FindWrap() {
  const uint64_t last = size_ - block_;
  std::vector<uint64_t> divisors;
  const uint64_t g = aliasGcd_ / block_;
  for (uint64_t i = 1; i * i <= g; ++i) {
    if (g % i != 0) continue;
    divisors.push_back(i * block_);
    if (i != g / i) divisors.push_back(g / i * block_);
  }
  std::sort(divisors.begin(), divisors.end());
  for (uint64_t d : divisors) {
    if (d > last) break;
    uint64_t stamp = 0;
    if (ReadProbe(last - d, &stamp) == Seen::kAlias && stamp == last) return d;
  }
  return aliasGcd_;
}

// Moves [lo, hi) by samples `points` (sorted) just read as `seen`: hi to the lowest bad sample
// with only bad ones above it, lo past the highest good one below that. A bad sample with good
// ones above it is a bad block (damage), not the edge.
void Checker::Narrow(const std::vector<uint64_t>& points, const std::vector<Seen>& seen,
                     uint64_t* lo, uint64_t* hi) {
  std::size_t edge = points.size();
  while (edge > 0 && seen[edge - 1] != Seen::kGood) --edge;
  for (std::size_t i = 0; i < edge; ++i)
    if (seen[i] != Seen::kGood) ++report_.badBlocks;
  if (edge < points.size()) *hi = points[edge];
  if (edge > 0) *lo = points[edge - 1] + block_;
}

// [lo, hi): lo is the highest block start known to keep data plus a block, hi the lowest known
// not to; the edge lies in between.
void Checker::FindEdge(uint64_t lo, uint64_t hi) {
  const int samples = evictBytes_ > 0 ? kSamplesPerCachedRound : kSamplesPerRound;
  int round = 0;
  if (!firstRound_.empty()) {  // read with the top's second look
    Narrow(firstRound_, firstSeen_, &lo, &hi);
    round = 1;
    if (hi - lo <= kMiB) {
      report_.realBytes = lo;
      return;
    }
  }
  while (hi > lo && Going()) {
    if (StopRequested()) {
      report_.end = CapacityReport::End::kStopped;
      return;
    }
    ++round;
    Progress(EdgeRoundProgress(round));
    Done(1000 - 300 / (1u << std::min(round, 8)));
    const uint64_t blocks = (hi - lo) / block_;
    const uint64_t n = std::min<uint64_t>(samples, blocks);
    std::vector<uint64_t> points;
    for (uint64_t i = 0; i < n; ++i) points.push_back(lo + (blocks * (i + 1) / (n + 1)) * block_);
    if (n == blocks)
      for (uint64_t i = 0; i < n; ++i) points[i] = lo + i * block_;
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<Seen> seen;
    if (!SampleRound(points, &seen)) return;
    Narrow(points, seen, &lo, &hi);
    if (n == blocks) {
      report_.realBytes = hi;
      return;
    }
    // Where every round costs a cache's worth of filler, the MiB is close enough: the size
    // seen to keep data, never more.
    if (evictBytes_ > 0 && hi - lo <= kMiB) {
      report_.realBytes = lo;
      return;
    }
  }
  report_.realBytes = hi;
}

// Places probes at `points` (sorted), writes evictBytes_ of filler when a cache has to be
// emptied first, reads them back in random order and writes them back. False when the check
// goes no further (a stop, a halt); the stop is in the report.
bool Checker::SampleRound(const std::vector<uint64_t>& points, std::vector<Seen>* seen) {
  seen->assign(points.size(), Seen::kBad);
  {
    GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
    if (!Place(points)) return false;
  }
  // Whatever a cache held of these has to go before a good read-back counts.
  if (evictBytes_ > 0) {
    Filler(top_, evictBytes_, floor_);
    if (StopRequested() || !Going()) {
      RestoreBatch();
      if (StopRequested()) report_.end = CapacityReport::End::kStopped;
      return false;
    }
  }
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng_);
  for (std::size_t i : order) {
    uint64_t stamp = 0;
    (*seen)[i] = ReadProbe(points[i], &stamp);
    if ((*seen)[i] == Seen::kAlias) NoteAlias(points[i], stamp);
  }
  if (!RestoreBatch()) return false;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i] < top_)
      sink_.Region({RawCheck::kCapacity, points[i], block_, 0, 0,
                    (*seen)[i] == Seen::kGood    ? RegionVerdict::kGood
                    : (*seen)[i] == Seen::kAlias ? RegionVerdict::kAlias
                                                 : RegionVerdict::kBad});
  return true;
}

// A cache answered for the top until report_.cacheBytes of filler. From here on a read counts
// only after that much filler again — twice it and the top, for a cache that lets go less tidily
// than oldest first — so the top's second look and the edge's first round share one filler: the
// top's probes go on the drive again with samples spread below it (a MiB apart where an edge
// round's count reaches), and the search starts from what those show.
void Checker::CachedLook() {
  evictBytes_ = 2 * (report_.cacheBytes + topBytes_);
  if (!RestoreBatch()) return;
  Progress(EdgeRoundProgress(1));
  const uint64_t blocks = (top_ - floor_) / block_;
  // As many as an edge round takes: they are saved and written under the top's one freeze.
  const uint64_t room =
      std::min<uint64_t>((kCapacityProbeBatchBytes - topBytes_) / block_, kSamplesPerCachedRound);
  const uint64_t n = std::min({room, blocks, (top_ - floor_ + kMiB - 1) / kMiB});
  std::vector<uint64_t> points;
  for (uint64_t i = 0; i < n; ++i) points.push_back(floor_ + (blocks * (i + 1) / (n + 1)) * block_);
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const std::size_t spread = points.size();
  for (uint64_t p = top_; p < size_; p += block_) points.push_back(p);
  std::vector<Seen> seen;
  if (!SampleRound(points, &seen)) return;
  Done(650);
  topBad_.clear();
  for (std::size_t i = spread; i < points.size(); ++i)
    if (seen[i] != Seen::kGood) topBad_.push_back(points[i]);
  firstRound_.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(spread));
  firstSeen_.assign(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(spread));
}

// The top, the alias grid and the cache filler, with the top's probes on the drive throughout.
void Checker::Probe() {
  const uint64_t floor = floor_;
  bool cacheSuspect = false;
  Progress(TopProgress());
  std::vector<uint64_t> top;
  for (uint64_t p = top_; p < size_; p += block_) top.push_back(p);
  {
    GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
    if (!Place(top)) return;
  }
  if (!Going()) return;
  Done(20);
  topBad_ = ReadTop();
  if (aliasGcd_ == 0 && topBad_.empty()) {
    ReadGrid();
    Done(100);
    if (StopRequested() && aliasGcd_ == 0) {
      report_.end = CapacityReport::End::kStopped;
      return;
    }
    // The quick pass takes the clean top as it reads: only filler could tell a cache from it.
    if (quick_) {
      if (aliasGcd_ != 0) report_.realBytes = FindWrap();
      return;
    }
    // A clean top may be a cache's answer: filler, doubling, until the top shows a fault.
    uint64_t filled = 0, step = kMiB;
    const uint64_t most = std::min(kCacheFiller, top_ > floor ? top_ - floor : 0);
    while (aliasGcd_ == 0 && filled < most && !StopRequested() && Going()) {
      Progress(CacheFillerProgress(filled + step));
      filled += Filler(top_ - filled, std::min(step, most - filled), floor);
      Done(static_cast<uint32_t>(100 + 500 * filled / std::max<uint64_t>(most, 1)));
      if (!Going() || !ReadTop(64).empty()) break;
      step = std::min<uint64_t>(step * 2, 32 * kMiB);
    }
    if (!Going()) return;
    if (filled >= most || StopRequested()) {
      topBad_ = ReadTop();
      ReadGrid();  // in case a drive puts aliased writes in place only when its cache lets go
    } else {
      report_.cacheBytes = filled;
      cacheSuspect = aliasGcd_ == 0;  // a wrap needs no more: its reads already tell
    }
    if (StopRequested() && aliasGcd_ == 0 && topBad_.empty() && filled < most)
      report_.end = CapacityReport::End::kStopped;
  }
  if (report_.end == CapacityReport::End::kCompleted && !quick_ && cacheSuspect) {
    CachedLook();
    if (!Going() || report_.end != CapacityReport::End::kCompleted) return;
  } else if (report_.end == CapacityReport::End::kCompleted && !quick_ && !topBad_.empty() &&
             topBad_.size() * block_ < size_ - top_) {
    // Some of the top kept its data: bad blocks, or a cache still answering for the part
    // written last. Filler, then the whole top once more.
    Progress(CacheFillerProgress(report_.cacheBytes));
    const uint64_t more = std::max<uint64_t>(2 * topBytes_, 4 * kMiB);
    const uint64_t done = Filler(top_, std::min(more, top_ - floor), floor);
    if (!Going()) return;
    Done(650);
    evictBytes_ = done;
    topBad_ = ReadTop();
  }
  if (aliasGcd_ != 0) report_.realBytes = FindWrap();
}

// What the top's reads say, once the probes are back: the kind, and the edge where it is needed.
void Checker::Verdict() {
  if (aliasGcd_ != 0) {
    report_.kind = CapacityReport::Kind::kWraparound;
    return;
  }
  if (topBad_.empty()) return;
  // The edge is at or below the lowest bad top block above which all are bad; any bad block
  // lower in the top, with good ones above it, is damage.
  uint64_t edge = size_;
  for (auto it = topBad_.rbegin(); it != topBad_.rend(); ++it) {
    if (*it + block_ != edge) break;
    edge = *it;
  }
  for (uint64_t b : topBad_)
    if (b < edge) ++report_.badBlocks;
  // Samples read with the top's second look lie below the edge unless it is the top's start.
  if (edge != top_)
    for (Seen s : firstSeen_)
      if (s != Seen::kGood) ++report_.badBlocks;
  if (edge == size_) {
    report_.kind = CapacityReport::Kind::kDamaged;
    return;
  }
  if (edge == top_)
    FindEdge(floor_, top_);
  else
    report_.realBytes = edge;
  if (report_.end == CapacityReport::End::kCompleted && Going())
    report_.kind = CapacityReport::Kind::kLimbo;
  if (aliasGcd_ != 0) report_.kind = CapacityReport::Kind::kWraparound;  // met in the search
}

// What a picture of the drive needs: the part that holds nothing, and where the cache ended.
void Checker::Facts() {
  sink_.Region({RawCheck::kCapacity, 0, floor_, 0, 0, RegionVerdict::kUntouched});
  if (report_.end != CapacityReport::End::kCompleted) return;
  if (report_.kind == CapacityReport::Kind::kLimbo ||
      report_.kind == CapacityReport::Kind::kWraparound) {
    sink_.Region({RawCheck::kCapacity, report_.realBytes, size_ - report_.realBytes, 0, 0,
                  report_.kind == CapacityReport::Kind::kWraparound ? RegionVerdict::kAlias
                                                                    : RegionVerdict::kPastEnd});
    sink_.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, report_.realBytes);
  } else {
    sink_.Region({RawCheck::kCapacity, top_, size_ - top_, 0, 0,
                  report_.badBlocks > 0 ? RegionVerdict::kBad : RegionVerdict::kGood});
  }
  if (report_.cacheBytes > 0)
    sink_.Edge(RawCheck::kCapacity, EdgeKind::kCacheEnd, top_ - report_.cacheBytes);
}

CapacityReport Checker::Run() {
  const auto started = Clock::now();
  report_.announcedBytes = size_;
  report_.realBytes = size_;
  report_.blockBytes = block_;
  top_ = (size_ - topBytes_) / block_ * block_;
  sink_.Device(RawCheck::kCapacity, size_, place_.drive->SectorSize());

  Probe();
  RestoreBatch();  // the top's probes, or whatever a step cut short left on the drive
  if (Going() && report_.end == CapacityReport::End::kCompleted) Verdict();
  RestoreBatch();

  switch (halt_) {
    case Halt::kNone:
      break;
    case Halt::kRefused:
      sink_.Line(WriteRefusedLine(place_.device, haltError_));
      report_.end = report_.bytesWritten <= topBytes_ ? CapacityReport::End::kNotStarted
                                                      : CapacityReport::End::kHalted;
      break;
    case Halt::kRecordFailed:
      sink_.Line(
          RecordWriteFailedLine(place_.probes != nullptr ? place_.probes->path() : "", haltError_));
      report_.end = CapacityReport::End::kHalted;
      break;
    case Halt::kNotRestored:
      report_.end = CapacityReport::End::kHalted;
      break;
  }
  for (uint64_t off : unrestored_) {
    report_.unrestored = true;
    sink_.Line(UnrestoredLine(place_.device, off));
  }
  if (report_.unrestored) report_.end = CapacityReport::End::kHalted;
  if (report_.kind == CapacityReport::Kind::kGood && report_.badBlocks > 0)
    report_.kind = CapacityReport::Kind::kDamaged;
  Facts();
  Done(1000);
  Progress("");
  report_.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return report_;
}

}  // namespace capacity_internal

using capacity_internal::Checker;
using capacity_internal::kMiB;

CapacityReport CheckCapacityOn(const CapacityPlace& place, RawSink& sink) {
  CapacityReport report;
  report.end = CapacityReport::End::kNotStarted;
  if (place.drive->Size() < 4 * kMiB) {
    sink.Line(TooSmallLine(place.device, place.drive->Size()));
    return report;
  }
  // Every write goes through a record; there is no way round them.
  if (place.probes == nullptr || place.filler == nullptr) return report;
  Checker checker(place, sink);
  if (!checker.Allocated()) {
    sink.Line(OutOfMemoryLine(CapacityName()));
    return report;
  }
  return checker.Run();
}

CapacityReport QuickCapacityPassOn(const CapacityPlace& place, RawSink& sink) {
  CapacityReport report;
  report.end = CapacityReport::End::kNotStarted;
  if (place.drive->Size() < 4 * kMiB || place.probes == nullptr) return report;
  Checker checker(place, sink, /*quick=*/true);
  if (!checker.Allocated()) {
    sink.Line(OutOfMemoryLine(CapacityName()));
    return report;
  }
  return checker.Run();
}

namespace {

// The check on the session's drive, its two records made first. Probes and filler keep a record
// each: the top's probes stay pending while the filler's pieces come and go.
CapacityReport CheckSession(const RawSession& session, RawSink& sink) {
  CapacityReport report;
  report.end = CapacityReport::End::kNotStarted;
  if (!session.ok()) {
    sink.Line(OpeningLine(session, CapacityName()));
    return report;
  }
  if (session.drive()->Size() < 4 * kMiB) {
    sink.Line(TooSmallLine(session.device(), session.drive()->Size()));
    return report;
  }
  RawSession::MadeRecord probes = session.MakeRecord(kCapacityProbeBatchBytes);
  RawSession::MadeRecord filler;
  if (probes.record) filler = session.MakeRecord(kCapacityFillerBatchBytes);
  if (!probes.record || !filler.record) {
    sink.Line(RecordRefusalLine(probes.record ? filler.why : probes.why));
    return report;
  }
  if (!session.TakeExclusive(sink)) return report;
  return CheckCapacityOn({session.drive(), session.device(), session.LiveMountPoint(),
                          probes.record.get(), filler.record.get()},
                         sink);
}

}  // namespace

CapacityReport CheckCapacity(const RawSession& session, RawSink& out) {
  CapacityReport report;
  RunCheck(RawCheck::kCapacity, out, [&](RawSink& sink) {
    report = CheckSession(session, sink);
    return CheckClosing{report.end == CapacityReport::End::kNotStarted,
                        CapacityVerdictLines(report)};
  });
  return report;
}

CapacityReport CheckCapacity(const std::string& target, RawSink& out) {
  const auto session = RawSession::Open(target, true);
  const CapacityReport report = CheckCapacity(*session, out);
  session->GiveBack(out);
  return report;
}

raw::Outcome OutcomeOf(const CapacityReport& r) {
  raw::Outcome o;
  o.notRestored = r.unrestored;
  o.end = raw::EndOf(r.end);
  o.driveFaults = r.end == CapacityReport::End::kCompleted && r.kind != CapacityReport::Kind::kGood;
  // A check that did not start leaves the drive as it was: the fill after it decides by its
  // verdict.
  o.nextMayStart = r.end != CapacityReport::End::kStopped && !r.unrestored;
  return o;
}

namespace checks {

raw::Outcome RunCapacityCheck(CheckRun& run) {
  auto report = std::make_shared<CapacityReport>(CheckCapacity(run.session, run.out));
  run.capacity = report;
  return OutcomeOf(*report);
}

}  // namespace checks

}  // namespace korvane
