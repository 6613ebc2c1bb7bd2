// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify box's trial: a few seconds of the fill's own kind of writes, through the
// file system. Only the work file's own blocks are written: on a stick that fakes its capacity,
// new blocks in the free space could land on the user's files, and the capacity check that rules
// that out comes after the box. Its 32 MiB written again and again still use up a cache in front
// of the flash, which takes every write wherever it goes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "engine/drive/file_api.h"
#include "engine/drive/full_io.h"
#include "engine/drive/mount_info.h"
#include "engine/raw/raw_opening.h"
#include "engine/verify/fill_estimate.h"
#include "engine/verify/fill_pattern.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The trial's bound goes by the layer's clock, which tests slow down; the pieces are timed by
// the monotonic clock itself.
double LayerSecondsSince(std::chrono::nanoseconds t) {
  return std::chrono::duration<double>(GetSystemTime() - t).count();
}

uint64_t NsSince(Clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
}

// Whether reads of the trial file come from the stick: an unbuffered read on a kernel file
// system does; a FUSE daemon reads through the device's own cache, which only a process that may
// open the device can empty.
bool ReadsReachStick(int fd, bool direct, const std::string& fsType, const std::string& file) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const bool fuse = fsType.rfind("fuse", 0) == 0;
  if (direct && !fuse) return true;
  const std::string device = ResolveScanTarget(file).device;
  if (device.empty()) return false;
  const int dev = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (dev < 0) return false;
  ::ioctl(dev, BLKFLSBUF, 0);
  const bool dropped = ::posix_fadvise(dev, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(dev);
  return dropped;
}

}  // namespace

FillTrial RunFillTrial(const std::string& workFile, uint64_t mostBytes, double writeSeconds) {
  FillTrial trial;
  const auto mount = FindMount(workFile);
  const std::string fsType = mount ? mount->fsType : std::string();
  AlignedBuffer buf = AllocateAligned(kTrialPiece);
  if (!buf) {
    trial.error = ENOMEM;
    return trial;
  }
  bool direct = true;
  int fd = ::open(workFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_DIRECT);
  if (fd < 0 && errno == EINVAL) {
    direct = false;
    fd = ::open(workFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    trial.error = errno;
    return trial;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < 2 * kTrialPiece) {
    trial.error = EINVAL;
    ::close(fd);
    return trial;
  }
  // Round and round inside the file, never past its end.
  const uint64_t span = static_cast<uint64_t>(st.st_size) / kTrialPiece * kTrialPiece;
  // Written is only written once it is on the stick, as in the fill.
  const bool flushEach = !direct || fsType.rfind("fuse", 0) == 0;
  const uint64_t run = std::random_device{}() | 1;
  const auto started = GetSystemTime();
  uint64_t pos = 0, piece = kTrialPiece;
  while (pos + piece <= mostBytes && LayerSecondsSince(started) < writeSeconds) {
    FillBlocks(run, pos / kFillBlock, buf.get(), piece);
    const auto t0 = Clock::now();
    bool ok = WriteFullAt(fd, buf.get(), piece, pos % span).ok;
    if (ok && flushEach) ok = ::fdatasync(fd) == 0;
    const uint64_t ns = NsSince(t0);
    if (!ok) break;
    trial.writes.push_back({pos, piece, ns});
    pos += piece;
    // A slow stick gets smaller pieces, so that the trial's time still holds enough of them to
    // see a step down. Every size divides the ones before: pieces never cross the file's end.
    if (double(ns) / 1e9 > writeSeconds / (2.0 * kTrialMinSamples) && piece > kTrialPiece / 16)
      piece /= 2;
  }
  trial.wroteAll = pos + piece > mostBytes;
  if (pos > 0 && ::fdatasync(fd) == 0 && ReadsReachStick(fd, direct, fsType, workFile)) {
    uint64_t read = 0, ns = 0;
    const auto readStart = Clock::now();
    while (read < std::min(pos, span) && SecondsSince(readStart) < kTrialReadSeconds) {
      const auto t0 = Clock::now();
      if (!ReadFullAt(fd, buf.get(), kTrialPiece, read).ok) break;
      ns += NsSince(t0);
      read += kTrialPiece;
    }
    // Fewer than two pieces say too little.
    if (read >= 2 * kTrialPiece) trial.readMBps = MBps(read, ns);
  }
  ::close(fd);
  return trial;
}

}  // namespace korvane
