// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as korvane-raw's arguments (split at NUL bytes), the way the helper reads them.
// Beyond "no crash, no hang": what it accepts must render to arguments that parse back to the
// same invocation, so the window and the helper can never mean two things by one command line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/raw/invocation.h"

using korvane::raw::Invocation;

namespace {

std::optional<Invocation> ParseWords(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"korvane-raw"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return Invocation::Parse(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(data[i]));
  }
  if (size == 0) words.clear();
  const auto inv = ParseWords(words);
  if (!inv) return 0;
  const auto again = ParseWords(inv->Render());
  if (!again || !(*again == *inv)) std::abort();
  return 0;
}
