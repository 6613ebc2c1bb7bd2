// SPDX-License-Identifier: GPL-3.0-or-later
// A walk over UTF-8 text by code point, for the escapes of the report's HTML and JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::map {

// Calls out(code point, its bytes) for each character of `text`; invalid UTF-8 bytes come one by
// one as U+FFFD.
template <typename Out>
void ForEachCodePoint(std::string_view text, Out out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = s[i];
    unsigned cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      unsigned v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      bool ok = i + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k) {
        ok = (s[i + k] & 0xC0) == 0x80;
        v = (v << 6) | (s[i + k] & 0x3F);
      }
      const unsigned least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (ok && v >= least && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        len = 1;
      }
    }
    out(cp, text.substr(i, len));
    i += len;
  }
}

}  // namespace korvane::map
