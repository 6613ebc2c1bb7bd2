// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/guardian.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/drive/full_io.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/repair.h"

namespace korvane::guardian {

namespace {

// Messages on the pipe, one a line: "F <mount point>" before a freeze, "T" after the thaw,
// "E" at a normal end.
int g_pipe = -1;
pid_t g_pid = -1;

void Send(const std::string& line) {
  if (g_pipe < 0) return;
  const std::string msg = line + "\n";
  // Short writes to a pipe do not split (under PIPE_BUF).
  WriteFull(g_pipe, msg.data(), msg.size());
}

// Lines to the helper's standard error: whoever ran it may still be reading.
class StderrLines : public RawSink {
 public:
  void Line(const std::string& line) override {
    const std::string out = line + "\n";
    WriteFull(2, out.data(), out.size());
  }
  void Progress(const std::string&) override {}
};

[[noreturn]] void GuardianBody(int readFd, pid_t parent) {
  // Signals meant for the helper (a terminal's ^C, a session's hang-up, a stop) are not ours: we
  // end when our parent does.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_NAME, "korvane-guard");

  std::string frozen;
  bool ended = false;
  LineSplitter lines([&](std::string_view line) {
    if (line.substr(0, 2) == "F ")
      frozen = std::string(line.substr(2));
    else if (line == "T")
      frozen.clear();
    else if (line == "E")
      ended = true;
  });
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(readFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.Feed(buf, static_cast<std::size_t>(n));
  }
  if (!ended) {
    // The pipe closes while the parent is still letting go of its files: its record stays locked
    // (in use) until it is reparented away from us, so wait for that first.
    for (int i = 0; i < 10000 && ::getppid() == parent; ++i) ::usleep(1000);
    ActOnParentGone(frozen);
  }
  ::_exit(0);
}

}  // namespace

void ActOnParentGone(const std::string& frozenMount) {
  // Written back first, while the file system is still frozen: its own writes at the thaw (the
  // superblock on ext4) must not land on a region before its data is back.
  StderrLines lines;
  RunPendingRepairs(&lines);
  if (!frozenMount.empty()) {
    const int fd = ::open(frozenMount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::ioctl(fd, FITHAW, 0);
      ::close(fd);
    }
  }
}

bool Start() {
  if (g_pipe >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = saved;
    return false;
  }
  if (pid == 0) {
    ::close(fds[1]);
    // Its own process group: a terminal's signals to the helper's group pass it by.
    ::setpgid(0, 0);
    GuardianBody(fds[0], parent);
  }
  ::close(fds[0]);
  g_pipe = fds[1];
  g_pid = pid;
  return true;
}

int Pid() {
  return g_pid;
}

bool Running() {
  return g_pipe >= 0;
}

void NoteFreezing(const std::string& mountPoint) {
  if (!mountPoint.empty()) Send("F " + mountPoint);
}

void NoteThawed() {
  Send("T");
}

void Finish() {
  if (g_pipe < 0) return;
  Send("E");
  ::close(g_pipe);
  g_pipe = -1;
  int status = 0;
  while (::waitpid(g_pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_pid = -1;
}

}  // namespace korvane::guardian
