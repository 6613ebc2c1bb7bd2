// SPDX-License-Identifier: GPL-3.0-or-later
// A shell command's output (standard error too), trailing blanks cut, and its status: how the
// benchmarks run the peers they are measured against.
#pragma once

#include <cstdio>
#include <string>

namespace korvane::bench {

inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(("(" + command + ") 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status != nullptr) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace korvane::bench
