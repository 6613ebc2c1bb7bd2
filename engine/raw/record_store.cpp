// SPDX-License-Identifier: GPL-3.0-or-later
// Where records live and how they are found, read back and removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/drive/full_io.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/record_internal.h"
#include "engine/raw/recovery_record.h"

namespace korvane::record {

using namespace internal;

namespace {

// A directory under `parentFd` that is ours and a real directory (never a symlink), made with
// `mode` if missing. -1 and errno otherwise.
int OpenOwnDirectory(int parentFd, const char* name, mode_t mode) {
  // An existing entry is fine at this point; whether it may be used is decided on the opened
  // descriptor below.
  if (::mkdirat(parentFd, name, mode) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Group or others may never have write access. Where `mode` is private, they may have no access
  // at all: an existing records/ with 0755 is refused for 0700, while the same bits pass for
  // pending/.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
      ((mode & 077) == 0 && (st.st_mode & 077) != 0)) {
    ::close(fd);
    // Set after the close, which could change it.
    errno = EPERM;
    return -1;
  }
  return fd;
}

int OpenRoot() {
  const std::string root = raw_seam::RecordRoot();
  const auto slash = root.find_last_of('/');
  // "/var/lib/korvane" splits into "/var/lib" and "korvane"; a root directly under "/" has its
  // slash at 0 and would otherwise give an empty parent. The parent must already exist: only the
  // last part is made.
  const std::string parent = slash == 0 ? "/" : root.substr(0, slash);
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return -1;
  const int fd = OpenOwnDirectory(parentFd, root.c_str() + slash + 1, 0755);
  const int saved = errno;
  ::close(parentFd);
  errno = saved;
  return fd;
}

// The block devices the file system of directory fd `dirFd` lives on.
std::vector<dev_t> DevicesOfDirectory(int dirFd, const std::string& dirPath) {
  std::vector<dev_t> devices;
  struct stat st {};
  // Major 0 is an anonymous device, with no disk behind the number to compare.
  if (::fstat(dirFd, &st) == 0 && major(st.st_dev) != 0) devices.push_back(st.st_dev);
  // btrfs shows an anonymous st_dev: take the mount's source device too.
  if (const auto mount = FindMount(dirPath)) {
    struct stat src {};
    // A source such as "tmpfs" names no block device and adds nothing.
    if (::stat(mount->source.c_str(), &src) == 0 && S_ISBLK(src.st_mode))
      devices.push_back(src.st_rdev);
  }
  return devices;
}

}  // namespace

bool internal::OwnedRegularFile(int fd) {
  struct stat st {};
  // Asked of the descriptor, so the answer holds for the file that is then read, whatever happens
  // to its name. 0644 passes, 0664 does not.
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool internal::OpenDirectories(int* recordsFd, int* markersFd) {
  const int rootFd = OpenRoot();
  if (rootFd < 0) return false;
  *recordsFd = OpenOwnDirectory(rootFd, "records", 0700);
  *markersFd = *recordsFd < 0 ? -1 : OpenOwnDirectory(rootFd, "pending", 0755);
  const int saved = errno;
  ::close(rootFd);
  // Covers both failures, since pending/ is not tried once records/ has failed. On false neither
  // descriptor is open, though *recordsFd may still hold its old number: callers must not close
  // it.
  if (*markersFd < 0) {
    if (*recordsFd >= 0) ::close(*recordsFd);
    errno = saved;
    return false;
  }
  return true;
}

bool internal::DirectoryOnDrive(const DeviceIdentity& identity, int dirFd,
                                const std::string& dirPath) {
  const dev_t drive = makedev(identity.major, identity.minor);
  if (major(drive) == 0) return false;  // no kernel device: nothing to share a disk with
  for (const dev_t home : DevicesOfDirectory(dirFd, dirPath))
    if (DeviceContains(drive, home) || DeviceContains(home, drive)) return true;
  return false;
}

bool internal::NearestFolderOnDrive(const DeviceIdentity& identity, const std::string& dir) {
  std::string existing = dir;
  int fd = -1;
  // `dir` must be absolute. Each failed open, whatever its cause, cuts the last part:
  // "/var/lib/korvane/records", "/var/lib/korvane", "/var/lib", and at the latest "/", where the
  // size check ends the loop.
  while ((fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 &&
         existing.size() > 1) {
    const auto slash = existing.find_last_of('/');
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  const bool unsafe = fd >= 0 && DirectoryOnDrive(identity, fd, existing);
  if (fd >= 0) ::close(fd);
  return unsafe;
}

std::string internal::NewRecordId(const DeviceIdentity& identity) {
  static std::atomic<uint32_t> made{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Adding 1000000000 and dropping the leading 1 pads the nanoseconds to nine digits: 42 becomes
  // "000000042". The counter separates records of one process made in the same instant, the pid
  // those of different processes.
  return std::to_string(identity.major) + "_" + std::to_string(identity.minor) + "-" +
         std::to_string(now.tv_sec) + std::to_string(1000000000 + now.tv_nsec).substr(1) + "-" +
         std::to_string(::getpid()) + "-" + std::to_string(made++);
}

bool internal::Written(int fd, const void* data, std::size_t n, uint64_t at) {
  const IoResult r = WriteFullAt(fd, data, n, at);
  // Lets callers report errno as they do after a plain system call.
  if (!r.ok) errno = ErrnoOf(r);
  return r.ok;
}

std::string RecordDirectory() {
  return raw_seam::RecordRoot() + "/records";
}
std::string MarkerDirectory() {
  return raw_seam::RecordRoot() + "/pending";
}

std::optional<LoadedRecord> LoadRecord(const std::string& path, RecordError* why) {
  const OwnedFd file = OpenOwnedRecord(path, why);
  if (file.fd < 0) return std::nullopt;
  const int fd = file.fd;
  struct stat st {};
  ::fstat(fd, &st);
  // ParseRecord is not told the path, so it is entered here.
  if (why != nullptr) why->path = path;
  auto rec = ParseRecord(
      static_cast<uint64_t>(st.st_size),
      [fd](void* out, std::size_t n, uint64_t at) { return ReadFullAt(fd, out, n, at).ok; }, why);
  if (!rec) return std::nullopt;
  rec->path = path;
  const auto slash = path.find_last_of('/');
  // The path must end in kSuffix, as those from RecordFiles do; the cut is by length alone. For
  // "/r/a.rec" the length is 8 - 2 - 1 - 4 = 1, giving "a".
  rec->id = path.substr(slash + 1, path.size() - slash - 1 - std::strlen(kSuffix));
  return rec;
}

// `i` must be a valid index and `out` must have room for the region's length. The hash is taken
// over what was read into `out`, so after false the buffer may hold bytes that must not be written
// back.
bool ReadSavedData(const LoadedRecord& record, std::size_t i, uint8_t* out) {
  // The file is opened anew by name, so its ownership is checked again and not taken over from
  // LoadRecord.
  const int fd = ::open(record.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = OwnedRegularFile(fd) &&
                  ReadFullAt(fd, out, record.regions[i].length, record.dataOffsets[i]).ok &&
                  Sha256Of(out, record.regions[i].length) == record.regions[i].hash;
  ::close(fd);
  return ok;
}

internal::OwnedFd internal::OpenOwnedRecord(const std::string& path, RecordError* why) {
  auto fail = [&](RecordProblem problem, int err = 0) {
    if (why != nullptr) *why = {problem, err, path, {}, 0};
    return OwnedFd(-1);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP ? fail(RecordProblem::kSymlink) : fail(RecordProblem::kCannotOpen, errno);
  // Owns the descriptor from here, so the refusal below closes it too.
  OwnedFd file(fd);
  if (!OwnedRegularFile(fd)) return fail(RecordProblem::kNotOwned);
  return file;
}

std::vector<std::string> internal::FilesEndingIn(const char* suffix) {
  std::vector<std::pair<int64_t, std::string>> found;
  const std::string dir = RecordDirectory();
  // A directory that cannot be opened gives an empty list, the same as one without records.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The <= also skips a file named by the suffix alone, which would have an empty id.
      if (name.size() <= std::strlen(suffix) ||
          name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) != 0)
        continue;
      struct stat st {};
      const std::string path = dir + "/" + name;
      // lstat, so a symlink is listed with its own time and is refused later, when OpenOwnedRecord
      // opens it. A file gone since readdir is left out.
      if (::lstat(path.c_str(), &st) != 0) continue;
      found.emplace_back(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                         path);
    }
    ::closedir(d);
  }
  // Orders by modification time in nanoseconds, then by path where two times are equal.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

std::vector<std::string> RecordFiles() {
  return FilesEndingIn(kSuffix);
}

bool DropRecord(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = path.substr(slash + 1);
  const std::string id = name.substr(0, name.size() - std::min(name.size(), std::strlen(kSuffix)));
  ::unlink(path.c_str());
  ::unlink((MarkerDirectory() + "/" + id).c_str());
  int error = 0;
  // Both directories are flushed even if the first fails, and the first error is the one kept. The
  // result speaks only of these flushes: a file or marker already gone is no failure.
  for (const std::string& dir : {RecordDirectory(), MarkerDirectory()}) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok && error == 0) error = errno;
    if (fd >= 0) ::close(fd);
  }
  // Set last because close may change errno; 0 on success.
  errno = error;
  return error == 0;
}

}  // namespace korvane::record
