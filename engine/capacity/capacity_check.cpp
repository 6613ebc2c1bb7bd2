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
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/drive/scan_device.h"
#include "engine/drive/volume_freeze.h"
#include "engine/raw/check_run.h"
#include "engine/raw/guarded_span.h"
#include "engine/raw/probe_pattern.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/recorded_device.h"
#include "engine/raw/repair.h"
#include "engine/test_page_state.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1ull << 20;
// The top area. Its image on a wrapping drive has to meet the alias grid, one read every
// topBytes_, so it grows with the drive to keep that grid near kGridReads reads; up to what one
// short freeze can save and overwrite on a slow stick.
constexpr uint64_t kMinTopBytes = 2 * kMiB;
constexpr uint64_t kMaxTopBytes = kCapacityProbeBatchBytes;
constexpr uint64_t kGridReads = 4096;
// Larger caches than this are not known on sticks; filler beyond it would only cost time.
constexpr uint64_t kCacheFiller = 256 * kMiB;
// What one freeze covers: a piece of filler, or a piece of probes written back. Filler is read
// and written back in chunks; a piece grows on a fast drive to what it writes in kFillerTarget.
constexpr uint64_t kFillerChunk = 4 * kMiB;
constexpr uint64_t kMaxFillerPiece = kCapacityFillerBatchBytes;
constexpr auto kFillerTarget = std::chrono::milliseconds(250);
constexpr uint64_t kRestorePiece = 2 * kMiB;
constexpr int kSamplesPerRound = 64;
constexpr int kSamplesPerCachedRound = 512;
constexpr int kRestoreAttempts = 6;

// Why the check stopped writing; the first one holds. Each says what the drive is left with.
enum class Halt {
  kNone,
  kRefused,       // the kernel refused a write: nothing more is written but the write-backs
  kRecordFailed,  // the record could not be written: nothing more is written at all
  kNotRestored,   // some region could not be put back: it stays pending in the record
};

class Checker {
 public:
  Checker(const CapacityPlace& place, RawSink& sink);
  bool Allocated();
  CapacityReport Run();

 private:
  enum class Seen { kGood, kAlias, kBad };

  bool Going() const { return halt_ == Halt::kNone; }
  void SetHalt(Halt halt, int error);
  bool ReadAt(uint64_t pos, uint8_t* buf, std::size_t len);
  bool WriteAt(RecordedDevice& dev, uint64_t pos, const uint8_t* buf, std::size_t len);
  int Flush();
  template <typename F>
  void ForRuns(const std::vector<uint64_t>& points, uint64_t most, F&& f) const;

  bool Place(const std::vector<uint64_t>& points);
  bool RestoreBatch();
  struct ProbeRun {
    std::size_t first, n;  // of batch_
  };
  bool RestorePiece(const std::vector<ProbeRun>& runs);
  Seen Classify(const uint8_t* got, uint64_t pos, uint64_t* stamp);
  Seen ReadProbe(uint64_t pos, uint64_t* stamp);
  void NoteAlias(uint64_t pos, uint64_t stamp);
  std::vector<uint64_t> ReadTop(std::size_t sample = 0);
  void ReadGrid();
  uint64_t Filler(uint64_t from, uint64_t bytes, uint64_t floor);
  void FillerPiece(uint64_t pos, uint64_t len);
  void Progress(const std::string& text) { sink_.Progress(text); }
  uint64_t FindWrap();
  void FindEdge(uint64_t lo, uint64_t hi);
  void Probe();
  void Verdict();
  void Facts();

  const CapacityPlace& place_;
  RawSink& sink_;
  uint64_t size_;
  uint32_t block_;
  VolumeFreeze freeze_;
  RecordedDevice probes_, filler_;
  std::mt19937_64 rng_;
  uint64_t salt_ = 0;
  record::Pattern pattern_;
  uint64_t topBytes_ = kMinTopBytes;
  uint64_t top_ = 0;
  const uint64_t floor_ = kMiB;  // the first MiB is never written
  AlignedBuffer io_, back_, expect_;
  std::vector<uint64_t> batch_;  // the probe blocks on the drive now, sorted: the record's batch
  std::vector<char> keeps_;      // whether the last read of each showed its own probe
  std::vector<uint64_t> unrestored_;
  uint64_t evictBytes_ = 0;  // filler below the top that has been seen to empty the cache
  uint64_t fillerPiece_ = kFillerChunk;
  uint64_t aliasGcd_ = 0;
  Halt halt_ = Halt::kNone;
  int haltError_ = 0;
  uint64_t batches_ = 0;  // probe batches placed: the step hook's count
  std::vector<uint64_t> topBad_;
  CapacityReport report_;
};

