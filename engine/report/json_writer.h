// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON writer: it keeps the commas, the caller says where lines break. Strings are
// escaped so that they may stand inside HTML; numbers are written with '.' as the decimal point,
// whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::map {

// A JSON string literal, quotes included: " \ newline tab escaped, other control characters and
// < > & as \u escapes, invalid UTF-8 as U+FFFD.
std::string JsonQuoted(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The next member's name; its value follows.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  // Shortest form that reads back the same; null where JSON has no number.
  JsonWriter& Number(double v);
  // With `decimals` places; null where JSON has no number.
  JsonWriter& Fixed(double v, int decimals);
  JsonWriter& Int(uint64_t v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();

  // A line break, then `indent`, before what comes next (after its comma, if it takes one).
  JsonWriter& Break(std::string_view indent = {});

  // The text so far.
  const std::string& text() const { return out_; }

 private:
  // Before a value or a key: the comma where one is due, then a pending break.
  void Separate();
  void Value(std::string_view literal);

  std::string out_;
  std::string break_;
  bool breakPending_ = false;
  bool afterKey_ = false;
  std::vector<bool> filled_;  // per open container: whether it holds anything yet
};

}  // namespace korvane::map
