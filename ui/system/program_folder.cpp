// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/system/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "engine/drive/volume_services.h"

namespace korvane::ui {

namespace {

// Stays empty until FindProgramPath has run, and also afterwards when no clue fitted; ProgramPath
// then falls back to Qt.
std::string g_programPath;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// realpath fails when any part of the path is missing, and the empty string returned then is
// turned down by IsRegularFile, so callers need no check of their own.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// ld-linux-x86-64.so.2, ld-linux-aarch64.so.1, ld-2.36.so, ld.so.
bool IsDynamicLoader(const std::string& path) {
  const std::string name = BaseName(path);
  return name == "ld.so" || (name.starts_with("ld-") && name.find(".so") != std::string::npos);
}

}  // namespace

std::string DecideProgramPath(const ProgramPathClues& clues) {
  if (!clues.procSelfExe.empty() && !IsDynamicLoader(clues.procSelfExe)) return clues.procSelfExe;

  const std::string name = clues.argv0.empty() ? std::string() : BaseName(clues.argv0);
  if (!clues.korvaneDir.empty()) {
    for (const std::string& candidate : {name, std::string("Korvane")}) {
      if (candidate.empty()) continue;
      // With argv[0] "/media/x/Tool" and KORVANE_DIR "/opt/k" this tries "/opt/k/Tool", then
      // "/opt/k/Korvane".
      const std::string path = Resolved(clues.korvaneDir + "/" + candidate);
      if (IsRegularFile(path) && !IsDynamicLoader(path)) return path;
    }
  }

  // A relative argv[0] with a slash is resolved against the current folder, so the decision has to
  // come before any chdir.
  if (clues.argv0.find('/') != std::string::npos) {
    const std::string path = Resolved(clues.argv0);
    if (IsRegularFile(path) && !IsDynamicLoader(path)) return path;
  } else if (!name.empty()) {
    std::string_view rest = clues.pathVariable;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      // An empty entry means the current folder: "/usr/bin::/bin" is searched as "/usr/bin", "."
      // and "/bin".
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty()) dir = ".";
      const std::string path = Resolved(dir + "/" + name);
      if (IsRegularFile(path) && access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return {};
}

void FindProgramPath(const char* argv0) {
  ProgramPathClues clues;
  clues.procSelfExe = Resolved("/proc/self/exe");
  if (const char* dir = std::getenv("KORVANE_DIR")) clues.korvaneDir = dir;
  if (argv0 != nullptr) clues.argv0 = argv0;
  if (const char* path = std::getenv("PATH")) clues.pathVariable = path;
  g_programPath = DecideProgramPath(clues);
  // The clues hold their own copies of the values, so removing the variable here cannot disturb
  // the path already decided.
  unsetenv("KORVANE_DIR");
  if (!g_programPath.empty()) SetModuleFileName(g_programPath);
}

QString ProgramPath() {
  if (!g_programPath.empty()) return QString::fromStdString(g_programPath);
  // applicationFilePath needs an application object, so a call before one exists gets an empty
  // string, which ProgramFolder passes on.
  return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString ProgramFolder() {
  const QString path = ProgramPath();
  return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

}  // namespace korvane::ui
