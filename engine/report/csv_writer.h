// SPDX-License-Identifier: GPL-3.0-or-later
// CSV for a spreadsheet (RFC 4180): fields quoted where they must be, CRLF after every record,
// numbers with a '.' whatever the locale the window runs in (a comma would split the field).
#pragma once

#include <concepts>
#include <string>

namespace korvane::report {

// A field quoted where it holds a comma, quote, CR or LF (quotes doubled). Text that a
// spreadsheet would take for a formula (= + - @ at the start) gets a leading apostrophe.
std::string CsvField(const std::string& text, bool isText = true);

// `v` with one decimal and a '.'; empty where it is no number (infinite, NaN).
std::string OneDecimal(double v);

class CsvWriter {
 public:
  // Words, as CsvField makes them.
  CsvWriter& Text(const std::string& text);
  template <std::integral N>
  CsvWriter& Int(N v) {
    return Field(std::to_string(v));
  }
  CsvWriter& Decimal(double v);  // as OneDecimal writes it
  // Ends the record.
  void EndRow();
  const std::string& text() const { return text_; }

 private:
  CsvWriter& Field(const std::string& field);

  std::string text_;
  bool rowBegun_ = false;
};

}  // namespace korvane::report
