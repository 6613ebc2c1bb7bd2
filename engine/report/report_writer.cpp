// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_writer.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "engine/drive/drop_root.h"
#include "engine/raw/raw_words.h"
#include "engine/report/report.h"

namespace korvane::raw {

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

bool NumberOf(const char* name, unsigned long* out) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  char* end = nullptr;
  errno = 0;
  *out = std::strtoul(v, &end, 10);
  return errno == 0 && *end == '\0';
}

// The primary group of `uid` in the passwd file (the static helper has no name service).
std::optional<gid_t> GroupOf(uid_t uid, const std::string& passwdPath) {
  std::FILE* f = std::fopen(passwdPath.c_str(), "re");
  if (f == nullptr) return std::nullopt;
  std::optional<gid_t> gid;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buf(4096);
  while (fgetpwent_r(f, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    if (found->pw_uid == uid) {
      gid = found->pw_gid;
      break;
    }
  }
  std::fclose(f);
  return gid;
}

// Writes each (path, bytes); returns 0 or the first errno, with *failed the path it failed on.
int WriteFiles(const Files& files, std::size_t* failed) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const int e = map::WriteReportFile(files[i].first, files[i].second); e != 0) {
      *failed = i;
      return e;
    }
  }
  return 0;
}

int WriteFilesAs(const Caller& caller, const Files& files, std::size_t* failed) {
  *failed = 0;
  if (caller.uid == 0) return WriteFiles(files, failed);
  // In a child that has given up root for good; it only opens and writes. (Two pipes would be
  // needed to pass the failing index back; its exit status packs it beside the errno.)
  const pid_t pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    if (DropRootFor(caller.uid, caller.gid) != 0) ::_exit(EPERM);
    std::size_t at = 0;
    const int e = WriteFiles(files, &at);
    ::_exit(e == 0 ? 0 : (e & 0x7F) | (at > 0 ? 0x80 : 0));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return EIO;
  const int code = WEXITSTATUS(status);
  *failed = (code & 0x80) ? 1 : 0;
  return code & 0x7F;
}

}  // namespace

Caller CallerOf(const std::string& passwdPath) {
  Caller c;
  unsigned long uid = 0, gid = 0;
  if (NumberOf("SUDO_UID", &uid) && NumberOf("SUDO_GID", &gid)) {
    c.uid = static_cast<uid_t>(uid);
    c.gid = static_cast<gid_t>(gid);
  } else if (NumberOf("PKEXEC_UID", &uid)) {
    c.uid = static_cast<uid_t>(uid);
    c.gid = GroupOf(c.uid, passwdPath).value_or(65534);
  }
  return c;
}

void WriteReport(const std::string& path, const map::DriveMap& drive, const char* version,
                 RawSink& out) {
  map::ReportData data;
  data.map = &drive;
  data.version = version;
  data.date = map::NowText();
  data.lines = drive.Lines();
  data.omittedLines = drive.omittedLines();
  const map::ReportPaths paths = map::PathsFor(path);
  Files files;
  if (!paths.html.empty()) files.emplace_back(paths.html, map::ReportHtml(data));
  files.emplace_back(paths.json, map::ReportJson(data));
  WriteReportFiles(files, out);
}

void WriteReportFiles(const Files& files, RawSink& out) {
  std::size_t failed = 0;
  if (const int e = WriteFilesAs(CallerOf(), files, &failed); e != 0) {
    out.Line(ReportNotWrittenLine(files[std::min(failed, files.size() - 1)].first, e));
    return;
  }
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  out.Line(ReportWrittenLine(names));
}

}  // namespace korvane::raw
