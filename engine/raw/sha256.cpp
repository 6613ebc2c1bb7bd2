// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace korvane {

namespace {

[[noreturn]] void Unhashable(const char* step) {
  std::fprintf(stderr, "korvane: SHA-256 (%s) failed; ending rather than trusting a checksum\n",
               step);
  std::abort();
}

const EVP_MD* Algorithm() {
  // Without the machine's openssl.cnf (or OPENSSL_CONF): no setting there may change how the
  // record's checksums are made, nor have a root helper load a module it names. Without the
  // clean-up at exit, which would pull the algorithm from under a thread still hashing.
  static const EVP_MD* const md = [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
      Unhashable("init");
    const EVP_MD* sha = EVP_sha256();
    if (sha == nullptr) Unhashable("init");
    return sha;
  }();
  return md;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_, Algorithm(), nullptr) != 1)
    Unhashable("start");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_);
}

void Sha256::Update(const void* data, std::size_t length) {
  if (length > 0 && EVP_DigestUpdate(context_, data, length) != 1) Unhashable("update");
}

Digest Sha256::Final() {
  Digest out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, out.data(), &length) != 1 || length != out.size())
    Unhashable("final");
  return out;
}

Digest Sha256Of(const void* data, std::size_t length) {
  Digest out{};
  unsigned int written = 0;
  if (EVP_Digest(data, length, out.data(), &written, Algorithm(), nullptr) != 1 ||
      written != out.size())
    Unhashable("digest");
  return out;
}

std::string HexOf(const Digest& digest) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace korvane
