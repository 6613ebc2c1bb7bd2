// SPDX-License-Identifier: GPL-3.0-or-later
// One prepared SQLite statement of the history's: values bound by number, as the SQL text
// numbers them; results read by the names the SELECT gives its columns, never by their place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace korvane::history {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int rc() const { return rc_; }
  // Every value from outside goes in through these: never into the SQL text.
  void Text(int i, const std::string& s);
  void Int(int i, int64_t v);
  void Real(int i, double v);
  void Blob(int i, const std::string& b);  // empty: NULL
  int Step();
  // The current row's column `name`. A name the statement has not (or has twice) is a mistake
  // in our SQL, not in the file: it ends the program at once, in the first test that reads it.
  std::string ColText(std::string_view name);
  std::string ColBlob(std::string_view name);
  int64_t ColInt(std::string_view name);
  double ColReal(std::string_view name);

 private:
  int Column(std::string_view name);

  sqlite3_stmt* st_ = nullptr;
  int rc_ = 0;
  std::map<std::string, int, std::less<>> columns_;  // filled at the first read
};

}  // namespace korvane::history
