// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify box's trial: a few seconds of the fill's own kind of writes, through the
// file system, into a hidden file that is deleted again.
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

// Opens the trial file afresh; a leftover of an earlier trial (a regular file of ours, never a
// link) is removed first. *direct false where the file system refuses O_DIRECT.
int OpenTrial(const std::string& path, bool* direct, int* error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (bool d : {true, false}) {
      const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (d ? O_DIRECT : 0);
      const int fd = ::open(path.c_str(), flags, 0600);
      if (fd >= 0) {
        *direct = d;
        return fd;
      }
      *error = errno;
      if (errno != EINVAL) break;
      ::unlink(path.c_str());  // made before O_DIRECT was refused
    }
    struct stat st {};
    if (*error != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || ::unlink(path.c_str()) != 0)
      return -1;
  }
  return -1;
}

// Whether reads of the trial file come from the stick: an unbuffered read on a kernel file
// system does; a FUSE daemon reads through the device's own cache, which only a process that may
// open the device can empty.
bool ReadsReachStick(int fd, bool direct, const std::string& fsType, const std::string& root) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const bool fuse = fsType.rfind("fuse", 0) == 0;
  if (direct && !fuse) return true;
  const std::string device = ResolveScanTarget(root).device;
  if (device.empty()) return false;
  const int dev = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (dev < 0) return false;
  ::ioctl(dev, BLKFLSBUF, 0);
  const bool dropped = ::posix_fadvise(dev, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(dev);
  return dropped;
}

}  // namespace

FillTrial RunFillTrial(const std::string& driveRoot, uint64_t mostBytes, double writeSeconds) {
  FillTrial trial;
  const std::string path = driveRoot + kTrialFileName;
  const auto mount = FindMount(driveRoot);
  const std::string fsType = mount ? mount->fsType : std::string();
  AlignedBuffer buf = AllocateAligned(kTrialPiece);
  if (!buf) {
    trial.error = ENOMEM;
    return trial;
  }
  bool direct = true;
  const int fd = OpenTrial(path, &direct, &trial.error);
  if (fd < 0) return trial;
  trial.error = 0;
  // Written is only written once it is on the stick, as in the fill.
  const bool flushEach = !direct || fsType.rfind("fuse", 0) == 0;
  const uint64_t run = std::random_device{}() | 1;
  const auto started = GetSystemTime();
  uint64_t pos = 0;
  while (pos + kTrialPiece <= mostBytes && LayerSecondsSince(started) < writeSeconds) {
    FillBlocks(run, pos / kFillBlock, buf.get(), kTrialPiece);
    const auto t0 = Clock::now();
    bool ok = WriteFullAt(fd, buf.get(), kTrialPiece, pos).ok;
    if (ok && flushEach) ok = ::fdatasync(fd) == 0;
    const uint64_t ns = NsSince(t0);
    if (!ok) break;
    trial.writes.push_back({pos, kTrialPiece, ns});
    pos += kTrialPiece;
  }
  trial.wroteAll = pos + kTrialPiece > mostBytes;
  if (pos > 0 && ::fdatasync(fd) == 0 && ReadsReachStick(fd, direct, fsType, driveRoot)) {
    // The start is read back: the oldest writes, the least likely to be in any cache.
    uint64_t read = 0, ns = 0;
    const auto readStart = Clock::now();
    while (read < pos && SecondsSince(readStart) < kTrialReadSeconds) {
      const auto t0 = Clock::now();
      if (!ReadFullAt(fd, buf.get(), kTrialPiece, read).ok) break;
      ns += NsSince(t0);
      read += kTrialPiece;
    }
    // Fewer than two pieces say too little.
    if (read >= 2 * kTrialPiece) trial.readMBps = MBps(read, ns);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return trial;
}

}  // namespace korvane
