// SPDX-License-Identifier: GPL-3.0-or-later
// The capacity check's probe blocks: each starts with its own offset on the device (unsalted:
// the drive knows where it is anyway) and goes on with pseudo-random bytes from a per-run salt and
// that offset, so a block read at the wrong place is recognised as another probe, and nothing a
// drive makes up (zeros, garbage, stale data) passes for one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane {

// A run's salt and its block size in one 64-bit seed, as the recovery record keeps a pattern:
// the low 56 bits are the salt, the top 8 the block size's log2.
inline constexpr uint64_t kProbeSaltMask = (uint64_t{1} << 56) - 1;
inline uint64_t ProbeSeed(uint64_t salt, uint32_t blockBytes) {
  return (salt & kProbeSaltMask) |
         (uint64_t{static_cast<uint32_t>(std::countr_zero(blockBytes))} << 56);
}
inline uint64_t ProbeSaltOf(uint64_t seed) {
  return seed & kProbeSaltMask;
}
inline uint32_t ProbeBlockOf(uint64_t seed) {
  const uint64_t log2 = seed >> 56;
  return log2 < 32 ? uint32_t{1} << log2 : 0;
}

// Fills [deviceOffset, deviceOffset + length) with probe blocks of `blockBytes` (length and
// deviceOffset are multiples of it).
inline void FillProbe(uint64_t salt, uint64_t deviceOffset, uint32_t blockBytes, uint8_t* out,
                      std::size_t length) {
  for (std::size_t at = 0; at < length; at += blockBytes) {
    const uint64_t offset = deviceOffset + at;
    uint64_t* words = reinterpret_cast<uint64_t*>(out + at);
    words[0] = offset;
    // xorshift64*, seeded apart for every block; never zero.
    uint64_t x = (salt ^ (offset * 0x9E3779B97F4A7C15ull)) | 1;
    for (std::size_t i = 1; i < blockBytes / 8; ++i) {
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      words[i] = x * 0x2545F4914F6CDD1Dull;
    }
  }
}

inline std::size_t DifferingBits(const uint8_t* a, const uint8_t* b, std::size_t length) {
  std::size_t bits = 0;
  for (std::size_t i = 0; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    bits += static_cast<std::size_t>(std::popcount(x ^ y));
    if (bits > 64) break;  // far past noise: no need to count on
  }
  return bits;
}

}  // namespace korvane