Checker::Checker(const CapacityPlace& place, RawSink& sink)
    : place_(place),
      sink_(sink),
      size_(place.drive->Size()),
      block_(std::max<uint32_t>(4096, place.drive->SectorSize())),
      freeze_(place.mountPoint, raw_seam::FreezeEnabled()),
      probes_(*place.drive, place.probes),
      filler_(*place.drive, place.filler),
      rng_(std::random_device{}()) {
  salt_ = ((uint64_t{rng_()} << 32) ^ rng_() ^ 1) & kProbeSaltMask;
  pattern_ = {record::kPatternProbe, ProbeSeed(salt_, block_)};
  const uint64_t grid = (size_ / kGridReads + kMiB - 1) / kMiB * kMiB;
  topBytes_ = std::clamp(grid, kMinTopBytes, kMaxTopBytes);
}

bool Checker::Allocated() {
  io_ = AllocateAligned(std::max(kFillerChunk, kMaxTopBytes));
  back_ = AllocateAligned(std::max(kFillerChunk, kRestorePiece));
  expect_ = AllocateAligned(block_);
  return io_ && back_ && expect_;
}

void Checker::SetHalt(Halt halt, int error) {
  if (halt_ != Halt::kNone) return;
  halt_ = halt;
  haltError_ = error != 0 ? error : EIO;
}

// ---- raw transfers ----

bool Checker::ReadAt(uint64_t pos, uint8_t* buf, std::size_t len) {
  return place_.drive->Read(pos, buf, len).ok;
}

// A refusal halts the check: nothing may be written after the kernel said no but write-backs.
bool Checker::WriteAt(RecordedDevice& dev, uint64_t pos, const uint8_t* buf, std::size_t len) {
  const IoResult w = dev.Write(pos, buf, len);
  if (!w.ok && IsWriteRefusal(w.error)) SetHalt(Halt::kRefused, w.error);
  return w.ok;
}

int Checker::Flush() {
  return place_.drive->Flush();
}

// Calls f(first index, count) for each run of adjacent blocks of `points` (sorted), at most
// `most` bytes long.
template <typename F>
void Checker::ForRuns(const std::vector<uint64_t>& points, uint64_t most, F&& f) const {
  for (std::size_t i = 0; i < points.size();) {
    std::size_t n = 1;
    while (i + n < points.size() && points[i + n] == points[i] + n * block_ &&
           (n + 1) * block_ <= most)
      ++n;
    f(i, n);
    i += n;
  }
}

// ---- probe blocks: saved durably, written, later written back ----

// Saves the blocks at `points` (sorted) as one batch of the record, durable before the first
// probe is written, then writes the probes. Inside a span. False when the record failed.
bool Checker::Place(const std::vector<uint64_t>& points) {
  if (!probes_.Begin()) {
    SetHalt(Halt::kRecordFailed, probes_.recordError());
    return false;
  }
  const uint64_t most = kMaxTopBytes;
  bool saved = true;
  ForRuns(points, most, [&](std::size_t first, std::size_t n) {
    if (!saved) return;
    const uint64_t pos = points[first];
    uint8_t* buf = io_.get();
    // An unreadable block is saved as zeros: there is nothing else to put back, and the write
    // still tells whether the drive keeps data there.
    if (!ReadAt(pos, buf, n * block_))
      for (std::size_t k = 0; k < n; ++k)
        if (!ReadAt(pos + k * block_, buf + k * block_, block_))
          std::memset(buf + k * block_, 0, block_);
    for (std::size_t k = 0; k < n && saved; ++k)
      saved = probes_.Save(pos + k * block_, buf + k * block_, block_, pattern_);
  });
  if (!saved || !probes_.Commit()) {
    SetHalt(Halt::kRecordFailed, probes_.recordError());
    return false;
  }
  batch_ = points;
  keeps_.assign(points.size(), 0);
  ForRuns(points, most, [&](std::size_t first, std::size_t n) {
    FillProbe(salt_, points[first], block_, io_.get(), n * block_);
    report_.bytesWritten += n * block_;
    WriteAt(probes_, points[first], io_.get(), n * block_);  // a failure shows on the read-back
  });
  Flush();  // what a drive keeps only in its cache is what the check must not be fooled by
  raw_seam::CallStepHook(batches_++, raw_seam::StepPoint::kPatternOnDevice);
  return true;
}

