// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/fill_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/drive/full_io.h"
#include "engine/verify/verify_seam.h"

namespace korvane {

namespace {

// Keeps a run's fill files and its progress in one folder and works on it through a descriptor,
// dir_, rather than by path. Open takes that descriptor and lets go of it again when LooksOurs
// finds anything foreign inside; the other methods then work relative to it. Progress goes out as
// text through FormatFillState and comes back through ParseFillState, which refuses whatever is
// not exactly in that form. WriteState and OpenFile need a folder that is valid(); RemoveAll
// closes the descriptor, so nothing can follow it on the same object.
constexpr char kStateMagic[] = "korvane-fill 1";
constexpr char kStateTemp[] = "korvane-fill.state.new";

// Takes exactly six digits and ".fill": "000007.fill" gives 7, while "7.fill" fails on its length.
// *number is set only on success.
bool FillNumberOf(const std::string& name, uint64_t* number) {
  if (name.size() != 11 || name.compare(6, 5, ".fill") != 0) return false;
  uint64_t n = 0;
  for (int i = 0; i < 6; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  *number = n;
  return true;
}

std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  // closedir closes the descriptor given to fdopendir, so the listing gets one of its own and the
  // caller's stays open. A fresh open, unlike dup, also has its own read position, so every
  // listing starts at the beginning.
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string ReadSmallFile(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  // The size limit keeps a foreign file of our name from being read into memory whole. Every
  // failure ends in an empty text, which ParseFillState refuses for want of a first line.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 4096) {
    text.resize(static_cast<std::size_t>(st.st_size));
    if (!ReadFullAt(fd, text.data(), text.size(), 0).ok) text.clear();
  }
  ::close(fd);
  return text;
}

// Ours: a plain folder holding only our state file (with our first line), its temporary twin and
// fill files, each a plain file. Fill files need the state beside them; without any, a folder
// left before the first state was written is ours too.
bool LooksOurs(int dir) {
  const auto names = Names(dir);
  bool state = false, files = false;
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return false;
    uint64_t n = 0;
    if (name == kFillStateName)
      state = ParseFillState(ReadSmallFile(dir, kFillStateName)).has_value();
    else if (FillNumberOf(name, &n))
      files = true;
    else if (name != kStateTemp)
      return false;
  }
  // An empty folder passes, and so does one with an unreadable state but no fill files;
  // 000000.fill without a state that parses does not.
  return state || !files;
}

}  // namespace

std::string FormatFillState(const FillState& s) {
  std::ostringstream o;
  o << kStateMagic << "\nrun " << s.run << "\nfile-bytes " << s.fileBytes << "\nwritten "
    << s.written << "\nplanned " << s.planned << "\n";
  return o.str();
}

std::optional<FillState> ParseFillState(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kStateMagic) return std::nullopt;
  FillState s;
  bool run = false, file = false, written = false, planned = false;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    uint64_t value = 0;
    // Only blanks may follow the number: "written 4096 x" is refused, and so is an empty line.
    if (!(ls >> key >> value) || !(ls >> std::ws).eof()) return std::nullopt;
    // The keys may come in any order, but each only once: a second "run" falls through to the last
    // branch and voids the whole text.
    if (key == "run" && !run) {
      s.run = value, run = true;
    } else if (key == "file-bytes" && !file) {
      s.fileBytes = value, file = true;
    } else if (key == "written" && !written) {
      s.written = value, written = true;
    } else if (key == "planned" && !planned) {
      s.planned = value, planned = true;
    } else {
      return std::nullopt;
    }
  }
  // All four keys must be there. `written` and `fileBytes` must be whole 4096-byte blocks, while
  // `planned` need not be. A default FillState, with run 0, never parses back.
  if (!run || !file || !written || !planned || s.run == 0 || s.fileBytes == 0 ||
      s.fileBytes % 4096 != 0 || s.written % 4096 != 0 || s.written > s.planned)
    return std::nullopt;
  return s;
}

// Numbers must stay below 1000000: a seventh digit makes a name that FillNumberOf does not know,
// and LooksOurs would then refuse the folder.
std::string FillFileName(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.fill", static_cast<unsigned long long>(number));
  return name;
}

FillFolder::FillFolder(FillFolder&& other) noexcept : dir_(other.dir_), path_(other.path_) {
  // Only one object may own the descriptor, or both destructors would close it.
  other.dir_ = -1;
}

FillFolder& FillFolder::operator=(FillFolder&& other) noexcept {
  if (this != &other) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = other.dir_;
    path_ = std::move(other.path_);
    other.dir_ = -1;
  }
  return *this;
}

FillFolder::~FillFolder() {
  if (dir_ >= 0) ::close(dir_);
}

