#include "engine/raw/raw_opening.h"

#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/drive/scan_device.h"

namespace korvane {

ScanTarget ResolveScanTarget(const std::string& target) {
  ScanTarget t;
  struct stat st {};
  if (!target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    // The device itself: it is frozen and measured through its mount, if it has one.
    t.device = target;
    if (const auto mount = FindMountOfDevice(target)) {
      t.driveText = mount->mountPoint;
      t.driveRoot = DriveRootOf(mount->mountPoint);
    }
    return t;
  }
  t.driveText = DriveTextOf(target);
  t.driveRoot = DriveRootOf(target);
  if (!t.driveText.empty()) t.device = RawVolumePath(t.driveText);
  return t;
}

RawOpening::~RawOpening() {
  if (h.valid()) CloseHandle(h);
}

uint64_t RawVolumeBytes(Handle h, const std::string& driveRoot) {
  uint64_t bytes = 0;
  if (::ioctl(h.fd, BLKGETSIZE64, &bytes) == 0 && bytes > 0) return bytes;
  struct statvfs vfs {};
  if (!driveRoot.empty() && ::statvfs(driveRoot.c_str(), &vfs) == 0)
    return uint64_t{vfs.f_blocks} * vfs.f_frsize;
  return 0;
}

bool OpenRawTarget(const std::string& target, const std::string& checkName,
                   const std::function<void(const std::string&)>& say, RawOpening* out) {
  auto refuse = [&](const std::string& line) {
    say(line);
    return false;
  };
  ScanTarget where = ResolveScanTarget(target);
  out->driveText = where.driveText;
  out->driveRoot = where.driveRoot;
  std::string device = where.device;
  if (device.empty()) return refuse("找不到 " + target + " 所在的磁盘设备");
  // A mount source such as "tmpfs" is no path at all: only a block device is ever opened.
  // Symlinked names (/dev/mapper/...) are resolved, since opens do not follow links.
  if (char resolved[PATH_MAX]; ::realpath(device.c_str(), resolved) != nullptr) device = resolved;
  out->device = device;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0)
    return refuse("无法打开磁盘设备 " + device + "：" + DescribeOpenError(errno));
  if (!S_ISBLK(st.st_mode))
    return refuse("无法打开磁盘设备 " + device + "：" + DescribeOpenError(ENOTBLK));
  if (HoldsSystemRoot(device))
    return refuse("磁盘设备 " + device + " 上运行着当前系统，不能在它上面做" + checkName);

  uint32_t freeClusters = 0;
  if (!GetDiskFreeSpace(out->driveRoot, &out->sectorsPerCluster, &out->bytesPerSector,
                        &freeClusters, &out->totalClusters)) {
    out->sectorsPerCluster = out->bytesPerSector = out->totalClusters = 0;
  }
  out->h = CreateFile(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  if (!out->h.valid())
    return refuse("无法打开磁盘设备 " + device + "：" + DescribeOpenError(GetLastError()));
  // A cached read-back would find the pattern whatever the drive kept.
  if (out->h.buffered)
    return refuse("无法打开磁盘设备 " + device + "：" + DescribeOpenError(EINVAL));
  return true;
}

AlignedBuffer AllocateAligned(std::size_t bytes) {
  const std::size_t rounded =
      (bytes + kDirectIoAlignment - 1) / kDirectIoAlignment * kDirectIoAlignment;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kDirectIoAlignment, rounded));
  if (p != nullptr) std::memset(p, 0, rounded);
  return AlignedBuffer(p);
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace korvane
