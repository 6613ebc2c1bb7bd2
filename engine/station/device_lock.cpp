// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/station/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "engine/raw/raw_opening.h"

namespace korvane::station {

namespace {

// A root-only directory, never reached through a symlink.
bool MakePrivateDir(const std::string& path, int* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = errno;
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
    *error = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

std::string RunFolder() {
  return "/run/korvane";
}

std::unique_ptr<DeviceLock> DeviceLock::Take(const std::string& device) {
  std::unique_ptr<DeviceLock> lock(new DeviceLock());
  auto fail = [&](Problem problem, int error) {
    lock->problem_ = problem;
    lock->error_ = error;
    return std::move(lock);
  };
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return fail(Problem::kCannotAsk, errno);
  if (!S_ISBLK(st.st_mode)) return fail(Problem::kCannotAsk, ENOTBLK);
  const dev_t disk = WholeDiskOf(st.st_rdev);
  int error = 0;
  if (!MakePrivateDir(RunFolder(), &error)) return fail(Problem::kCannotAsk, error);
  const std::string path =
      RunFolder() + "/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
  lock->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock->fd_ < 0) return fail(Problem::kCannotAsk, errno);
  // flock, not a record lock: held per open file, so two sessions in one process exclude too.
  while (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return fail(errno == EWOULDBLOCK ? Problem::kInUse : Problem::kCannotAsk, errno);
  }
  return lock;
}

DeviceLock::~DeviceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace korvane::station
