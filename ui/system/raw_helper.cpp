// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/system/raw_helper.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/drive/full_io.h"
#include "engine/drive/process_paths.h"
#include "engine/drive/volume_services.h"
#include "engine/i18n/language.h"
#include "engine/raw/raw_words.h"
#include "engine/run/stop_request.h"

#ifndef KORVANE_HELPER_INSTALL_PATH
#define KORVANE_HELPER_INSTALL_PATH "/usr/local/libexec/korvane/korvane-raw"
#endif

namespace korvane::ui {

namespace {

constexpr char kHelperName[] = "korvane-raw";
constexpr char kPkexec[] = "/usr/bin/pkexec";

std::mutex g_seamMutex;
std::string g_target;
std::string g_pkexec;
DesktopDiskService g_desktop;

std::string NounOf(const raw::Invocation& invocation) {
  return invocation.action == raw::Invocation::Action::kRepair
             ? RepairNoun()
             : ChecksNoun(invocation.checks.Ordered());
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

// The start's settings: its own process group (a terminal's Ctrl-C reaches the window, which
// sends the stop, so the helper hears it once), no signal blocked, the stop signals and SIGPIPE
// at their defaults.
class SpawnSettings {
 public:
  SpawnSettings(int in, int out) {
    posix_spawnattr_init(&attr_);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr_, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    // Nothing else of the window (its drive's work file, its display connection) goes along.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Starts argv[0] with fresh pipes for standard input and output; standard error is shared.
// Returns 0 or the errno of the failed start (exec included).
int Spawn(const std::vector<std::string>& args, Child* child) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errno;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]), ::close(out[1]);
    return e;
  }
  pid_t pid = -1;
  int error = 0;
  {
    const SpawnSettings settings(in[0], out[1]);
    error = ::posix_spawn(&pid, argv[0], settings.actions(), settings.attr(), argv.data(), environ);
  }
  ::close(out[1]);
  ::close(in[0]);
  if (error != 0) {
    ::close(out[0]), ::close(in[1]);
    return error;
  }
  child->pid = pid;
  child->out = out[0];
  child->in = in[1];
  return 0;
}

// A line to the helper's input; a helper that has already ended must not take the window down
// with SIGPIPE.
void WriteToHelper(int fd, const std::string& text) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const std::string line = text + "\n";
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    const struct timespec now {};
    ::sigtimedwait(&pipeOnly, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The answer to the helper's question U or M, through the desktop's disk service.
std::string AnswerMountQuestion(const raw::Message& m, const DesktopDiskService& desktop) {
  if (m.kind == raw::MessageKind::kUnmount)
    return raw::EncodeMountAnswer(desktop.unmount && desktop.unmount(m.device, m.text));
  const std::optional<std::string> where =
      desktop.mount ? desktop.mount(m.device) : std::optional<std::string>();
  return where ? raw::EncodeMountAnswer(true, *where) : raw::EncodeMountAnswer(false);
}

// The helper's lines to `onLine` until it closes its output, a stop request passed on once (and
// each stop of one stick as it comes), its questions answered; its pipes are closed then. True
// when the stop was sent.
bool ReadLines(const Child& child, const std::function<void(std::string_view)>& onLine,
               const std::function<std::vector<raw::StopRequest>()>& takeStops,
               const DesktopDiskService* desktop) {
  LineSplitter lines([&](std::string_view line) {
    if (desktop != nullptr) {
      // A question of the stick's run, or of one stick's in a batch (answered with its tag).
      const auto tagged = raw::DecodeStickLine(line);
      const std::string_view question = tagged ? tagged->message : line;
      if (question.starts_with("U ") || question.starts_with("M ")) {
        if (const auto m = raw::DecodeMessage(question);
            m && (m->kind == raw::MessageKind::kUnmount || m->kind == raw::MessageKind::kMount)) {
          const std::string answer = AnswerMountQuestion(*m, *desktop);
          WriteToHelper(child.in, tagged ? raw::EncodeStickLine(tagged->stick, answer) : answer);
          return;
        }
      }
    }
    onLine(line);
  });
  bool stopSent = false;
  char chunk[4096];
  struct pollfd p {
    child.out, POLLIN, 0
  };
  for (;;) {
    if (!stopSent && StopRequested()) {
      WriteToHelper(child.in, raw::EncodeStop({}));
      stopSent = true;
    }
    if (!stopSent && takeStops)
      for (const raw::StopRequest& request : takeStops())
        WriteToHelper(child.in, raw::EncodeStop(request));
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
  return stopSent;
}

}  // namespace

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

bool IsRootOwnedInstall(const std::string& path) {
  return RootOwnedAllTheWay(path);
}

RawOutcome RunRawHelper(const raw::Invocation& invocation,
                        const std::function<void(const raw::Message&)>& onMessage) {
  return RunRawHelperLines(invocation,
                           [&](std::string_view line) {
                             if (auto message = raw::DecodeMessage(line)) onMessage(*message);
                           },
                           {});
}

RawOutcome RunRawHelperLines(const raw::Invocation& invocation,
                             const std::function<void(std::string_view line)>& onLine,
                             const std::function<std::vector<raw::StopRequest>()>& takeStops) {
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
  raw::Invocation windowed = invocation;
  windowed.gui = true;
  windowed.language = i18n::Language();  // the helper's lines in the window's language
  DesktopDiskService desktop;
  {
    std::lock_guard lock(g_seamMutex);
    desktop = g_desktop;
  }
  // The checks: the window asks the desktop to unmount and mount each stick it manages.
  const bool askDesktop = desktop.unmount && invocation.action == raw::Invocation::Action::kChecks;
  windowed.desktopMounts = askDesktop;
  const std::vector<std::string> rendered = windowed.Render();
  args.insert(args.end(), rendered.begin(), rendered.end());

  Child child;
  if (const int e = Spawn(args, &child); e != 0) {
    outcome.end = RawOutcome::End::kCannotStart;
    outcome.error = e;
    return outcome;
  }

  outcome.stopSent = ReadLines(child, onLine, takeStops, askDesktop ? &desktop : nullptr);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.end = RawOutcome::End::kKilled;
    outcome.status = WTERMSIG(status);
    return outcome;
  }
  outcome.status = WEXITSTATUS(status);
  if (elevate && outcome.status == raw::kPkexecDismissed)
    outcome.end = RawOutcome::End::kDismissed;
  else if (elevate && outcome.status == raw::kPkexecNotAuthorized)
    outcome.end = RawOutcome::End::kNotAuthorized;
  return outcome;
}

std::string RawOutcomeLine(const raw::Invocation& invocation, const RawOutcome& outcome) {
  const std::string noun = NounOf(invocation);
  switch (outcome.end) {
    case RawOutcome::End::kNoHelper:
      return NoHelperLine(noun);
    case RawOutcome::End::kNoPkexec:
      return NoPkexecLine(noun);
    case RawOutcome::End::kCannotStart:
      return HelperCannotStartLine(noun, outcome.error);
    case RawOutcome::End::kDismissed:
      return AuthorisationDismissedLine(noun);
    case RawOutcome::End::kNotAuthorized:
      return NotAuthorisedLine(noun);
    case RawOutcome::End::kKilled:
      return HelperKilledLine(outcome.status);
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
      if (invocation.action == raw::Invocation::Action::kChecks &&
          invocation.checks == raw::CheckSet{RawCheck::kCapacity})
        return CapacityUnsupportedLine();
      return HelperVersionMismatchLine(noun);
    default:
      return HelperUnknownStatusLine(outcome.status);
  }
}

bool RawOutcomeLetsNextRun(const RawOutcome& outcome) {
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

void SetDesktopDiskService(DesktopDiskService service) {
  std::lock_guard lock(g_seamMutex);
  g_desktop = std::move(service);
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

void SetPkexec(const std::string& pkexecPath) {
  std::lock_guard lock(g_seamMutex);
  g_pkexec = pkexecPath;
}

}  // namespace helper_seam

}  // namespace korvane::ui
