// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/map/code_points.h"

namespace korvane::map {

// Builds JSON text in one growing string and works out where commas go from a stack with one flag
// per open container. Keys, scalars and opening brackets pass through Separate, which settles the
// comma and a pending line break first; closing brackets write only the break. The caller pairs
// each Begin with its End and gives each Key one value. Strings and keys go through JsonQuoted, so
// both are escaped alike.
std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  ForEachCodePoint(text, [&out](unsigned cp, std::string_view bytes) {
    switch (cp) {
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\t':
        out += "\\t";
        return;
      default:
        break;
    }
    if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&') {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
    } else if (cp == 0xFFFD) {
      out += "\xEF\xBF\xBD";
    } else {
      out += bytes;
    }
  });
  return out + "\"";
}

void JsonWriter::Separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!filled_.empty()) {
    // The first item finds false and takes no comma; the second finds true and does, so [1,2] gets
    // just one.
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
  }
  if (breakPending_) {
    out_ += '\n';
    out_ += break_;
    breakPending_ = false;
  }
}

void JsonWriter::Value(std::string_view literal) {
  Separate();
  out_ += literal;
}

JsonWriter& JsonWriter::BeginObject() {
  Value("{");
  // Pushed after Value, so that the comma is settled in the parent's flag, not the new
  // container's.
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  Value("[");
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  if (breakPending_) {
    out_ += '\n';
    out_ += break_;
    breakPending_ = false;
  }
  if (!filled_.empty()) filled_.pop_back();
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  if (breakPending_) {
    out_ += '\n';
    out_ += break_;
    breakPending_ = false;
  }
  if (!filled_.empty()) filled_.pop_back();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  Separate();
  out_ += JsonQuoted(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Value(JsonQuoted(text));
  return *this;
}

JsonWriter& JsonWriter::Number(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  Value(std::isfinite(v) && ec == std::errc() ? std::string_view(buf, end - buf) : "null");
  return *this;
}

JsonWriter& JsonWriter::Fixed(double v, int decimals) {
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals. A longer result sets ec and becomes null.
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  Value(std::isfinite(v) && ec == std::errc() ? std::string_view(buf, end - buf) : "null");
  return *this;
}

JsonWriter& JsonWriter::Int(uint64_t v) {
  // The largest uint64_t has 20 digits, so the conversion fits.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  Value(std::string_view(buf, end - buf));
  return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
  Value(v ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Value("null");
  return *this;
}

JsonWriter& JsonWriter::Break(std::string_view indent) {
  break_ = indent;
  breakPending_ = true;
  return *this;
}

}  // namespace korvane::map
