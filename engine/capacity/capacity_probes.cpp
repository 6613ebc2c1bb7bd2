// SPDX-License-Identifier: GPL-3.0-or-later
// The check's transfers: probe blocks saved durably, written, read back and written back newest
// first; filler that is the drive's own data written back unchanged.
#include <algorithm>
#include <cstring>

#include "engine/capacity/capacity_checker.h"
#include "engine/drive/scan_device.h"
#include "engine/raw/guarded_span.h"
#include "engine/raw/probe_pattern.h"
#include "engine/raw/raw_seam.h"
#include "engine/run/stop_request.h"

namespace korvane::capacity_internal {

bool Checker::Allocated() {
  io_ = AllocateAligned(std::max(kFillerChunk, kMaxTopBytes));
  back_ = AllocateAligned(std::max(kFillerChunk, kRestorePiece));
  expect_ = AllocateAligned(block_);
  piece_ = quick_ ? AllocateAligned(kFillerChunk) : AllocateAligned(kMaxFillerPiece);
  return io_ && back_ && expect_ && piece_;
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
  return ReadProbes(pos, 1, stamp);
}

// The blocks [pos, pos + n blocks) in one read, each classified; what the first one shows.
Checker::Seen Checker::ReadProbes(uint64_t pos, std::size_t n, uint64_t* stamps) {
  const bool read = ReadAt(pos, io_.get(), n * block_);
  Seen first = Seen::kBad;
  for (std::size_t k = 0; k < n; ++k) {
    const uint64_t at = pos + k * block_;
    // One unreadable block makes no bad neighbours: then each is read alone.
    const bool got = read || (n > 1 && ReadAt(at, io_.get() + k * block_, block_));
    const Seen s = got ? Classify(io_.get() + k * block_, at, &stamps[k]) : Seen::kBad;
    const auto it = std::lower_bound(batch_.begin(), batch_.end(), at);
    if (it != batch_.end() && *it == at) keeps_[it - batch_.begin()] = s == Seen::kGood;
    if (k == 0) first = s;
    seen_[k] = s;
  }
  return first;
}

void Checker::NoteAlias(uint64_t pos, uint64_t stamp) {
  const uint64_t d = pos > stamp ? pos - stamp : stamp - pos;
  aliasGcd_ = std::gcd(aliasGcd_, d);
}

// Reads the top's blocks in random order — `sample` single blocks, or all of it a run of
// kTopReadBlocks at a time, the runs in random order — and returns the bad ones' offsets.
std::vector<uint64_t> Checker::ReadTop(std::size_t sample) {
  const std::size_t run = sample != 0 ? 1 : kTopReadBlocks;
  std::vector<uint64_t> order;
  for (uint64_t p = top_; p < size_; p += run * block_) order.push_back(p);
  std::shuffle(order.begin(), order.end(), rng_);
  if (sample != 0 && order.size() > sample) order.resize(sample);
  std::vector<uint64_t> bad;
  uint64_t stamps[kTopReadBlocks];
  for (uint64_t p : order) {
    const std::size_t n = std::min<uint64_t>(run, (size_ - p) / block_);
    ReadProbes(p, n, stamps);
    for (std::size_t k = 0; k < n; ++k) {
      const uint64_t at = p + k * block_;
      if (seen_[k] == Seen::kAlias) NoteAlias(at, stamps[k]);
      if (seen_[k] != Seen::kGood) bad.push_back(at);
    }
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

// Reads the piece chunk by chunk into memory and the record (probe blocks in the way left out:
// writing them again would put them back in the cache this is meant to empty), then writes it
// back, flushes, and reads it back. The piece is written back from memory, not read again from
// the record: those are the bytes the record hashed and made durable, and reading them back
// would only come from the system's cache and hash them twice more.
void Checker::FillerPiece(uint64_t pos, uint64_t len) {
  struct Part {
    uint64_t at, n;
    uint8_t* data;
  };
  std::vector<Part> parts;
  bool saved = filler_.Begin();
  SaveAhead ahead(filler_);  // the record takes one chunk while the next is read
  uint8_t* const piece = piece_.get();
  for (uint64_t chunk = pos; chunk < pos + len && saved; chunk += kFillerChunk) {
    const uint64_t n = std::min(kFillerChunk, pos + len - chunk);
    uint8_t* const data = piece + (chunk - pos);
    if (!ReadAt(chunk, data, n)) continue;  // nothing to rewrite that could be read
    uint64_t run = chunk;
    auto add = [&](uint64_t from, uint64_t to) {
      if (to <= from || !saved) return;
      saved = ahead.Save(from, data + (from - chunk), static_cast<uint32_t>(to - from), {});
      parts.push_back({from, to - from, data + (from - chunk)});
    };
    for (auto it = std::lower_bound(batch_.begin(), batch_.end(), chunk);
         it != batch_.end() && *it < chunk + n; ++it) {
      add(run, *it);
      run = *it + block_;
    }
    add(run, chunk + n);
  }
  saved = ahead.Wait() && saved;
  if (parts.empty() && saved) {
    filler_.Done();
    return;
  }
  if (!saved || !filler_.Commit()) {
    SetHalt(Halt::kRecordFailed, filler_.recordError());
    return;
  }
  for (std::size_t i = 0; i < parts.size() && Going(); ++i)
    WriteAt(filler_, parts[i].at, parts[i].data, parts[i].n);
  int flushed = Flush();
  // Read back: where it differs, once more. A drive that still answers differently keeps no
  // data there (past a counterfeit's real size): what it answered before was made up too.
  for (std::size_t i = 0; i < parts.size() && halt_ != Halt::kRefused; ++i) {
    for (int attempt = 0; attempt < 2 && halt_ != Halt::kRefused; ++attempt) {
      if (ReadAt(parts[i].at, back_.get(), parts[i].n) &&
          std::memcmp(back_.get(), parts[i].data, parts[i].n) == 0)
        break;
      if (attempt == 0) {
        WriteAt(filler_, parts[i].at, parts[i].data, parts[i].n);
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

}  // namespace korvane::capacity_internal