// Writes the batch back, newest first, one short freeze per piece of up to kRestorePiece, but
// only where a block still holds a probe of ours: a file system thawed in between may have
// written there, and that is never undone. Each piece is flushed once and read back; the batch is
// marked done when all of it is back. False when some block could not be put back: its data stays
// pending in the record, and the check goes no further.
bool Checker::RestoreBatch() {
  if (!probes_.pending()) return true;
  std::vector<ProbeRun> runs;
  ForRuns(batch_, kRestorePiece, [&](std::size_t first, std::size_t n) {
    runs.push_back({first, n});
  });
  std::reverse(runs.begin(), runs.end());  // newest first
  bool back = true;
  for (std::size_t i = 0; i < runs.size();) {
    std::vector<ProbeRun> piece;
    std::size_t bytes = 0;
    for (; i < runs.size() && (piece.empty() || bytes + runs[i].n * block_ <= kRestorePiece); ++i) {
      piece.push_back(runs[i]);
      bytes += runs[i].n * block_;
    }
    GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
    back = RestorePiece(piece) && back;
    if (halt_ == Halt::kRecordFailed) break;
  }
  if (back && !probes_.Done()) {
    SetHalt(Halt::kRecordFailed, probes_.recordError());
    back = false;
  }
  batch_.clear();
  keeps_.clear();
  if (!back) SetHalt(Halt::kNotRestored, 0);
  return back;
}

// Runs of probe blocks laid out one after another in io_ (what the drive holds) and back_ (what
// the record saved).
bool Checker::RestorePiece(const std::vector<ProbeRun>& runs) {
  uint8_t* got = io_.get();
  uint8_t* saved = back_.get();
  std::vector<char> put;
  std::size_t at = 0;
  for (const ProbeRun& r : runs) {
    const uint64_t pos = batch_[r.first];
    const bool readable = ReadAt(pos, got + at, r.n * block_);
    for (std::size_t k = 0; k < r.n; ++k, at += block_) {
      if (!probes_.record()->ReadSaved(r.first + k, saved + at)) {
        SetHalt(Halt::kRecordFailed, probes_.recordError());
        return false;
      }
      uint64_t stamp = 0;
      put.push_back(!readable || (std::memcmp(got + at, saved + at, block_) != 0 &&
                                  Classify(got + at, pos + k * block_, &stamp) != Seen::kBad));
    }
  }
  for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
    at = 0;
    for (const ProbeRun& r : runs) {
      const uint64_t pos = batch_[r.first];
      // Top down within a run: the order the blocks were written in does not matter within one
      // write.
      for (std::size_t k = r.n; k-- > 0;) {
        if (!put[at / block_ + k]) continue;
        std::size_t a = k;
        while (a > 0 && put[at / block_ + a - 1]) --a;
        WriteAt(probes_, pos + a * block_, saved + at + a * block_, (k - a + 1) * block_);
        k = a;
      }
      at += r.n * block_;
    }
    // Written back but not flushed is not back: a power cut could still take it.
    if (Flush() != 0) continue;
    bool all = true;
    at = 0;
    for (const ProbeRun& r : runs) {
      const uint64_t pos = batch_[r.first];
      if (!ReadAt(pos, got + at, r.n * block_)) std::memset(got + at, 0, r.n * block_);
      for (std::size_t k = 0; k < r.n; ++k, at += block_) {
        if (!put[at / block_]) continue;
        // Where the drive was not seen to keep a probe (past a counterfeit's real size, a bad
        // block) it keeps no data either: nothing of the user's was there to put back.
        if (std::memcmp(got + at, saved + at, block_) == 0 || !keeps_[r.first + k])
          put[at / block_] = 0;
        else
          all = false;
      }
    }
    if (all) return true;
    if (halt_ == Halt::kRefused) break;
  }
  at = 0;
  for (const ProbeRun& r : runs)
    for (std::size_t k = 0; k < r.n; ++k, at += block_)
      if (put[at / block_]) unrestored_.push_back(batch_[r.first] + k * block_);
  return false;
}

