// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/relocation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/drive/drive_list.h"
#include "engine/drive/volume_services.h"
#include "ui/system/program_folder.h"

namespace korvane::ui {

namespace {

namespace fs = std::filesystem;

constexpr char kCopyOf[] = "KORVANE_COPY_OF";
constexpr char kPrefix[] = "korvane-run-";

std::string g_copiedFrom;
std::string g_copyFolder;

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where copies live: the user's runtime folder (memory, 0700, gone at logout), else /tmp.
std::string CopiesBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid())
    return runtime;
  return "/tmp";
}

// Copies left by a Korvane that did not end normally: their owner is gone.
void RemoveStaleCopies(const std::string& base) {
  DIR* d = ::opendir(base.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kPrefix, 0) != 0) continue;
    const std::string folder = base + "/" + name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    std::ifstream in(folder + "/owner");
    long pid = 0;
    if (in >> pid && pid > 0 && ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0)
      continue;
    stale.push_back(folder);
  }
  ::closedir(d);
  for (const std::string& folder : stale) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// What of the program's folder is Korvane's: the program, its helper and launcher, the
// libraries, plugins, font and translations of a portable folder. Whatever else the user keeps
// beside it stays on the stick.
bool CopyKorvane(const std::string& from, const std::string& to, const std::string& program) {
  std::error_code error;
  for (const std::string& name : {program, std::string("korvane-raw"), std::string("korvane.sh"),
                                  std::string("qt.conf"), std::string("LICENSE")}) {
    const fs::path source = fs::path(from) / name;
    if (!fs::is_regular_file(source, error)) {
      if (name == program) return false;
      continue;
    }
    fs::copy_file(source, fs::path(to) / name, error);
    if (error) return false;
  }
  for (const char* name : {"lib", "plugins", "fonts", "translations"}) {
    const fs::path source = fs::path(from) / name;
    if (!fs::is_directory(source, error)) continue;
    fs::copy(source, fs::path(to) / name, fs::copy_options::recursive, error);
    if (error) return false;
  }
  // A FAT stick gives no file an execute bit.
  for (const std::string& name : {program, std::string("korvane-raw"), std::string("korvane.sh")})
    ::chmod((to + "/" + name).c_str(), 0700);
  return true;
}

bool IsDynamicLoader(const std::string& path) {
  const std::string name = BaseName(path);
  return name == "ld.so" || (name.rfind("ld-", 0) == 0 && name.find(".so") != std::string::npos);
}

bool OnAStick(const std::string& path) {
  return PlaceOfPath(path, *MakeSystemDeviceDatabase()).kind == PathPlace::Kind::kDrive;
}

}  // namespace

void MoveOffTheStick(char** argv) {
  if (const char* from = std::getenv(kCopyOf); from != nullptr && from[0] == '/') {
    g_copiedFrom = from;
    g_copyFolder = ProgramFolder().toStdString();
    ::unsetenv(kCopyOf);
    // However it ends (a fatal box ends it through exit), the copy goes with it.
    std::atexit(RemoveOwnCopy);
    return;
  }
  const std::string program = ProgramPath().toStdString();
  if (program.empty() || !OnAStick(program)) return;
  const std::string base = CopiesBase();
  RemoveStaleCopies(base);
  std::string folder = base + "/" + kPrefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return;
  std::ofstream(folder + "/owner") << ::getpid() << "\n";
  const std::string name = BaseName(program);
  if (!CopyKorvane(FolderOf(program), folder, name)) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return;
  }
  ::setenv(kCopyOf, program.c_str(), 1);
  ::setenv("KORVANE_DIR", folder.c_str(), 1);
  std::vector<std::string> args;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  // Started through the loader (a FAT stick's launcher): the copy is started the same way.
  if (IsDynamicLoader(exe)) args = {exe, "--library-path", folder + "/lib"};
  args.push_back(folder + "/" + name);
  for (char** a = argv + 1; *a != nullptr; ++a) args.emplace_back(*a);
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execv(raw[0], raw.data());
  // It could not start from there (a folder mounted noexec): Korvane stays where it is.
  ::unsetenv(kCopyOf);
  ::unsetenv("KORVANE_DIR");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string CopiedFrom() {
  return g_copiedFrom;
}

std::string StickProgramPath() {
  return g_copiedFrom.empty() ? GetModuleFileName() : g_copiedFrom;
}

void RemoveOwnCopy() {
  if (g_copyFolder.empty() || BaseName(g_copyFolder).rfind(kPrefix, 0) != 0) return;
  std::error_code ignored;
  fs::remove_all(g_copyFolder, ignored);
  g_copyFolder.clear();
}

void LeaveStickFolder() {
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr || !OnAStick(here)) return;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || OnAStick(home) || ::chdir(home) != 0) {
    if (::chdir("/") != 0) {
      // Nowhere to go: the unmount then names this process as what holds the stick.
    }
  }
}

}  // namespace korvane::ui
