// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks the fill writes. Every 4 KiB block starts with a stamp — a magic word, the run's id,
// the block's position in the fill and a check word over the three — and goes on with bytes from a
// fast generator seeded by run and position. So a block read back at the wrong place is known as
// the block it is (the drive's addresses alias), a block of an earlier run is never taken for one
// of this run's, and zeros or made-up bytes are told apart from a few flipped bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

inline constexpr uint32_t kFillBlock = 4096;

// What a block read back holds.
enum class BlockClass : uint8_t {
  kGood,         // exactly what was written there
  kChanged,      // what was written there, with a few bits flipped
  kOverwritten,  // another block of this run: a later write landed here
  kZeros,        // all zero
  kCorrupt,      // anything else: made-up bytes, stale data, another run's block
  kUnreadable,   // the read failed
};
inline constexpr int kBlockClasses = 6;

// Fills `length` bytes (whole blocks) with the blocks of `run` from fill position `firstIndex` on.
void FillBlocks(uint64_t run, uint64_t firstIndex, uint8_t* out, std::size_t length);

// The class of `got`, read where block `index` of `run` was written. For kOverwritten,
// *otherIndex is the position whose block it holds.
BlockClass ClassifyBlock(const uint8_t* got, uint64_t run, uint64_t index, uint64_t* otherIndex);

// The stamp of `block`, when it is a whole stamp of some run (magic and check word agree).
bool ReadStamp(const uint8_t* block, uint64_t* run, uint64_t* index);

}  // namespace korvane
