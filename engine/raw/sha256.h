// SHA-256, for the recovery record's checksums and the tests' per-MiB comparisons. Uses the x86
// SHA instructions where the processor has them (about five times faster), portable code elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

using Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t length);
  Digest Final();

 private:
  void Block(const uint8_t* p);
  void Blocks(const uint8_t* p, std::size_t count);
  uint32_t state_[8];
  uint8_t buffer_[64];
  std::size_t used_ = 0;
  uint64_t total_ = 0;
};

Digest Sha256Of(const void* data, std::size_t length);
std::string HexOf(const Digest& digest);

}  // namespace korvane
