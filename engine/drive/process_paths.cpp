// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/process_paths.h"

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
// Guards g_testDrivePath, which unlike the module name may be changed while threads run.
std::mutex g_testDriveMutex;
std::string g_testDrivePath;

}  // namespace

std::string GetModuleFileName() {
  if (auto path = si::ModulePathOverride()) return *path;
  if (!g_moduleFileName.empty()) return g_moduleFileName;
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) != nullptr) return resolved;
  // Used when the link's target cannot be resolved, for instance because the program file was
  // deleted while running. readlink adds no terminator, so the string is built from the returned
  // length.
  char link[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n < 0) {
    internal::SetLastError(errno);
    return {};
  }
  return std::string(link, static_cast<std::size_t>(n));
}

void SetModuleFileName(const std::string& path) {
  g_moduleFileName = path;
}

void SetTestDrivePath(const std::string& path) {
  std::lock_guard lock(g_testDriveMutex);
  g_testDrivePath = path;
}

std::string GetTestDrivePath() {
  {
    // The lock covers only the copy; it is released before GetModuleFileName, which does not need
    // it.
    std::lock_guard lock(g_testDriveMutex);
    if (!g_testDrivePath.empty()) return g_testDrivePath;
  }
  return GetModuleFileName();
}

}  // namespace korvane
