// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 against published test vectors, fed whole and in pieces of awkward sizes: the record's
// checksums must not change with the way the data arrives, nor with the code that hashes it.
#include "engine/raw/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvane {
namespace {

struct Vector {
  const char* name;
  std::string message;
  const char* hex;
};

std::vector<Vector> Vectors() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"four blocks",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // 55 and 56 bytes: the length still fits the first block, and no longer does.
      {"55 bytes", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256Test, PublishedVectorsWholeAndInPieces) {
  for (const Vector& v : Vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(HexOf(Sha256Of(v.message.data(), v.message.size())), v.hex);
    // Pieces that cut blocks anywhere, an empty piece among them.
    for (std::size_t piece : {1, 3, 63, 64, 65, 4096}) {
      SCOPED_TRACE(piece);
      Sha256 s;
      s.Update(v.message.data(), 0);
      for (std::size_t at = 0; at < v.message.size(); at += piece)
        s.Update(v.message.data() + at, std::min(piece, v.message.size() - at));
      EXPECT_EQ(HexOf(s.Final()), v.hex);
    }
  }
}

TEST(Sha256Test, HexIsLowerCaseTwoDigitsPerByte) {
  Digest d{};
  d[0] = 0x0f;
  d[1] = 0xa0;
  d[31] = 0xff;
  EXPECT_EQ(HexOf(d), "0fa0" + std::string(58, '0') + "ff");
}

}  // namespace
}  // namespace korvane
