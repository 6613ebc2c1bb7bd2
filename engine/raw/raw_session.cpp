// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_session.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"

namespace korvane {

namespace {

// The session's device: read-write or read-only, O_DIRECT, through the volume services and so
// through their fault seam. One transfer is complete or failed, never retried.
class SessionDevice : public BlockDevice {
 public:
  SessionDevice(Handle h, uint64_t size, uint32_t sector) : h_(h), size_(size), sector_(sector) {}
  ~SessionDevice() override { CloseHandle(h_); }
  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override {
    return Once(length, [&](uint32_t n, uint32_t* done) {
      return ReadFileAt(h_, offset, buffer, n, done);
    });
  }
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override {
    return Once(length, [&](uint32_t n, uint32_t* done) {
      return WriteFileAt(h_, offset, buffer, n, done);
    });
  }
  // O_DIRECT bypasses the page cache, not the drive's: only this puts the data where a power cut
  // cannot take it.
  int Flush() override { return ::fdatasync(h_.fd) == 0 ? 0 : errno; }
  uint64_t Size() const override { return size_; }
  uint32_t SectorSize() const override { return sector_; }
  int fd() const { return h_.fd; }

 private:
  template <typename Call>
  static IoResult Once(std::size_t length, Call call) {
    IoResult r;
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
  Handle h_;
  uint64_t size_;
  uint32_t sector_;
};

}  // namespace

RawSession::~RawSession() = default;

std::unique_ptr<RawSession> RawSession::Open(const std::string& target, bool forWriting) {
  std::unique_ptr<RawSession> s(new RawSession());
  s->Resolve(target);
  if (s->ok()) s->OpenDevice(forWriting);
  return s;
}

std::unique_ptr<RawSession> RawSession::ForDrive(BlockDevice& drive, const DeviceIdentity& identity,
                                                 const std::string& device,
                                                 const std::string& mountPoint, Identify identify) {
  std::unique_ptr<RawSession> s(new RawSession());
  s->target_ = s->device_ = device;
  s->driveText_ = mountPoint;
  s->driveRoot_ = mountPoint.empty() ? std::string() : DriveRootOf(mountPoint);
  s->drive_ = &drive;
  s->writable_ = true;
  s->identity_ = identity;
  s->identify_ = std::move(identify);
  return s;
}

// Where the target is and whether it may be touched at all; nothing is opened yet.
void RawSession::Resolve(const std::string& target) {
  target_ = target;
  const ScanTarget where = ResolveScanTarget(target);
  driveText_ = where.driveText;
  driveRoot_ = where.driveRoot;
  device_ = where.device;
  auto refuse = [this](OpenProblem problem, int error = 0) {
    problem_ = problem;
    error_ = error;
  };
  if (device_.empty()) return refuse(OpenProblem::kNoDevice);
  // A mount source such as "tmpfs" is no path at all: only a block device is ever opened.
  // Symlinked names (/dev/mapper/...) are resolved, since opens do not follow links.
  if (char resolved[PATH_MAX]; ::realpath(device_.c_str(), resolved) != nullptr) device_ = resolved;
  struct stat st {};
  if (::stat(device_.c_str(), &st) != 0) return refuse(OpenProblem::kCannotOpen, errno);
  if (!S_ISBLK(st.st_mode)) return refuse(OpenProblem::kCannotOpen, ENOTBLK);
  // One rule for every check: the root file system's device and anything on its disk.
  if (OnSystemDisk(device_)) return refuse(OpenProblem::kSystemDrive);
}

void RawSession::OpenDevice(bool forWriting) {
  uint32_t freeClusters = 0;
  if (!GetDiskFreeSpace(driveRoot_, &sectorsPerCluster_, &bytesPerSector_, &freeClusters,
                        &totalClusters_))
    sectorsPerCluster_ = bytesPerSector_ = totalClusters_ = 0;
  // Who the drive is, read once: the records are bound to it and every check is measured by it.
  identity_ = IdentifyDevice(device_, &identifyError_);
  const std::string device = device_;
  identify_ = [device]() { return IdentifyDevice(device); };
  const Handle h =
      CreateFile(device_, GENERIC_READ | (forWriting ? GENERIC_WRITE : 0u),
                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  if (!h.valid() || h.buffered) {
    const int e = h.valid() ? EINVAL : GetLastError();
    if (h.valid()) CloseHandle(h);
    problem_ = OpenProblem::kCannotOpen;
    error_ = e;
    return;
  }
  uint64_t bytes = 0;
  int sector = 0;
  if (::ioctl(h.fd, BLKGETSIZE64, &bytes) != 0)
    if (struct stat st{}; ::fstat(h.fd, &st) == 0) bytes = static_cast<uint64_t>(st.st_size);
  if (::ioctl(h.fd, BLKSSZGET, &sector) != 0 || sector <= 0) sector = 512;
  auto opened = std::make_unique<SessionDevice>(h, bytes, static_cast<uint32_t>(sector));
  fd_ = opened->fd();
  drive_ = opened.get();
  owned_ = std::move(opened);
  writable_ = forWriting;
}

uint64_t RawSession::VolumeBytes() const {
  return drive_ != nullptr ? RawVolumeBytes(*drive_, driveRoot_) : 0;
}

RawSession::MadeRecord RawSession::MakeRecord(uint64_t maxBatchBytes) const {
  MadeRecord made;
  if (!identity_) {
    made.why = {record::RecordProblem::kNoDevice,
                identifyError_ != 0 ? identifyError_ : ENODEV,
                {},
                device_};
    return made;
  }
  made.record = record::RecoveryRecord::CreateFor(*identity_, device_, maxBatchBytes, &made.why);
  return made;
}

bool RawSession::StillSameDrive() const {
  if (!identity_ || !identify_) return false;
  const std::optional<DeviceIdentity> now = identify_();
  return now && SameDrive(*now, *identity_);
}

}  // namespace korvane