// ---- reading probes back ----

// What the block at `pos` holds: our probe for `pos`, another of ours (*stamp), or neither.
Checker::Seen Checker::Classify(const uint8_t* got, uint64_t pos, uint64_t* stamp) {
  uint64_t o = 0;
  std::memcpy(&o, got, sizeof o);
  if (o % block_ != 0 || o >= size_) return Seen::kBad;
  FillProbe(salt_, o, block_, expect_.get(), block_);
  // A few flipped bits are flash noise, not a foreign block.
  if (DifferingBits(got, expect_.get(), block_) > 8) return Seen::kBad;
  *stamp = o;
  return o == pos ? Seen::kGood : Seen::kAlias;
}

Checker::Seen Checker::ReadProbe(uint64_t pos, uint64_t* stamp) {
  const Seen s = ReadAt(pos, io_.get(), block_) ? Classify(io_.get(), pos, stamp) : Seen::kBad;
  const auto it = std::lower_bound(batch_.begin(), batch_.end(), pos);
  if (it != batch_.end() && *it == pos) keeps_[it - batch_.begin()] = s == Seen::kGood;
  return s;
}

void Checker::NoteAlias(uint64_t pos, uint64_t stamp) {
  const uint64_t d = pos > stamp ? pos - stamp : stamp - pos;
  aliasGcd_ = std::gcd(aliasGcd_, d);
}

// Reads the top's blocks in random order; returns the bad ones' offsets.
std::vector<uint64_t> Checker::ReadTop(std::size_t sample) {
  std::vector<uint64_t> order;
  for (uint64_t p = top_; p < size_; p += block_) order.push_back(p);
  std::shuffle(order.begin(), order.end(), rng_);
  if (sample != 0 && order.size() > sample) order.resize(sample);
  std::vector<uint64_t> bad;
  for (uint64_t p : order) {
    uint64_t stamp = 0;
    const Seen s = ReadProbe(p, &stamp);
    if (s == Seen::kAlias) NoteAlias(p, stamp);
    if (s != Seen::kGood) bad.push_back(p);
  }
  std::sort(bad.begin(), bad.end());
  return bad;
}

// One block every topBytes_ over the drive below the top, in random order.
void Checker::ReadGrid() {
  std::vector<uint64_t> order;
  for (uint64_t p = 0; p < top_; p += topBytes_) order.push_back(p);
  std::shuffle(order.begin(), order.end(), rng_);
  for (uint64_t p : order) {
    if (StopRequested()) return;
    uint64_t stamp = 0;
    if (ReadProbe(p, &stamp) != Seen::kBad && stamp != p) NoteAlias(p, stamp);
  }
}

// ---- filler ----

// The drive's own data written back unchanged, [from - bytes, from), top down, one piece per
// short freeze. It pushes earlier writes out of a drive's cache. Each piece still goes through
// the record: a write cut short can tear even the bytes it rewrites. A piece is as much as the
// drive writes in about kFillerTarget, so a fast stick takes few flushes and a slow one short
// freezes.
uint64_t Checker::Filler(uint64_t from, uint64_t bytes, uint64_t floor) {
  uint64_t done = 0;
  while (done < bytes && from > floor && !StopRequested() && Going()) {
    const uint64_t len = std::min({fillerPiece_, bytes - done, from - floor});
    const uint64_t pos = from - len;
    const auto started = Clock::now();
    {
      GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
      FillerPiece(pos, len);
    }
    const auto took =
        std::max<Clock::duration>(Clock::now() - started, std::chrono::microseconds(1));
    const double fits = static_cast<double>(len) * (kFillerTarget / took);
    fillerPiece_ = std::clamp<uint64_t>(static_cast<uint64_t>(fits) / kFillerChunk * kFillerChunk,
                                        kFillerChunk, kMaxFillerPiece);
    report_.bytesWritten += len;
    from = pos;
    done += len;
  }
  return done;
}

