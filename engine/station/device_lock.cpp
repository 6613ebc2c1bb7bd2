// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/station/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/raw/raw_opening.h"

namespace korvane::station {

namespace {

// A directory only root may change or list, never reached through a symlink.
bool MakePrivateDir(const std::string& path, int* error) {
  if (::mkdir(path.c_str(), 0711) != 0 && errno != EEXIST) {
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
  // Made 0700 by an earlier version, or through a umask: let windows look their sticks up.
  if ((st.st_mode & 0777) != 0711 && ::chmod(path.c_str(), 0711) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

std::string LockPath(dev_t disk) {
  return RunFolder() + "/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
}

}  // namespace

bool HeldByATester(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  struct stat lockFile {};
  if (::stat(LockPath(WholeDiskOf(st.st_rdev)).c_str(), &lockFile) != 0) return false;
  // "1: FLOCK  ADVISORY  WRITE 4242 00:19:1234 0 EOF"; a waiter's line has "->" before its type.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, advisory, mode, pid, file;
    if (!(fields >> number >> type >> advisory >> mode >> pid >> file) || type != "FLOCK") continue;
    unsigned fileMajor = 0, fileMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &inode) == 3 &&
        fileMajor == major(lockFile.st_dev) && fileMinor == minor(lockFile.st_dev) &&
        inode == lockFile.st_ino)
      return true;
  }
  return false;
}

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
  const std::string path = LockPath(disk);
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
