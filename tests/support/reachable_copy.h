// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of a program in a fresh 0755 folder under /var/tmp, removed afterwards, for a test that
// runs it as another user: the build tree may lie where that user cannot enter (a clone in root's
// 0700 home), and the user would get EACCES at exec.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace korvane::testing {

class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program) {
    char dir[] = "/var/tmp/korvane-exec-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string copy = dir_ + "/" + std::filesystem::path(program).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(program, copy, ec);
    if (ec || ::chmod(copy.c_str(), 0755) != 0 || ::chmod(dir, 0755) != 0) return;
    path_ = copy;
  }
  ~ReachableCopy() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  bool ok() const { return !path_.empty(); }
  // Empty when the copy could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

}  // namespace korvane::testing
