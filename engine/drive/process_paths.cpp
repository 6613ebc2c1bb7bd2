// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/process_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services_internal.h"

namespace korvane {

namespace {

namespace si = seam::internal;

// Set once at start, before any thread, and only read afterwards.
std::string g_moduleFileName;
// Guards g_testDrivePath, which can be set while other threads read it.
std::mutex g_testDriveMutex;
std::string g_testDrivePath;

}  // namespace

// Tries the seam's override, then the stored name, then the link resolved by realpath. Where
// realpath fails, for instance because the running file was deleted, the link's raw text is
// returned instead.
std::string GetModuleFileName() {
  if (auto path = si::ModulePathOverride()) return *path;
  if (!g_moduleFileName.empty()) return g_moduleFileName;
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) != nullptr) return resolved;
  char link[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n < 0) {
    internal::SetLastError(errno);
    return {};
  }
  // readlink writes no terminating zero, so the length it returned sets the string's end.
  return std::string(link, static_cast<std::size_t>(n));
}

void SetModuleFileName(const std::string& path) {
  g_moduleFileName = path;
}

void SetTestDrivePath(const std::string& path) {
  std::lock_guard lock(g_testDriveMutex);
  g_testDrivePath = path;
}

// Checks the resolved file, then each folder up to the root: /opt/k/app, /opt/k, /opt, /. One
// foreign owner or group or world write bit ends the walk with false.
bool RootOwnedAllTheWay(const std::string& path) {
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
    // For "/opt" the slash is at 0, and cutting there would leave an empty path instead of "/".
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

std::string GetTestDrivePath() {
  {
    std::lock_guard lock(g_testDriveMutex);
    if (!g_testDrivePath.empty()) return g_testDrivePath;
  }
  // Reached with the mutex released, so the module path is resolved outside the lock.
  return GetModuleFileName();
}

}  // namespace korvane