// Reads the piece chunk by chunk into the record (probe blocks in the way left out: writing them
// again would put them back in the cache this is meant to empty), then writes it back from the
// record, flushes, and reads it back.
void Checker::FillerPiece(uint64_t pos, uint64_t len) {
  struct Part {
    uint64_t at, n;
  };
  std::vector<Part> parts;
  bool saved = filler_.Begin();
  for (uint64_t chunk = pos; chunk < pos + len && saved; chunk += kFillerChunk) {
    const uint64_t n = std::min(kFillerChunk, pos + len - chunk);
    if (!ReadAt(chunk, io_.get(), n)) continue;  // nothing to rewrite that could be read
    uint64_t run = chunk;
    auto add = [&](uint64_t from, uint64_t to) {
      if (to <= from || !saved) return;
      saved = filler_.Save(from, io_.get() + (from - chunk), static_cast<uint32_t>(to - from), {});
      parts.push_back({from, to - from});
    };
    for (auto it = std::lower_bound(batch_.begin(), batch_.end(), chunk);
         it != batch_.end() && *it < chunk + n; ++it) {
      add(run, *it);
      run = *it + block_;
    }
    add(run, chunk + n);
  }
  if (parts.empty() && saved) {
    filler_.Done();
    return;
  }
  if (!saved || !filler_.Commit()) {
    SetHalt(Halt::kRecordFailed, filler_.recordError());
    return;
  }
  auto savedData = [&](std::size_t i) { return filler_.record()->ReadSaved(i, io_.get()); };
  for (std::size_t i = 0; i < parts.size() && Going(); ++i) {
    if (!savedData(i)) {
      SetHalt(Halt::kRecordFailed, filler_.recordError());
      return;
    }
    WriteAt(filler_, parts[i].at, io_.get(), parts[i].n);
  }
  int flushed = Flush();
  // Read back: where it differs, once more. A drive that still answers differently keeps no
  // data there (past a counterfeit's real size): what it answered before was made up too.
  for (std::size_t i = 0; i < parts.size() && halt_ != Halt::kRefused; ++i) {
    if (!savedData(i)) {
      SetHalt(Halt::kRecordFailed, filler_.recordError());
      return;
    }
    for (int attempt = 0; attempt < 2 && halt_ != Halt::kRefused; ++attempt) {
      if (ReadAt(parts[i].at, back_.get(), parts[i].n) &&
          std::memcmp(back_.get(), io_.get(), parts[i].n) == 0)
        break;
      if (attempt == 0) {
        WriteAt(filler_, parts[i].at, io_.get(), parts[i].n);
        flushed = Flush();
      }
    }
  }
  // Unflushed is not back: the piece stays pending, and a repair checks it.
  if (flushed != 0) {
    for (const Part& part : parts) unrestored_.push_back(part.at);
    SetHalt(Halt::kNotRestored, flushed);
    return;
  }
  if (!filler_.Done()) SetHalt(Halt::kRecordFailed, filler_.recordError());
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

// [lo, hi): lo is the highest block start known to keep data plus a block, hi the lowest known
// not to; the edge lies in between.
void Checker::FindEdge(uint64_t lo, uint64_t hi) {
  const int samples = evictBytes_ > 0 ? kSamplesPerCachedRound : kSamplesPerRound;
  int round = 0;
  while (hi > lo && Going()) {
    if (StopRequested()) {
      report_.end = CapacityReport::End::kStopped;
      return;
    }
    ++round;
    Progress("黑块检测：寻找真实容量的边界（第" + std::to_string(round) + "轮）");
    const uint64_t blocks = (hi - lo) / block_;
    const uint64_t n = std::min<uint64_t>(samples, blocks);
    std::vector<uint64_t> points;
    for (uint64_t i = 0; i < n; ++i) points.push_back(lo + (blocks * (i + 1) / (n + 1)) * block_);
    if (n == blocks)
      for (uint64_t i = 0; i < n; ++i) points[i] = lo + i * block_;
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<Seen> seen(points.size(), Seen::kBad);
    {
      GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
      if (!Place(points)) return;
    }
    // Whatever a cache held of these has to go before a good read-back counts.
    if (evictBytes_ > 0) {
      Filler(top_, evictBytes_, floor_);
      if (StopRequested() || !Going()) {
        RestoreBatch();
        if (StopRequested()) report_.end = CapacityReport::End::kStopped;
        return;
      }
    }
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng_);
    for (std::size_t i : order) {
      uint64_t stamp = 0;
      seen[i] = ReadProbe(points[i], &stamp);
      if (seen[i] == Seen::kAlias) NoteAlias(points[i], stamp);
    }
    if (!RestoreBatch()) return;
    for (std::size_t i = 0; i < points.size(); ++i)
      sink_.Region({RawCheck::kCapacity, points[i], block_, 0, 0,
                    seen[i] == Seen::kGood    ? RegionVerdict::kGood
                    : seen[i] == Seen::kAlias ? RegionVerdict::kAlias
                                              : RegionVerdict::kBad});
    // The edge: the lowest bad sample with only bad ones above it.
    std::size_t edge = points.size();
    while (edge > 0 && seen[edge - 1] != Seen::kGood) --edge;
    for (std::size_t i = 0; i < edge; ++i)
      if (seen[i] != Seen::kGood) ++report_.badBlocks;
    const uint64_t newHi = edge < points.size() ? points[edge] : hi;
    const uint64_t newLo = edge > 0 ? points[edge - 1] + block_ : lo;
    if (n == blocks) {
      report_.realBytes = newHi;
      return;
    }
    lo = newLo;
    hi = newHi;
    // Where every round costs a cache's worth of filler, the MiB is close enough.
    if (evictBytes_ > 0 && hi - lo <= kMiB) break;
  }
  report_.realBytes = hi;
}

