// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/block_device.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace korvane {

// Opens a device for unbuffered access and moves data at given offsets, reporting each transfer as
// complete or failed. Open returns an object only when its handle is unbuffered, and that object
// owns the handle until the destructor closes it. Read and Write share Once, which turns a call's
// outcome into an IoResult. Flush is a separate step, which the caller must take before written
// data counts as durable.
std::unique_ptr<PosixBlockDevice> PosixBlockDevice::Open(const std::string& path, int* error,
                                                         bool writable) {
  auto fail = [error](int e) -> std::unique_ptr<PosixBlockDevice> {
    if (error != nullptr) *error = e;
    return nullptr;
  };
  const Handle h =
      CreateFile(path, GENERIC_READ | (writable ? GENERIC_WRITE : 0u),
                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  if (!h.valid()) return fail(GetLastError());
  std::unique_ptr<PosixBlockDevice> d(new PosixBlockDevice());
  // Ownership passes to `d` before the buffering test, so the early return below closes the handle
  // through the destructor.
  d->h_ = h;
  d->path_ = path;
  if (h.buffered) return fail(EINVAL);
  uint64_t bytes = 0;
  int sector = 0;
  // A regular file, such as a disk image, fails this ioctl and takes its length from fstat. If
  // both fail, the size stays 0.
  if (::ioctl(h.fd, BLKGETSIZE64, &bytes) == 0) {
    d->size_ = bytes;
  } else if (struct stat st{}; ::fstat(h.fd, &st) == 0) {
    d->size_ = static_cast<uint64_t>(st.st_size);
  }
  if (::ioctl(h.fd, BLKSSZGET, &sector) == 0 && sector > 0)
    d->sector_ = static_cast<uint32_t>(sector);
  if (error != nullptr) *error = 0;
  return d;
}

PosixBlockDevice::~PosixBlockDevice() {
  if (h_.valid()) CloseHandle(h_);
}

namespace {

// One transfer through the services (and their fault seam): complete or failed, never retried.
template <typename Call>
IoResult Once(std::size_t length, Call call) {
  IoResult r;
  // The transfer calls count in 32 bits; a longer request is refused whole, before any data moves,
  // rather than truncated.
  if (length > std::numeric_limits<uint32_t>::max()) {
    r.error = EINVAL;
    return r;
  }
  uint32_t done = 0;
  const bool called = call(static_cast<uint32_t>(length), &done);
  r.done = done;
  r.ok = called && done == length;
  if (!called) r.error = GetLastError();
  return r;
}

}  // namespace

IoResult PosixBlockDevice::Read(uint64_t offset, void* buffer, std::size_t length) {
  return Once(length,
              [&](uint32_t n, uint32_t* done) { return ReadFileAt(h_, offset, buffer, n, done); });
}

IoResult PosixBlockDevice::Write(uint64_t offset, const void* buffer, std::size_t length) {
  return Once(length,
              [&](uint32_t n, uint32_t* done) { return WriteFileAt(h_, offset, buffer, n, done); });
}

int PosixBlockDevice::Flush() {
  // O_DIRECT bypasses the page cache, not the drive's: only this puts the data where a power cut
  // cannot take it.
  return ::fdatasync(h_.fd) == 0 ? 0 : errno;
}

}  // namespace korvane