FillFolder FillFolder::Open(const std::string& root, bool create, Problem* problem, int* error) {
  FillFolder f;
  *problem = Problem::kNone;
  *error = 0;
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    *problem = Problem::kCannotOpen;
    *error = errno;
    return f;
  }
  f.path_ = (root.empty() || root.back() != '/' ? root + "/" : root) + kFillFolderName;
  struct stat st {};
  if (::fstatat(rootFd, kFillFolderName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A folder that is missing and not wanted is no problem: the result is not valid(), *problem
    // stays kNone and *error is ENOENT.
    if (errno != ENOENT || !create) {
      *problem = errno == ENOENT ? Problem::kNone : Problem::kCannotOpen;
      *error = errno;
      ::close(rootFd);
      return f;
    }
    // EEXIST means the folder appeared since the look above; the open and LooksOurs below judge it
    // like any other.
    if (::mkdirat(rootFd, kFillFolderName, 0755) != 0 && errno != EEXIST) {
      *problem = Problem::kCannotOpen;
      *error = errno;
      ::close(rootFd);
      return f;
    }
  }
  // O_NOFOLLOW with O_DIRECTORY: a symlink of our name fails here instead of being followed.
  f.dir_ = ::openat(rootFd, kFillFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Saved at once, since close may change errno.
  const int openError = errno;
  ::close(rootFd);
  if (f.dir_ < 0) {
    *problem =
        openError == ELOOP || openError == ENOTDIR ? Problem::kNotOurs : Problem::kCannotOpen;
    *error = openError;
    return f;
  }
  // Judged through the open descriptor, so the folder checked is the one later calls work in, even
  // if its name comes to point elsewhere.
  if (!LooksOurs(f.dir_)) {
    ::close(f.dir_);
    f.dir_ = -1;
    *problem = Problem::kNotOurs;
  }
  return f;
}

std::optional<FillState> FillFolder::ReadState() const {
  if (dir_ < 0) return std::nullopt;
  return ParseFillState(ReadSmallFile(dir_, kFillStateName));
}

bool FillFolder::WriteState(const FillState& state) {
  const std::string text = FormatFillState(state);
  const int fd =
      ::openat(dir_, kStateTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data must be on the drive before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = WriteFull(fd, text.data(), text.size()).ok && ::fsync(fd) == 0;
  // close stands first so that it runs even when the write failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dir_, kStateTemp, dir_, kFillStateName) == 0;
  // The rename itself lasts only once the folder is flushed, so true means the new state is
  // durable.
  return ok && ::fsync(dir_) == 0;
}

int FillFolder::OpenFile(uint64_t number, bool forWriting, bool create, bool direct, bool* buffered,
                         int* error) const {
  const std::string name = FillFileName(number);
  int flags = (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  if (create) flags |= O_CREAT | O_TRUNC;
  *buffered = false;
  int fd = -1;
  if (direct && !verify_seam::RefuseDirect())
    fd = ::openat(dir_, name.c_str(), flags | O_DIRECT, 0644);
  // EINVAL is how open refuses O_DIRECT; any other error, such as ENOENT, is reported without a
  // second try.
  if (!direct || verify_seam::RefuseDirect() || (fd < 0 && errno == EINVAL)) {
    fd = ::openat(dir_, name.c_str(), flags, 0644);
    *buffered = true;
  }
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st {};
  // Checked on the opened file rather than by name, so it cannot be swapped between check and use.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = EINVAL;
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<uint64_t> FillFolder::Files() const {
  std::vector<uint64_t> out;
  if (dir_ < 0) return out;
  for (const auto& name : Names(dir_)) {
    uint64_t n = 0;
    if (FillNumberOf(name, &n)) out.push_back(n);
  }
  // readdir promises no order.
  std::sort(out.begin(), out.end());
  return out;
}

bool FillFolder::RemoveAll() {
  if (dir_ < 0) return true;
  bool all = true;
  for (const auto& name : Names(dir_)) {
    uint64_t n = 0;
    if (name == kFillStateName || name == kStateTemp || FillNumberOf(name, &n)) {
      if (::unlinkat(dir_, name.c_str(), 0) != 0) all = false;
    } else {
      all = false;  // not ours: left where it is, and so is the folder
    }
  }
  // Removals that could not be flushed may come back: something stayed, as far as anyone knows.
  all = ::fsync(dir_) == 0 && all;
  const std::string name = kFillFolderName;
  const auto slash = path_.find_last_of('/');
  // The root comes back out of path_: "/mnt/a/.korvane-fill" gives "/mnt/a/", as rmdir has to work
  // from the parent.
  const std::string root = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  ::close(dir_);
  dir_ = -1;
  // The descriptor is already closed here, so valid() is false even though the folder is still
  // there.
  if (!all) return false;
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return false;
  // A folder that is already gone counts as removed.
  bool removed = ::unlinkat(rootFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  removed = ::fsync(rootFd) == 0 && removed;
  ::close(rootFd);
  return removed;
}

std::optional<FillState> FindLeftoverFill(const std::string& root) {
  FillFolder::Problem problem;
  int error = 0;
  // With `create` false nothing is made on the drive; the folder is closed again when `f` goes out
  // of scope.
  FillFolder f = FillFolder::Open(root, false, &problem, &error);
  if (!f.valid()) return std::nullopt;
  return f.ReadState();
}

}  // namespace korvane
