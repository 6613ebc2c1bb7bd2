// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/raw_helper.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/drive/full_io.h"
#include "engine/drive/volume_services.h"
#include "engine/test_page_state.h"

#ifndef KORVANE_HELPER_INSTALL_PATH
// Finds the korvane-raw helper, runs it with root rights and reports how it ended. RunRawHelper
// carries the whole path: FindRawHelper picks the file, PrivateCopy duplicates it unless
// IsRootOwnedInstall accepts it in place, Spawn starts it, through pkexec when elevation is
// needed, and a poll loop turns its output lines into messages until the pipe closes. A stop
// request travels the other way, down the helper's standard input. RawOutcomeLine and
// RawOutcomeLetsNextRun then read the returned RawOutcome.
#define KORVANE_HELPER_INSTALL_PATH "/usr/local/libexec/korvane/korvane-raw"
#endif

namespace korvane::ui {

namespace {

constexpr char kHelperName[] = "korvane-raw";
constexpr char kPkexec[] = "/usr/bin/pkexec";

// Guards the two strings below. RunRawHelper copies g_pkexec under it and lets go at once, so a
// setter never waits for a whole helper run.
std::mutex g_seamMutex;
std::string g_target;
std::string g_pkexec;

const char* CommandWord(RawCommand command) {
  switch (command) {
    case RawCommand::kScan:
      return "scan";
    case RawCommand::kCapacity:
      return "capacity";
    case RawCommand::kScanAndCapacity:
      return "scan+capacity";
    case RawCommand::kRepair:
      return "repair";
    case RawCommand::kVerify:
      return "verify";
    case RawCommand::kScanAndVerify:
      return "scan+verify";
    case RawCommand::kCapacityAndVerify:
      return "capacity+verify";
    case RawCommand::kScanCapacityAndVerify:
      return "scan+capacity+verify";
  }
  return "";
}

const char* CommandNoun(RawCommand command) {
  switch (command) {
    case RawCommand::kScan:
      return "坏块检测";
    case RawCommand::kCapacity:
      return "黑块检测";
    case RawCommand::kScanAndCapacity:
      return "坏块检测和黑块检测";
    case RawCommand::kRepair:
      return "数据恢复";
    case RawCommand::kVerify:
      return "全盘写满校验";
    case RawCommand::kScanAndVerify:
      return "坏块检测和全盘写满校验";
    case RawCommand::kCapacityAndVerify:
      return "黑块检测和全盘写满校验";
    case RawCommand::kScanCapacityAndVerify:
      return "坏块检测、黑块检测和全盘写满校验";
  }
  return "";
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A FAT stick mounted with showexec gives no file an execute bit: beside the program, a regular
// file is enough, since it is run from a private copy.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A copy of the helper in a folder of its own that only this user can enter, off the drive under
// test: the drive is about to be written and may be pulled out while the helper runs.
class PrivateCopy {
 public:
  // The file goes first, as rmdir refuses a folder that still holds something. This also tidies up
  // after a Make that stopped halfway.
  ~PrivateCopy() {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  // Returns 0 or the errno that stopped it.
  int Make(const std::string& source) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    std::string base =
        runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)
            ? runtime
            : "/tmp";
    // mkdtemp replaces the six X in place, so the pattern must be a writable string; dir_ takes
    // the name only after success.
    std::string pattern = base + "/korvane-raw-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return errno;  // mkdtemp makes it 0700
    dir_ = pattern;

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const std::string target = dir_ + "/" + kHelperName;
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
      const int e = errno;
      ::close(in);
      return e;
    }
    file_ = target;
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      if (const IoResult w = WriteFull(out, buffer, static_cast<std::size_t>(n)); !w.ok) {
        error = ErrnoOf(w);
        break;
      }
    }
    if (error == 0 && ::fchmod(out, 0700) != 0) error = errno;  // whatever the umask was
    ::close(in);
    // A late write error can surface only at close; an earlier error is kept. The copy has to be
    // closed before it is run, since Linux refuses with ETXTBSY to execute a file open for
    // writing.
    if (::close(out) != 0 && error == 0) error = errno;
    return error;
  }
  const std::string& path() const { return file_; }

 private:
  std::string dir_, file_;
};

struct Child {
  pid_t pid = -1;
  int out = -1;  // the helper's standard output
  int in = -1;   // the helper's standard input
};

