// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_session.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/access/access_words.h"
#include "engine/drive/block_device.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"

namespace korvane {

RawSession::~RawSession() {
  if (access_ && access_->held()) access_->GiveBack();
}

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
  int e = 0;
  auto opened = PosixBlockDevice::Open(device_, &e, forWriting);
  if (!opened) {
    problem_ = OpenProblem::kCannotOpen;
    error_ = e;
    return;
  }
  // The kernel opens a read-only device for writing and refuses each write (EPERM): it is
  // refused here, before a record is made, with the reason a person can act on.
  if (int ro = 0; forWriting && ::ioctl(opened->fd(), BLKROGET, &ro) == 0 && ro != 0) {
    problem_ = OpenProblem::kCannotOpen;
    error_ = EROFS;
    return;
  }
  fd_ = opened->fd();
  drive_ = opened.get();
  owned_ = std::move(opened);
  writable_ = forWriting;
  // Now, while the file system is still there to ask where the device cannot tell.
  volumeBytes_ = RawVolumeBytes(*drive_, driveRoot_);
}

uint64_t RawSession::VolumeBytes() const {
  if (drive_ == nullptr) return 0;
  return volumeBytes_ != 0 ? volumeBytes_ : RawVolumeBytes(*drive_, driveRoot_);
}

bool RawSession::TakeExclusive(RawSink& out) const {
  if (access_ && access_->held()) return true;
  // A drive opened elsewhere (an emulated stick) has no mounts of its own to free.
  if (!owned_ || !identity_) return true;
  struct stat st {};
  if (::stat(device_.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return true;
  mountRecord_ = std::make_unique<record::MountRecord>(*identity_);
  access_ = std::make_unique<access::ExclusiveAccess>(st.st_rdev, *mountRecord_);
  access_->UseDesktop(desktop_);
  // Said before it happens: the desktop shows the stick go and come back.
  access::AccessReport report = access_->Take([&out](const std::vector<std::string>& points) {
    out.Line(access::AwayForCheckLine(points));
  });
  if (report.problem == access::AccessProblem::kJournal) report.error = mountRecord_->lastError();
  if (report.ok()) return true;
  for (const std::string& line : access::RefusalLines(device_, report)) out.Line(line);
  if (report.problem == access::AccessProblem::kHeld ||
      (report.problem == access::AccessProblem::kUnmount && report.error == EBUSY) ||
      report.problem == access::AccessProblem::kDriverStays)
    out.Busy();
  return false;
}

void RawSession::GiveBack(RawSink& out) const {
  if (!access_ || !access_->held()) return;
  const bool unmounted = !access_->mounts().empty();
  const access::GiveBackReport report = access_->GiveBack();
  if (unmounted)
    for (const std::string& line : access::GiveBackLines(report)) out.Line(line);
}

std::string RawSession::LiveMountPoint() const {
  // Unmounted: its folder now belongs to the file system below, which must never be frozen.
  if (access_ && access_->held() && !access_->mounts().empty()) return {};
  return driveText_;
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
