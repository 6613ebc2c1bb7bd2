// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/fill_pattern.h"

#include <bit>
#include <cstring>

namespace korvane {

namespace {

// Makes every block from its run and index alone, so a read-back is checked by generating the
// expected block again instead of keeping a copy. ClassifyBlock compares against the block that
// belongs there, and turns to the stamp only when that fails, to find which block it holds
// instead.
constexpr uint64_t kMagic = 0x314C4C4946564B2Eull;  // ".KVFILL1"
constexpr std::size_t kWords = kFillBlock / 8;
constexpr std::size_t kStampWords = 4;
// More flipped bits than this is not flash noise.
constexpr std::size_t kChangedBits = 32;

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t CheckWord(uint64_t run, uint64_t index) {
  // Depends on both run and index, so a stamp with either one damaged fails ReadStamp.
  return Mix(kMagic ^ Mix(run) ^ (index * 0x9E3779B97F4A7C15ull));
}

void FillOne(uint64_t run, uint64_t index, uint64_t* w) {
  w[0] = kMagic;
  w[1] = run;
  w[2] = index;
  w[3] = CheckWord(run, index);
  // xorshift64*, seeded apart for every block; never zero.
  uint64_t x = Mix(run ^ Mix(index + 1)) | 1;
  for (std::size_t i = kStampWords; i < kWords; ++i) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    w[i] = x * 0x2545F4914F6CDD1Dull;
  }
}

// Bits in which `got` differs from block `index` of `run`; stops counting past `most`.
std::size_t BitsOff(const uint8_t* got, uint64_t run, uint64_t index, std::size_t most) {
  alignas(64) uint64_t want[kWords];
  FillOne(run, index, want);
  std::size_t bits = 0;
  for (std::size_t i = 0; i < kWords; ++i) {
    uint64_t g;
    std::memcpy(&g, got + i * 8, 8);
    bits += static_cast<std::size_t>(std::popcount(g ^ want[i]));
    // The count can end above `most` by up to 64, so callers may only ask whether it passed the
    // limit: 30 and then a word 40 off gives 70.
    if (bits > most) break;
  }
  return bits;
}

bool AllZero(const uint8_t* p) {
  uint64_t acc = 0;
  for (std::size_t i = 0; i < kWords; ++i) {
    uint64_t v;
    std::memcpy(&v, p + i * 8, 8);
    acc |= v;
  }
  return acc == 0;
}

}  // namespace

void FillBlocks(uint64_t run, uint64_t firstIndex, uint8_t* out, std::size_t length) {
  // A tail shorter than a block is left untouched. `out` must be aligned for uint64_t.
  for (std::size_t at = 0; at + kFillBlock <= length; at += kFillBlock)
    FillOne(run, firstIndex + at / kFillBlock, reinterpret_cast<uint64_t*>(out + at));
}

bool ReadStamp(const uint8_t* block, uint64_t* run, uint64_t* index) {
  uint64_t w[kStampWords];
  std::memcpy(w, block, sizeof w);
  if (w[0] != kMagic || w[3] != CheckWord(w[1], w[2])) return false;
  *run = w[1];
  *index = w[2];
  return true;
}

BlockClass ClassifyBlock(const uint8_t* got, uint64_t run, uint64_t index, uint64_t* otherIndex) {
  const std::size_t off = BitsOff(got, run, index, kChangedBits);
  if (off == 0) return BlockClass::kGood;
  // 1 to 32 bits off is kChanged, even where the flips hit the stamp; from 33 on the block is
  // looked at further.
  if (off <= kChangedBits) return BlockClass::kChanged;
  if (AllZero(got)) return BlockClass::kZeros;
  uint64_t stampRun = 0, stampIndex = 0;
  // A matching stamp is not enough: the rest must also be that block's, within 32 bits. A block
  // with its own index but too many flips ends as kCorrupt.
  if (ReadStamp(got, &stampRun, &stampIndex) && stampRun == run && stampIndex != index &&
      BitsOff(got, run, stampIndex, kChangedBits) <= kChangedBits) {
    if (otherIndex != nullptr) *otherIndex = stampIndex;
    return BlockClass::kOverwritten;
  }
  return BlockClass::kCorrupt;
}

}  // namespace korvane
