// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/csv_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane::report {
namespace {

TEST(CsvWriter, QuotesAsRfc4180AndDefusesFormulas) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=1+2", "'=1+2"},
      {"@SUM(A1),x", "\"'@SUM(A1),x\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;
  EXPECT_EQ(CsvField("-5", /*isText=*/false), "-5");
}

// Numbers are never taken for formulas, a field that is no number stays empty, and a record
// ends in CRLF whatever its fields hold.
TEST(CsvWriter, RecordsOfTextAndNumbers) {
  CsvWriter w;
  w.Text("name").Text("-x").Int(-3).Int(uint64_t{1} << 40).Decimal(2.25).EndRow();
  w.Text("").Decimal(std::numeric_limits<double>::infinity()).Decimal(std::nan("")).Text("a\nb");
  w.EndRow();
  EXPECT_EQ(w.text(),
            "name,'-x,-3,1099511627776,2.2\r\n"
            ",,,\"a\nb\"\r\n");
}

}  // namespace
}  // namespace korvane::report
