// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history/sqlite_statement.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace korvane::history {

namespace {

// Wraps one SQLite statement from preparation to release. The constructor compiles the SQL and
// leaves the result code in rc(), which is to be checked before values are bound; Step then runs
// the statement or moves to the next row, and the Col readers take values from that row. They
// share a name-to-index map that Column builds once, and a wrong name prints the SQL and aborts
// here.
[[noreturn]] void WrongColumn(const char* what, std::string_view name, sqlite3_stmt* st) {
  const char* sql = st != nullptr ? sqlite3_sql(st) : nullptr;
  std::fprintf(stderr, "korvane: history: %s column \"%.*s\" in: %s\n", what,
               static_cast<int>(name.size()), name.data(), sql != nullptr ? sql : "(none)");
  std::abort();
}

}  // namespace

// If compiling fails, SQLite sets st_ to null, and finalizing null in the destructor does nothing.
Statement::Statement(sqlite3* db, const char* sql) {
  rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
}

Statement::~Statement() {
  sqlite3_finalize(st_);
}

// SQLITE_TRANSIENT has SQLite copy the bytes at once, so `s` need not live until Step. Parameters
// count from 1, whereas result columns count from 0.
void Statement::Text(int i, const std::string& s) {
  sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void Statement::Int(int i, int64_t v) {
  sqlite3_bind_int64(st_, i, v);
}

void Statement::Real(int i, double v) {
  sqlite3_bind_double(st_, i, v);
}

void Statement::Blob(int i, const std::string& b) {
  if (b.empty())
    sqlite3_bind_null(st_, i);
  else
    sqlite3_bind_blob(st_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

int Statement::Step() {
  return sqlite3_step(st_);
}

int Statement::Column(std::string_view name) {
  if (columns_.empty()) {
    const int count = sqlite3_column_count(st_);
    for (int i = 0; i < count; ++i) {
      const char* column = sqlite3_column_name(st_, i);
      if (column == nullptr) WrongColumn("no name for a", std::to_string(i), st_);
      // emplace refuses a name already present; without this check, a read by that name would
      // silently get the first of the two columns.
      if (!columns_.emplace(column, i).second) WrongColumn("a second", column, st_);
    }
  }
  const auto it = columns_.find(name);
  if (it == columns_.end()) WrongColumn("no", name, st_);
  return it->second;
}

std::string Statement::ColText(std::string_view name) {
  const int i = Column(name);
  const auto* p = sqlite3_column_text(st_, i);
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its size. The bytes are copied since SQLite's pointer does not outlast the next Step.
  // NULL becomes an empty string.
  return p == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(p),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st_, i)));
}

std::string Statement::ColBlob(std::string_view name) {
  const int i = Column(name);
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, i));
  return p == nullptr ? std::string()
                      : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i)));
}

int64_t Statement::ColInt(std::string_view name) {
  return sqlite3_column_int64(st_, Column(name));
}

double Statement::ColReal(std::string_view name) {
  return sqlite3_column_double(st_, Column(name));
}

}  // namespace korvane::history
