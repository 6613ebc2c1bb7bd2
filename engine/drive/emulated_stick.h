// SPDX-License-Identifier: GPL-3.0-or-later
// A stick in memory, for tests that need no root: honest, or counterfeit in the ways real fakes
// are (addresses that wrap past the real size, writes there that vanish and read back as zeros
// or garbage, a cache that answers for the last of them), with bad MiBs, either sector size, and
// faults switched on at run time. The same kinds as the tests' FUSE drive, without the kernel.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/drive/block_device.h"

namespace korvane {

class EmulatedStick : public BlockDevice {
 public:
  enum class Fake { kHonest, kWrap, kDropZeros, kDropGarbage };
  struct Options {
    uint64_t announcedBytes = 64ull << 20;
    uint64_t realBytes = 0;  // 0: the whole announced size
    Fake fake = Fake::kHonest;
    uint64_t cacheBytes = 0;        // last writes past the real size answered from a cache
    std::vector<uint64_t> badMiBs;  // MiBs of the real store that take no write
    uint32_t sectorBytes = 512;
    uint64_t seed = 1;  // what the stick holds before anyone writes: pseudo-random from this
  };
  explicit EmulatedStick(const Options& options);

  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override;
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override;
  int Flush() override;
  uint64_t Size() const override { return o_.announcedBytes; }
  uint32_t SectorSize() const override { return o_.sectorBytes; }

  // Faults: every transfer touching [first, last] MiB of the announced range fails with EIO; a
  // pulled stick fails everything (ENODEV); a cut power drops every later write without a word.
  void FailReads(uint64_t firstMiB, uint64_t lastMiB);
  // Every read touching [first, last] MiB takes `delayUs` longer, `times` times each MiB (-1:
  // always): a worn stretch, or a passing slow moment.
  void SlowReads(uint64_t firstMiB, uint64_t lastMiB, uint64_t delayUs, int times = -1);
  void FailWrites(uint64_t firstMiB, uint64_t lastMiB);
  void Pull(bool pulled);
  void CutPower();
  void ClearFaults();

  // The real store, bypassing faults, caches and aliases: one digest-like key per MiB, and the
  // bytes of one MiB.
  std::vector<uint64_t> FingerprintPerMiB() const;
  std::string RealMiB(uint64_t index) const;
  uint64_t writes() const;
  uint64_t flushes() const;

 private:
  static constexpr uint64_t kChunk = 1ull << 20;
  static constexpr uint64_t kBlock = 4096;
  struct Range {
    uint64_t first, last;
  };
  bool Hits(const std::vector<Range>& ranges, uint64_t offset, std::size_t length) const;
  int Refusal(const std::vector<Range>& faults, uint64_t offset, std::size_t length) const;
  std::vector<uint8_t>& Chunk(uint64_t index);
  void ReadReal(uint64_t pos, uint8_t* out, std::size_t n) const;
  void WriteReal(uint64_t pos, const uint8_t* in, std::size_t n);
  void ReadPast(uint64_t pos, uint8_t* out, std::size_t n) const;
  void WritePast(uint64_t pos, const uint8_t* in, std::size_t n);
  void Initial(uint64_t pos, uint8_t* out, std::size_t n) const;

  Options o_;
  mutable std::mutex mu_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> chunks_;  // of the real store, by MiB
  // Past the real size, by block, with the order they were written in (least recent first).
  std::unordered_map<uint64_t, std::pair<std::vector<uint8_t>, std::list<uint64_t>::iterator>>
      cache_;
  std::list<uint64_t> cacheOrder_;
  std::vector<Range> failReads_, failWrites_;
  struct SlowRange {
    Range range;
    uint64_t delayUs;
    int times;
    std::unordered_map<uint64_t, int> seen;  // reads so far, by MiB
  };
  std::vector<SlowRange> slowReads_;
  bool pulled_ = false, powerCut_ = false;
  uint64_t writes_ = 0, flushes_ = 0;
};

}  // namespace korvane
