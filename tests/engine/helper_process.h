// SPDX-License-Identifier: GPL-3.0-or-later
// The test build of korvane-raw run as a child, as the window or a terminal runs it: its records
// and rescue files in the test's scratch folder, its output in a file there (or, with --gui, on
// pipes the test reads and writes).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace korvane::testing {

struct HelperRun {
  pid_t pid = -1;
  int in = -1, out = -1;  // pipes in --gui mode
  int status = -1;        // once reaped
  std::string outFile;
};

// Run number `serial` of a test: its output goes to scratch/out-<serial>.
inline HelperRun StartHelper(const std::string& scratch, const std::string& recordRoot, int serial,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env, bool gui) {
  HelperRun r;
  r.outFile = scratch + "/out-" + std::to_string(serial);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (gui) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  }
  r.pid = ::fork();
  if (r.pid == 0) {
    const int file = ::open(r.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(gui ? in[0] : ::open("/dev/null", O_RDONLY), 0);
    ::dup2(gui ? out[1] : file, 1);
    ::dup2(file, 2);
    ::setenv("KORVANE_TEST_RECORD_ROOT", recordRoot.c_str(), 1);
    ::setenv("KORVANE_TEST_RESCUE_DIR", scratch.c_str(), 1);
    // A run from the terminal keeps its history in its caller's data folder: the test's own, never
    // the machine's root's.
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(KORVANE_RAW_TESTHELPER)};
    if (gui) argv.push_back(const_cast<char*>("--gui"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (gui) {
    ::close(in[0]);
    ::close(out[1]);
    r.in = in[1];
    r.out = out[0];
  }
  return r;
}

// Exit status, or 128 + the signal that ended it.
inline int WaitHelper(HelperRun& r) {
  if (r.status >= 0) return r.status;
  int status = 0;
  ::waitpid(r.pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r.status;
}

}  // namespace korvane::testing
