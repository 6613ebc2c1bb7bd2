// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/volume_freeze.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

VolumeFreeze::VolumeFreeze(const std::string& mountPoint, bool enabled) {
  if (!enabled || mountPoint.empty()) return;
  fd_ = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) lastError_ = errno;
}

VolumeFreeze::~VolumeFreeze() {
  Thaw();
  if (fd_ >= 0) ::close(fd_);
}

void VolumeFreeze::Freeze() {
  if (fd_ < 0 || frozen_) return;
  if (::ioctl(fd_, FIFREEZE, 0) == 0) {
    frozen_ = true;
    return;
  }
  lastError_ = errno;
  // EBUSY: already frozen by someone else. Anything else will not change from step to step.
  if (lastError_ != EBUSY) {
    ::close(fd_);
    fd_ = -1;
  }
}

void VolumeFreeze::Thaw() {
  if (!frozen_) return;
  // A thaw that fails with anything but "not frozen" is retried: a file system left frozen
  // hangs every writer on it until someone thaws it by hand.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::ioctl(fd_, FITHAW, 0) == 0 || errno == EINVAL) break;
    lastError_ = errno;
    if (errno != EINTR) ::usleep(10000);
  }
  frozen_ = false;
}

}  // namespace korvane
