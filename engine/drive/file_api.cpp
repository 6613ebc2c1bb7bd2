// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/file_api.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "engine/drive/mount_info.h"
#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services_internal.h"

namespace korvane {

namespace {

namespace si = seam::internal;

thread_local int t_lastError = 0;

void SetError(int error) {
  t_lastError = error;
}

std::string BaseName(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  const std::size_t slash = path.rfind('/', end);
  const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end + 1 - begin);
}

bool IsDotName(const std::string& path) {
  const std::string name = BaseName(path);
  return name.size() > 0 && name[0] == '.' && name != "." && name != "..";
}

bool IsFat(const std::optional<MountEntry>& mount) {
  return mount && internal::IsFatType(mount->fsType);
}

// A descriptor for attribute ioctls, never through a symlink, never blocking on a FIFO.
int OpenForIoctl(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -1;
  return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

void internal::SetLastError(int error) {
  SetError(error);
}

int GetLastError() {
  return t_lastError;
}

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) {
    SetError(path.empty() ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsDotName(path)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;

  const auto mount = internal::FindMountOf(path, false);
  if (mount && internal::HasCompressOption(mount->options)) attributes |= FILE_ATTRIBUTE_COMPRESSED;
  const int fd = OpenForIoctl(path, st);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL)) {
      attributes |= FILE_ATTRIBUTE_COMPRESSED;
    }
    uint32_t dos = 0;
    if (IsFat(mount) && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &dos) == 0 && (dos & ATTR_HIDDEN)) {
      attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    close(fd);
  }
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) {
    SetError(path.empty() ? ENOENT : errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // Attributes belong to what the caller named, and a link is not followed.
    SetError(ELOOP);
    return false;
  }
  // The attribute set replaces the old one: read-only comes and goes with the write bits.
  mode_t mode = st.st_mode & 07777;
  if (!S_ISDIR(st.st_mode)) {
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  }
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    SetError(errno);
    return false;
  }
  const auto mount = internal::FindMountOf(path, false);
  if (IsFat(mount)) {
    const int fd = OpenForIoctl(path, st);
    if (fd >= 0) {
      uint32_t dos = 0;
      if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &dos) == 0) {
        dos = (attributes & FILE_ATTRIBUTE_HIDDEN) ? (dos | ATTR_HIDDEN) : (dos & ~ATTR_HIDDEN);
        ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &dos);  // best effort: the dot name already hides it
      }
      close(fd);
    }
  }
  return true;
}

Handle CreateFile(const std::string& path, uint32_t desiredAccess, uint32_t shareMode,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  si::CountCall(seam::Op::kOpen);
  if (si::g_faultsArmed.load(std::memory_order_acquire)) {
    const si::Decision decision = si::CheckOpen(path);
    if (decision.error != 0) {
      SetError(decision.error);
      return INVALID_HANDLE_VALUE;
    }
  }
  const bool read = desiredAccess & GENERIC_READ, write = desiredAccess & GENERIC_WRITE;
  int flags = O_NOFOLLOW | O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  if (creationDisposition == OPEN_ALWAYS) {
    flags |= O_CREAT;
  } else if (creationDisposition != OPEN_EXISTING) {
    SetError(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  Handle h;
  if (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
    h.fd = open(path.c_str(), flags | O_DIRECT, 0666);
    if (h.fd < 0 && errno == EINVAL) {
      // The file system cannot bypass its cache: go through it, and let flush and drop make the
      // figures come from the device all the same.
      h.fd = open(path.c_str(), flags, 0666);
      h.buffered = true;
    }
  } else {
    h.fd = open(path.c_str(), flags, 0666);
    h.buffered = true;
  }
  if (h.fd < 0) {
    SetError(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (write) {
    // A read-only file stays read-only for every user, root included: the program runs as root
    // for the raw scan and must not overwrite a file the user protected.
    struct stat st {};
    if (fstat(h.fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      close(h.fd);
      SetError(EACCES);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (shareMode == FILE_SHARE_NONE) {
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;  // a write lock needs a writable descriptor
    lock.l_whence = SEEK_SET;
    if (fcntl(h.fd, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      // Held by another opener: refuse, as an unshared open does. A file system that cannot lock
      // at all (ENOLCK, EOPNOTSUPP) still gets its file opened.
      if (error == EAGAIN || error == EACCES || error == EBADF) {
        close(h.fd);
        SetError(error);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  si::NoteOpened(h.fd, path);
  return h;
}

namespace {

template <typename Transfer>
bool DoTransfer(seam::Op op, Handle h, uint32_t count, uint32_t* done, Transfer transfer) {
  if (done) *done = 0;
  si::CountCall(op);
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  if (si::g_faultsArmed.load(std::memory_order_acquire)) {
    const si::Decision decision = si::CheckTransfer(op, h.fd);
    if (decision.error != 0) {
      SetError(decision.error);
      return false;
    }
    // A short transfer really moves fewer bytes, so the position advances only by those.
    count = decision.shortBy >= count ? 0 : count - decision.shortBy;
    if (count == 0 && decision.shortBy > 0) return true;
  }
  ssize_t moved;
  do {
    moved = transfer(count);
  } while (moved < 0 && errno == EINTR);
  if (moved < 0) {
    SetError(errno);
    return false;
  }
  if (done) *done = static_cast<uint32_t>(moved);
  return true;
}

}  // namespace

bool ReadFile(Handle h, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  return DoTransfer(seam::Op::kRead, h, bytesToRead, bytesRead,
                    [&](uint32_t n) { return read(h.fd, buffer, n); });
}

bool WriteFile(Handle h, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
  return DoTransfer(seam::Op::kWrite, h, bytesToWrite, bytesWritten,
                    [&](uint32_t n) { return write(h.fd, buffer, n); });
}

bool ReadFileAt(Handle h, uint64_t offset, void* buffer, uint32_t bytesToRead,
                uint32_t* bytesRead) {
  return DoTransfer(seam::Op::kRead, h, bytesToRead, bytesRead,
                    [&](uint32_t n) { return pread(h.fd, buffer, n, static_cast<off_t>(offset)); });
}

bool WriteFileAt(Handle h, uint64_t offset, const void* buffer, uint32_t bytesToWrite,
                 uint32_t* bytesWritten) {
  return DoTransfer(seam::Op::kWrite, h, bytesToWrite, bytesWritten, [&](uint32_t n) {
    return pwrite(h.fd, buffer, n, static_cast<off_t>(offset));
  });
}

bool SetFilePointer(Handle h, int64_t distanceToMove) {
  if (lseek(h.fd, static_cast<off_t>(distanceToMove), SEEK_SET) < 0) {
    SetError(errno);
    return false;
  }
  return true;
}

bool FlushFileBuffers(Handle h) {
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  if (h.buffered && fdatasync(h.fd) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

void DropFileCache(Handle h) {
  if (h.valid() && h.buffered) posix_fadvise(h.fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool CloseHandle(Handle h) {
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  si::NoteClosed(h.fd);
  // Never retried: after EINTR the descriptor is gone on Linux.
  if (close(h.fd) != 0 && errno != EINTR) {
    SetError(errno);
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

std::chrono::nanoseconds GetSystemTime() {
  if (si::g_clockSet.load(std::memory_order_acquire)) return si::TestClock();
  return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace korvane
