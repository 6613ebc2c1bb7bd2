// SPDX-License-Identifier: GPL-3.0-or-later
// The counterfeit-capacity check's working parts, shared by its files: the search and its verdict
// (capacity_check.cpp) and the probes, their write-backs and the filler (capacity_probes.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/full_io.h"
#include "engine/drive/volume_freeze.h"
#include "engine/raw/recorded_device.h"

namespace korvane::capacity_internal {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1ull << 20;
// The top area. Its image on a wrapping drive has to meet the alias grid, one read every
// topBytes_: the top's own transfers grow with it and the grid's reads shrink, so it grows with
// the square root of the drive (sqrt(size x kGridBlock): a 64 MiB stick 512 KiB and 128 grid
// reads, 2 GiB 2.9 MiB and 720, 16 GiB 8 MiB and 2048), in whole kTopRun, up to what one short
// freeze can save and overwrite on a slow stick.
constexpr uint64_t kMinTopBytes = 512 * 1024;
constexpr uint64_t kMaxTopBytes = 8 * kMiB;
constexpr uint64_t kGridBlock = 4096;
constexpr uint64_t kTopRun = 64 * 1024;
uint64_t TopBytesFor(uint64_t deviceBytes);
// Larger caches than this are not known on sticks; filler beyond it would only cost time.
constexpr uint64_t kCacheFiller = 256 * kMiB;
// What one freeze covers: a piece of filler, or a piece of probes written back. Filler is read
// and written back in chunks; a piece grows on a fast drive to what it writes in kFillerTarget.
constexpr uint64_t kFillerChunk = 4 * kMiB;
constexpr uint64_t kMaxFillerPiece = kCapacityFillerBatchBytes;
constexpr auto kFillerTarget = std::chrono::milliseconds(250);
constexpr uint64_t kRestorePiece = 2 * kMiB;
constexpr int kSamplesPerRound = 16;
constexpr int kSamplesPerCachedRound = 512;
constexpr int kRestoreAttempts = 6;
// The whole top is read this many blocks at a time (the runs in random order): one request per
// 64 KiB rather than per block.
constexpr std::size_t kTopReadBlocks = 16;

// Why the check stopped writing; the first one holds. Each says what the drive is left with.
enum class Halt {
  kNone,
  kRefused,       // the kernel refused a write: nothing more is written but the write-backs
  kRecordFailed,  // the record could not be written: nothing more is written at all
  kNotRestored,   // some region could not be put back: it stays pending in the record
};

class Checker {
 public:
  // `quick`: the first stage only (the top and the alias grid), no filler.
  Checker(const CapacityPlace& place, RawSink& sink, bool quick = false);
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
  Seen ReadProbes(uint64_t pos, std::size_t n, uint64_t* stamps);
  void NoteAlias(uint64_t pos, uint64_t stamp);
  std::vector<uint64_t> ReadTop(std::size_t sample = 0);
  void ReadGrid();
  uint64_t Filler(uint64_t from, uint64_t bytes, uint64_t floor);
  void FillerPiece(uint64_t pos, uint64_t len);
  void Progress(const std::string& text) { sink_.Progress(text); }
  // The bar's share of each stage: the top and the grid, the filler, the edge's rounds.
  void Done(uint32_t permille) { sink_.Fraction(RawCheck::kCapacity, permille); }
  uint64_t FindWrap();
  void Narrow(const std::vector<uint64_t>& points, const std::vector<Seen>& seen, uint64_t* lo,
              uint64_t* hi);
  bool SampleRound(const std::vector<uint64_t>& points, std::vector<Seen>* seen);
  void CachedLook();
  void FindEdge(uint64_t lo, uint64_t hi);
  void Probe();
  void Verdict();
  void Facts();

  const CapacityPlace& place_;
  RawSink& sink_;
  const bool quick_;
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
  AlignedBuffer piece_;             // a piece of filler, as read and saved
  std::vector<uint64_t> batch_;     // the probe blocks on the drive now, sorted: the record's batch
  std::vector<char> keeps_;         // whether the last read of each showed its own probe
  Seen seen_[kTopReadBlocks] = {};  // what ReadProbes found, block by block
  std::vector<uint64_t> unrestored_;
  uint64_t evictBytes_ = 0;  // filler below the top that has been seen to empty the cache
  uint64_t fillerPiece_ = kFillerChunk;
  uint64_t aliasGcd_ = 0;
  Halt halt_ = Halt::kNone;
  int haltError_ = 0;
  uint64_t batches_ = 0;  // probe batches placed: the step hook's count
  std::vector<uint64_t> topBad_;
  std::vector<uint64_t> firstRound_;  // the edge's first samples, read with the top (CachedLook)
  std::vector<Seen> firstSeen_;
  CapacityReport report_;
};

}  // namespace korvane::capacity_internal
