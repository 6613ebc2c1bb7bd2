// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/helper/history_cli.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "engine/drive/device_identity.h"
#include "engine/drive/drop_root.h"
#include "engine/drive/text_format.h"
#include "engine/history/history_record.h"
#include "engine/history/history_words.h"
#include "engine/raw/raw_opening.h"
#include "engine/report/history_csv.h"

namespace korvane::history {

namespace {

// Succeeds only when the whole value is a number: "1000" gives 1000, while an unset or empty
// variable, "1000x" (end stops at the x) and a value that overflows all give false. Use *out only
// after true, since a rejected value may already have been written to it.
bool EnvNumber(const char* name, unsigned long* out) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not reset it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  *out = std::strtoul(v, &end, 10);
  return errno == 0 && *end == '\0';
}

// Runs `work` as `caller` in a child that drops root first; its int comes back through the
// exit status, and what it writes to `reply` through a pipe.
int AsCaller(const CallingUser& caller, const std::function<int(int reply)>& work,
             std::string* reply) {
  int fds[2];
  // Negative results are errno values from this side; 0 to 255 is the child's own exit status, so
  // callers can tell the two apart by sign.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return -e;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The work must not run with root's rights, so a failed drop ends the child here. 126 is
    // therefore taken: `work` should not return it, as PrintHistory reads it as this failure.
    if (DropRootFor(caller.uid, caller.gid) != 0) ::_exit(126);
    const int code = work(fds[1]);
    // _exit skips the flush of stdio and the parent's exit handlers and static destructors, which
    // must not run twice; the flush is therefore done by hand.
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(fds[1]);
  char buffer[4096];
  // End of file comes only when no write end is left open, which is why the parent closed its own
  // copy first; the child's goes when it exits. Reading before waitpid keeps a child with a long
  // reply from blocking on a full pipe.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      // Past the limit the bytes are still read but dropped, so the child can finish. The size is
      // checked before appending, so a reply can reach 65535 + 4096 = 69631 bytes.
      if (reply != nullptr && reply->size() < 65536)
        reply->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and counts as an I/O error.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -EIO;
}

// Continues after short writes and interruptions. Any other error ends it silently, and the reader
// then sees a short or empty reply.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

std::string Mbps(double v) {
  return FixedText(v, 1);
}

// {"a", "b"} becomes "a\tb\n". Nothing is escaped here, so free text has to go through Cell first.
std::string Row(const std::vector<std::string>& cells) {
  std::string row;
  for (std::size_t i = 0; i < cells.size(); ++i) row += (i ? "\t" : "") + cells[i];
  return row + "\n";
}

std::string Header(const std::vector<const char*>& names) {
  return Row(std::vector<std::string>(names.begin(), names.end()));
}

// Tabs and line breaks from a stick would break the terminal's table.
std::string Cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// These cells stand under Header(StickColumns()), so both must change together and in the same
// order.
std::string StickRowText(const StickRow& s) {
  return Row({Cell(s.serial), Cell(s.vidPid), Cell(s.model), SizeText(s.claimedBytes),
              s.realBytes > 0 ? SizeText(s.realBytes) : "-", std::to_string(s.runs),
              LocalTimeText(s.lastRun), VerdictText(s.lastVerdict)});
}

std::string RunRowText(const RunRecord& r) {
  return Row({LocalTimeText(r.when), Cell(CheckText(r.check)), VerdictText(r.verdict),
              Mbps(r.writeMBps), Mbps(r.readMBps), Mbps(r.sustainedWriteMBps),
              Mbps(r.sustainedReadMBps), std::to_string(r.badMiB), SizeText(r.claimedBytes),
              r.realBytes > 0 ? SizeText(r.realBytes) : "-", Cell(r.fileSystem), Cell(r.port)});
}

// The keys `what` names: a path's stick, or every stick with that serial.
Outcome KeysFor(Store& store, const std::string& what, std::vector<std::string>* keys) {
  keys->clear();
  struct stat st {};
  // An existing file name wins over a serial: a serial spelled like an entry of the working folder
  // is looked up as a path.
  if (what[0] == '/' || what[0] == '.' || ::stat(what.c_str(), &st) == 0) {
    const std::string device = ResolveScanTarget(what).device;
    if (const auto facts = device.empty() ? std::nullopt : ReadDriveFacts(device)) {
      const std::string key = StickKey(StickOf(*facts, {}));
      StickRow row;
      bool found = false;
      // A stick that was never recorded is no error: the outcome is ok, `found` stays false, and
      // Print answers the empty key list with status 1.
      if (Outcome o = store.Stick(key, &row, &found); !o.ok()) return o;
      if (found) keys->push_back(key);
    }
    return {};
  }
  std::vector<StickRow> sticks;
  if (Outcome o = store.SticksWithSerial(what, &sticks); !o.ok()) return o;
  for (const StickRow& s : sticks) keys->push_back(s.key);
  return {};
}

int Print(const HistoryOptions& options, const std::string& path, std::FILE* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing recorded yet: not made only to be read.
    if (!options.what.empty()) {
      std::fprintf(stderr, "%s\n", NoSuchStick(options.what).c_str());
      return 1;
    }
    std::fprintf(stderr, "%s\n", NoHistoryLine());
    return 0;
  }
  Store store;
  auto failed = [](const Outcome& o) {
    std::fprintf(stderr, "%s\n", OutcomeLine(o).c_str());
    return 3;
  };
  if (Outcome o = store.Open(path); !o.ok())
    return failed(o);
  else if (!o.movedAside.empty())
    std::fprintf(stderr, "%s\n", OutcomeLine(o).c_str());
  // The output is gathered here and written once at the end, so a store error halfway leaves `out`
  // without a partial table.
  std::string text;
  if (options.what.empty()) {
    std::vector<StickRow> sticks;
    if (Outcome o = store.Sticks(&sticks); !o.ok()) return failed(o);
    if (sticks.empty()) std::fprintf(stderr, "%s\n", NoHistoryLine());
    if (options.csv) {
      text = SticksCsv(sticks);
    } else if (!sticks.empty()) {
      text = Header(StickColumns());
      for (const StickRow& s : sticks) text += StickRowText(s);
    }
  } else {
    std::vector<std::string> keys;
    if (Outcome o = KeysFor(store, options.what, &keys); !o.ok()) return failed(o);
    if (keys.empty()) {
      std::fprintf(stderr, "%s\n", NoSuchStick(options.what).c_str());
      return 1;
    }
    if (options.csv) {
      if (Outcome o = ExportCsv(store, keys, &text); !o.ok()) return failed(o);
    } else {
      for (const std::string& key : keys) {
        std::vector<RunRecord> runs;
        if (Outcome o = store.Runs(key, &runs); !o.ok()) return failed(o);
        if (runs.empty()) continue;
        // The last run in the store's order gives the stick's title line and is the one the
        // passport is made for.
        const RunRecord& last = runs.back();
        text += (text.empty() ? "" : "\n") +
                Row({Cell(last.vendor + " " + last.model), Cell(last.serial), Cell(last.vidPid)});
        text += Header(RunColumns());
        for (const RunRecord& r : runs) text += RunRowText(r);
        Passport passport;
        if (Outcome o = PassportOf(store, last, &passport); !o.ok()) return failed(o);
        text += PassportLine(passport) + "\n";
        if (const std::string warning = SerialWarning(passport.otherSizes); !warning.empty())
          text += warning + "\n";
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace

CallingUser CallingUserOf() {
  CallingUser c;
  unsigned long uid = 0, gid = 0;
  bool viaSudo = false;
  // Both variables must parse; SUDO_UID alone falls through to PKEXEC_UID.
  if (EnvNumber("SUDO_UID", &uid) && EnvNumber("SUDO_GID", &gid)) {
    c.uid = static_cast<uid_t>(uid);
    c.gid = static_cast<gid_t>(gid);
    viaSudo = true;
  } else if (EnvNumber("PKEXEC_UID", &uid)) {
    c.uid = static_cast<uid_t>(uid);
    c.gid = 65534;  // nogroup, unless /etc/passwd says otherwise
  } else {
    return c;
  }
  if (std::FILE* f = std::fopen("/etc/passwd", "re")) {
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      // For "ann:x:1000:100::/home/ann:/bin/sh", fields[2] is "1000", fields[3] "100" and
      // fields[5] "/home/ann". A short line leaves the remaining fields empty. The views point
      // into `line`, which the next fgets overwrites, so the home is copied out below.
      std::string_view fields[7];
      std::string_view rest(line);
      if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
      for (auto& field : fields) {
        const auto colon = rest.find(':');
        field = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      }
      if (fields[2] != std::to_string(c.uid)) continue;
      if (!viaSudo) {
        unsigned long g = 0;
        const auto [end, ec] =
            std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), g);
        // An empty or partly numeric group field fails this test and the group stays 65534.
        if (ec == std::errc() && end == fields[3].data() + fields[3].size())
          c.gid = static_cast<gid_t>(g);
      }
      c.home = std::string(fields[5]);
      break;
    }
    std::fclose(f);
  }
  return c;
}

std::string CallerHistoryPath(const CallingUser& caller) {
  // When the process already runs as the caller, its own environment applies.
  if (caller.uid == 0 || caller.uid == ::getuid()) return DefaultHistoryPath();
  return HistoryPathIn(caller.home);
}

Outcome RecordRun(const RunRecord& run, const std::string& path) {
  if (!WorthKeeping(run)) return {};
  const std::string file = path.empty() ? DefaultHistoryPath() : path;
  if (file.empty()) return {Fault::kCannotOpen, "HOME", {}};
  Store store;
  OpenOptions options;
  options.testedMount = run.testedMount;
  Outcome opened = store.Open(file, options);
  if (!opened.ok()) return opened;
  Outcome added = store.Add(run);
  // A file moved aside at open is still worth telling, when the run then went in.
  if (added.ok() && added.movedAside.empty()) added.movedAside = opened.movedAside;
  return added;
}

Outcome RecordRunAsCaller(const RunRecord& run, const std::string& path) {
  if (!WorthKeeping(run)) return {};
  const CallingUser caller = CallingUserOf();
  // Without root there are no rights to give up, so no child is needed.
  if (caller.uid == 0 || ::geteuid() != 0) return RecordRun(run, path);
  const std::string file = path.empty() ? CallerHistoryPath(caller) : path;
  if (file.empty()) return {Fault::kCannotOpen, "HOME", {}};
  std::string reply;
  const int code = AsCaller(
      caller,
      [&](int fd) {
        const Outcome o = RecordRun(run, file);
        // The reply is one byte of fault, the detail, a NUL, then the path moved aside.
        WriteAll(fd, std::string(1, static_cast<char>(o.fault)) + o.detail + '\0' + o.movedAside);
        return 0;
      },
      &reply);
  // An empty reply means the child never reported an outcome, so the run cannot be taken as
  // recorded.
  if (code != 0 || reply.empty())
    return {Fault::kFailed, code < 0 ? std::strerror(-code) : std::strerror(EPERM), {}};
  Outcome o;
  o.fault = static_cast<Fault>(reply[0]);
  // The search starts at 1 because the fault byte may itself be 0. With the bytes 0, 0, "/a" the
  // separator is found at 1, the detail is empty and movedAside is "/a".
  const auto nul = reply.find('\0', 1);
  o.detail = reply.substr(1, nul == std::string::npos ? std::string::npos : nul - 1);
  if (nul != std::string::npos) o.movedAside = reply.substr(nul + 1);
  return o;
}

int PrintHistory(const HistoryOptions& options, std::FILE* out) {
  // A database named outright is read in this process, with no change of user.
  if (!options.databasePath.empty()) return Print(options, options.databasePath, out);
  const CallingUser caller = CallingUserOf();
  if (caller.uid == 0 || ::geteuid() != 0) {
    const std::string path = DefaultHistoryPath();
    if (path.empty()) {
      std::fprintf(stderr, "%s\n", NoHistoryLine());
      return 0;
    }
    return Print(options, path, out);
  }
  // Read as the caller too: opening the file as root would leave its journal root's.
  const std::string path = CallerHistoryPath(caller);
  // The child prints straight to the inherited `out`, so no reply is collected; Print's result
  // returns as the exit status.
  const int code = AsCaller(
      caller, [&](int) { return Print(options, path, out); }, nullptr);
  return code < 0 || code == 126 ? 3 : code;
}

}  // namespace korvane::history
