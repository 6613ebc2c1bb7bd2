// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256, for the recovery record's checksums and the tests' per-MiB comparisons, computed by
// OpenSSL's libcrypto (linked in statically: korvane-raw runs from a private copy, and Korvane
// itself then needs no libcrypto of the machine's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

namespace korvane {

using Digest = std::array<uint8_t, 32>;

// Fed in pieces of any size. A digest that cannot be computed ends the process: a stand-in value
// could make a damaged record look intact.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t length);
  Digest Final();

 private:
  evp_md_ctx_st* context_;
};

Digest Sha256Of(const void* data, std::size_t length);
std::string HexOf(const Digest& digest);

}  // namespace korvane