// The top, the alias grid and the cache filler, with the top's probes on the drive throughout.
void Checker::Probe() {
  const uint64_t floor = floor_;
  bool cacheSuspect = false;
  Progress("黑块检测：测试u盘末端");
  std::vector<uint64_t> top;
  for (uint64_t p = top_; p < size_; p += block_) top.push_back(p);
  {
    GuardedSpan span(freeze_, place_.mountPoint, &report_.longestFreezeSeconds);
    if (!Place(top)) return;
  }
  if (!Going()) return;
  topBad_ = ReadTop();
  if (aliasGcd_ == 0 && topBad_.empty()) {
    ReadGrid();
    if (StopRequested() && aliasGcd_ == 0) {
      report_.end = CapacityReport::End::kStopped;
      return;
    }
    // A clean top may be a cache's answer: filler, doubling, until the top shows a fault.
    uint64_t filled = 0, step = kMiB;
    const uint64_t most = std::min(kCacheFiller, top_ > floor ? top_ - floor : 0);
    while (aliasGcd_ == 0 && filled < most && !StopRequested() && Going()) {
      Progress("黑块检测：排除u盘缓存的干扰（" + std::to_string((filled + step) / kMiB) + "M）");
      filled += Filler(top_ - filled, std::min(step, most - filled), floor);
      if (!Going() || !ReadTop(64).empty()) break;
      step = std::min<uint64_t>(step * 2, 32 * kMiB);
    }
    if (!Going()) return;
    if (filled >= most || StopRequested()) {
      topBad_ = ReadTop();
      ReadGrid();  // in case a drive puts aliased writes in place only when its cache lets go
    } else {
      cacheSuspect = true;
      report_.cacheBytes = filled;
    }
    if (StopRequested() && aliasGcd_ == 0 && topBad_.empty() && filled < most)
      report_.end = CapacityReport::End::kStopped;
  }
  if (report_.end == CapacityReport::End::kCompleted &&
      (cacheSuspect || (!topBad_.empty() && topBad_.size() * block_ < size_ - top_))) {
    // Some of the top kept its data: bad blocks, or a cache still answering for the part
    // written last. As much filler again as the cache took, then the whole top once more.
    Progress("黑块检测：排除u盘缓存的干扰（" + std::to_string(report_.cacheBytes / kMiB) + "M）");
    const uint64_t more = std::max<uint64_t>(2 * (report_.cacheBytes + topBytes_), 4 * kMiB);
    const uint64_t done =
        Filler(top_ - report_.cacheBytes, std::min(more, top_ - report_.cacheBytes - floor), floor);
    if (!Going()) return;
    evictBytes_ = report_.cacheBytes + done;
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
    sink_.Line("磁盘设备 " + place_.device + " 偏移 " + std::to_string(off) +
               " 字节处的原数据无法写回，已保留在恢复记录中，可运行 " + kRepairCommand);
  }
  if (report_.unrestored) report_.end = CapacityReport::End::kHalted;
  if (report_.kind == CapacityReport::Kind::kGood && report_.badBlocks > 0)
    report_.kind = CapacityReport::Kind::kDamaged;
  Facts();
  Progress("");
  report_.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return report_;
}

