// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/csv_writer.h"

#include <cmath>

#include "engine/drive/text_format.h"

namespace korvane::report {

// Turns values into CSV text: CsvField adds the formula apostrophe first and the quotes last, so
// =1,2 becomes "'=1,2", and CsvWriter appends each finished field, with numbers passed straight to
// Field so that a negative one gets no apostrophe.
std::string CsvField(const std::string& text, bool isText) {
  std::string value = text;
  if (isText && !value.empty() &&
      (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
    value.insert(value.begin(), '\'');
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string OneDecimal(double v) {
  return std::isfinite(v) ? FixedText(v, 1) : std::string();
}

CsvWriter& CsvWriter::Field(const std::string& field) {
  if (rowBegun_) text_ += ',';
  // Set for an empty field too, so a blank first column still gets its comma.
  rowBegun_ = true;
  text_ += field;
  return *this;
}

CsvWriter& CsvWriter::Text(const std::string& text) {
  return Field(CsvField(text));
}

CsvWriter& CsvWriter::Decimal(double v) {
  return Field(OneDecimal(v));
}

void CsvWriter::EndRow() {
  text_ += "\r\n";
  rowBegun_ = false;
}

}  // namespace korvane::report