// Starts argv[0] with fresh pipes for standard input and output; standard error is shared.
// Returns 0 or the errno of the failed start (exec included).
int Spawn(const std::vector<std::string>& args, Child* child) {
  // The pointers borrow the strings in args, which outlive the exec. The array is built before the
  // fork because allocating memory in the child of a threaded process could deadlock.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The third pipe carries the errno of a failed exec: it is close-on-exec, so a successful exec
  // closes it and the parent reads end of file.
  int out[2], in[2], status[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errno;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]), ::close(out[1]);
    return e;
  }
  if (::pipe2(status, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]), ::close(out[1]), ::close(in[0]), ::close(in[1]);
    return e;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    sigset_t none;
    // A blocked signal mask and ignored signals both survive an exec, so they are reset here, or
    // the helper could miss a SIGTERM.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    // A terminal's Ctrl-C reaches the window, which sends the stop; the helper hears it once.
    ::setpgid(0, 0);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // Nothing else of the window (its drive's work file, its display connection) goes along.
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execv(argv[0], argv.data());
    const int e = errno;
    [[maybe_unused]] ssize_t n = ::write(status[1], &e, sizeof e);
    ::_exit(127);
  }
  // Saved before the closes below can overwrite errno. The parent must also drop its own
  // status[1], or the read further down would never reach end of file.
  const int forkError = pid < 0 ? errno : 0;
  ::close(out[1]);
  ::close(in[0]);
  ::close(status[1]);
  if (pid < 0) {
    ::close(out[0]), ::close(in[1]), ::close(status[0]);
    return forkError;
  }
  int execError = 0;
  ssize_t n;
  do n = ::read(status[0], &execError, sizeof execError);
  while (n < 0 && errno == EINTR);
  ::close(status[0]);
  // Zero bytes mean the exec went through; a whole int is its errno, for example 2 for ENOENT. The
  // dead child is then reaped so that no zombie stays.
  if (n == static_cast<ssize_t>(sizeof execError)) {
    ::close(out[0]), ::close(in[1]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return execError != 0 ? execError : ENOEXEC;
  }
  child->pid = pid;
  child->out = out[0];
  child->in = in[1];
  return 0;
}