std::string Mib(uint64_t bytes) {
  return std::to_string(bytes / kMiB) + "M";
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

std::string TooSmallLine(const std::string& device, uint64_t size) {
  return "磁盘设备 " + device + " 太小（" + std::to_string(size / 1024) + "K），无法做黑块检测";
}

}  // namespace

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
    sink.Line(OutOfMemoryLine("黑块检测"));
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
    sink.Line(OpeningLine(session, "黑块检测"));
    return report;
  }
  if (session.drive()->Size() < 4 * kMiB) {
    sink.Line(TooSmallLine(session.device(), session.drive()->Size()));
    return report;
  }
  record::RecordError why;
  auto probes = session.MakeRecord(kCapacityProbeBatchBytes, &why);
  auto filler = probes ? session.MakeRecord(kCapacityFillerBatchBytes, &why) : nullptr;
  if (!probes || !filler) {
    sink.Line(RecordRefusalLine(why));
    return report;
  }
  return CheckCapacityOn(
      {session.drive(), session.device(), session.driveText(), probes.get(), filler.get()}, sink);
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
  return CheckCapacity(*RawSession::Open(target, true), out);
}

raw::Outcome OutcomeOf(const CapacityReport& r) {
  using End = raw::Outcome::End;
  raw::Outcome o;
  o.notRestored = r.unrestored;
  switch (r.end) {
    case CapacityReport::End::kCompleted:
      o.end = End::kCompleted;
      o.driveFaults = r.kind != CapacityReport::Kind::kGood;
      break;
    case CapacityReport::End::kNotStarted:
      o.end = End::kNotStarted;
      break;
    case CapacityReport::End::kStopped:
      o.end = End::kStopped;
      break;
    case CapacityReport::End::kHalted:
      o.end = End::kHalted;
      break;
  }
  // A check that did not start leaves the drive as it was: the fill after it decides by its
  // verdict.
  o.nextMayStart = r.end != CapacityReport::End::kStopped && !r.unrestored;
  return o;
}

std::vector<std::string> CapacityVerdictLines(const CapacityReport& r) {
  const std::string took = "用时" + Seconds(r.seconds) + "秒";
  switch (r.end) {
    case CapacityReport::End::kNotStarted:
      return {};
    case CapacityReport::End::kStopped:
      return {"检测已中止：未得出结论，写过的位置都已恢复原样（" + took + "）"};
    case CapacityReport::End::kHalted:
      return {"检测未完成，未得出结论（" + took + "）"};
    case CapacityReport::End::kCompleted:
      break;
  }
  const std::string announced = Mib(r.announcedBytes);
  switch (r.kind) {
    case CapacityReport::Kind::kGood:
      return {"未发现虚标容量的迹象（标称" + announced + "）；抽查不等于写满全盘，" + took};
    case CapacityReport::Kind::kDamaged:
      return {"u盘有坏块：抽查的位置中有" + std::to_string(r.badBlocks) +
                  "处存不住数据；容量没有虚标（标称" + announced + "），" + took,
              "坏块上的文件可能损坏，请用坏块检测查看全盘"};
    case CapacityReport::Kind::kLimbo:
    case CapacityReport::Kind::kWraparound: {
      const std::string how = r.kind == CapacityReport::Kind::kWraparound
                                  ? "超出部分的写入会覆盖前面的数据"
                                  : "超出部分的写入会丢失";
      return {"警告：这是虚标容量的u盘！实际容量约" + Mib(r.realBytes) + "，标称" + announced +
                  "（" + how + "），" + took,
              "存放在" + Mib(r.realBytes) + "以后的文件会损坏或丢失；只应使用前" +
                  Mib(r.realBytes) + "，或换一个u盘"};
    }
  }
  return {};
}

}  // namespace korvane