// A helper that has already ended must not take the window down with SIGPIPE.
void WriteStop(int fd) {
  // SIGPIPE is blocked in this thread only, so a write to a closed pipe fails with EPIPE and
  // leaves the signal pending. sigtimedwait with a zero timeout takes it away before the old mask
  // returns; the other order would deliver it.
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const std::string line = std::string(raw::kStopCommand) + "\n";
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    const struct timespec now {};
    ::sigtimedwait(&pipeOnly, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// The file beside the program wins over the installed one. For a program at /opt/app/prog the last
// slash is at 8, substr(0, 9) gives /opt/app/ and the result is /opt/app/korvane-raw. An empty
// result makes RunRawHelper end with kNoHelper.
std::string FindRawHelper() {
  const std::string program = GetModuleFileName();
  const auto slash = program.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string beside = program.substr(0, slash + 1) + kHelperName;
    if (IsRegularFile(beside)) return beside;
  }
  if (IsExecutableFile(KORVANE_HELPER_INSTALL_PATH)) return KORVANE_HELPER_INSTALL_PATH;
  return {};
}

// Walks from the resolved file up to / and demands root ownership and no group or other write bit
// at each step, since whoever can write to a folder can swap what lies in it. For /usr/bin/x that
// means the file, /usr/bin, /usr and /.
bool IsRootOwnedInstall(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  std::string p = resolved;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (;;) {
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
      return false;
    if (p == "/") return true;
    const auto slash = p.find_last_of('/');
    // A path such as /usr has its last slash at 0, where substr would give an empty string, so the
    // root is named outright.
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

// Bit 1 is the scan, 2 the capacity check and 4 the verify, so 5 gives kScanAndVerify. At least
// one of the three must be set, as 0 shares the default with 7.
RawCommand CombinedRawCommand(unsigned checks) {
  switch (checks & 7) {
    case 1:
      return RawCommand::kScan;
    case 2:
      return RawCommand::kCapacity;
    case 3:
      return RawCommand::kScanAndCapacity;
    case 4:
      return RawCommand::kVerify;
    case 5:
      return RawCommand::kScanAndVerify;
    case 6:
      return RawCommand::kCapacityAndVerify;
    default:
      return RawCommand::kScanCapacityAndVerify;
  }
}

RawOutcome RunRawHelper(RawCommand command, const std::string& target,
                        const std::vector<std::string>& options,
                        const std::function<void(const raw::Message&)>& onMessage) {
  RawOutcome outcome;
  const std::string helper = FindRawHelper();
  if (helper.empty()) {
    outcome.end = RawOutcome::End::kNoHelper;
    return outcome;
  }
  std::string pkexec;
  {
    std::lock_guard lock(g_seamMutex);
    pkexec = g_pkexec;
  }
  // A set g_pkexec forces the elevated path even for root; otherwise root runs the helper
  // directly.
  const bool elevate = !pkexec.empty() || ::geteuid() != 0;
  if (pkexec.empty()) pkexec = kPkexec;

  std::vector<std::string> args;
  if (elevate) {
    if (!IsExecutableFile(pkexec)) {
      outcome.end = RawOutcome::End::kNoPkexec;
      return outcome;
    }
    args.push_back(pkexec);
  }
  // Run as root too from a private copy: a helper paged in from a stick that is pulled mid-step
  // dies there, and one on a showexec FAT stick cannot be run in place at all.
  PrivateCopy copy;
  if (IsRootOwnedInstall(helper)) {
    args.push_back(helper);
  } else {
    if (const int e = copy.Make(helper); e != 0) {
      outcome.end = RawOutcome::End::kCannotStart;
      outcome.error = e;
      return outcome;
    }
    args.push_back(copy.path());
  }
  args.push_back("--gui");
  args.push_back(CommandWord(command));
  args.insert(args.end(), options.begin(), options.end());
  if (!target.empty()) args.push_back(target);

  Child child;
  if (const int e = Spawn(args, &child); e != 0) {
    outcome.end = RawOutcome::End::kCannotStart;
    outcome.error = e;
    return outcome;
  }

  LineSplitter lines([&](std::string_view line) {
    if (auto message = raw::DecodeMessage(line)) onMessage(*message);
  });
  char chunk[4096];
  struct pollfd p {
    child.out, POLLIN, 0
  };
  for (;;) {
    // The stop is sent once, and reading goes on after it until the helper closes its output, so
    // its last messages still arrive.
    if (!outcome.stopSent && StopRequested()) {
      WriteStop(child.in);
      outcome.stopSent = true;
    }
    // With the 100 ms timeout, StopRequested is looked at about ten times a second even while the
    // helper is silent.
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    const ssize_t n = ::read(child.out, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.Feed(chunk, static_cast<std::size_t>(n));
  }
  lines.Finish();
  ::close(child.out);
  ::close(child.in);

  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.end = RawOutcome::End::kKilled;
    outcome.status = WTERMSIG(status);
    return outcome;
  }
  outcome.status = WEXITSTATUS(status);
  // These two codes are pkexec's own and mean something only when it was in front of the helper; a
  // direct run keeps them as plain exit statuses.
  if (elevate && outcome.status == raw::kPkexecDismissed)
    outcome.end = RawOutcome::End::kDismissed;
  else if (elevate && outcome.status == raw::kPkexecNotAuthorized)
    outcome.end = RawOutcome::End::kNotAuthorized;
  return outcome;
}

// An empty string means there is nothing to add, and ScanThreadProc then lists no line. For
// kKilled, status holds a signal number instead of an exit code.
std::string RawOutcomeLine(RawCommand command, const RawOutcome& outcome) {
  const std::string noun = CommandNoun(command);
  switch (outcome.end) {
    case RawOutcome::End::kNoHelper:
      return "找不到 korvane-raw（它应与本程序放在同一文件夹中），" + noun + "没有进行";
    case RawOutcome::End::kNoPkexec:
      return "找不到 pkexec，无法取得 root 权限，" + noun + "没有进行";
    case RawOutcome::End::kCannotStart:
      return "无法启动 korvane-raw（" + std::string(std::strerror(outcome.error)) + "），" + noun +
             "没有进行";
    case RawOutcome::End::kDismissed:
      return "授权已取消，" + noun + "没有进行，磁盘未被写入";
    case RawOutcome::End::kNotAuthorized:
      return "未获授权（无权限或没有可用的身份验证程序），" + noun + "没有进行，磁盘未被写入";
    case RawOutcome::End::kKilled:
      return "korvane-raw 意外结束（信号 " + std::to_string(outcome.status) + "）";
    case RawOutcome::End::kExited:
      break;
  }
  switch (outcome.status) {
    case raw::kExitOk:
    case raw::kExitDriveFaults:
    case raw::kExitCannotRun:
    case raw::kExitStopped:
    case raw::kExitNotRestored:
      return {};
    case raw::kExitUsage:
      if (command == RawCommand::kCapacity)
        return "这个版本的 korvane-raw 还不支持黑块检测，黑块检测没有进行";
      return "korvane-raw 不认识这个命令（与本程序的版本不符），" + noun + "没有进行";
    default:
      return "korvane-raw 以未知状态 " + std::to_string(outcome.status) + " 结束";
  }
}

bool RawOutcomeLetsNextRun(const RawOutcome& outcome) {
  // A dismissed or refused authorisation ends the series, so ScanThreadProc does not bring up
  // pkexec again for the next command.
  if (outcome.end != RawOutcome::End::kExited) return false;
  switch (outcome.status) {
    case raw::kExitOk:
    case raw::kExitDriveFaults:
    case raw::kExitUsage:
    case raw::kExitCannotRun:
      return true;
    default:
      return false;  // stopped, data not restored, or an end nobody knows
  }
}

namespace helper_seam {

void Reset() {
  std::lock_guard lock(g_seamMutex);
  g_target.clear();
  g_pkexec.clear();
}

void SetTarget(const std::string& target) {
  std::lock_guard lock(g_seamMutex);
  g_target = target;
}

std::string Target() {
  std::lock_guard lock(g_seamMutex);
  return g_target;
}

// The path replaces kPkexec for runs started afterwards; an empty one restores it.
void SetPkexec(const std::string& pkexecPath) {
  std::lock_guard lock(g_seamMutex);
  g_pkexec = pkexecPath;
}

}  // namespace helper_seam

}  // namespace korvane::ui
