// SPDX-License-Identifier: GPL-3.0-or-later
// One raw session per helper run and per drive: the target resolved once, one system-disk rule,
// the drive's identity pinned, the device opened once, the records the checks need bound to that
// identity. Every check takes the session; before each one the session says whether the drive is
// still the one it pinned, so a stick swapped between two checks of a run is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/access/exclusive_access.h"
#include "engine/drive/block_device.h"
#include "engine/drive/device_identity.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"

namespace korvane {

class RawSession {
 public:
  // Who the drive at the session's device is now; nullopt when it cannot be asked (pulled).
  using Identify = std::function<std::optional<DeviceIdentity>()>;

  // Resolves `target` (a file or folder on the drive, or the block device itself), refuses the
  // system's disk, pins the identity and opens the device O_DIRECT: read-write when `forWriting`,
  // else read-only. Never null: problem() tells why nothing may be done.
  static std::unique_ptr<RawSession> Open(const std::string& target, bool forWriting);
  // A session over a drive opened elsewhere (an emulated stick in tests). `identify` answers
  // StillSameDrive; the drive must outlive the session.
  static std::unique_ptr<RawSession> ForDrive(BlockDevice& drive, const DeviceIdentity& identity,
                                              const std::string& device,
                                              const std::string& mountPoint, Identify identify);
  ~RawSession();
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  bool ok() const { return problem_ == OpenProblem::kNone; }
  OpenProblem problem() const { return problem_; }
  int error() const { return error_; }
  bool writable() const { return writable_; }

  const std::string& target() const { return target_; }
  const std::string& device() const { return device_; }        // resolved block device path
  const std::string& driveText() const { return driveText_; }  // its mount point; empty: none
  const std::string& driveRoot() const { return driveRoot_; }

  // The opened device; null unless ok().
  BlockDevice* drive() const { return drive_; }
  // Its descriptor, for flushing and dropping the kernel's cache of it; -1 for an emulated one.
  int fd() const { return fd_; }
  // The device's size, or the file system's where the device cannot tell.
  uint64_t VolumeBytes() const;
  uint32_t sectorsPerCluster() const { return sectorsPerCluster_; }
  uint32_t bytesPerSector() const { return bytesPerSector_; }
  uint32_t totalClusters() const { return totalClusters_; }
  const std::optional<DeviceIdentity>& identity() const { return identity_; }

  // A recovery record for this drive bound to the pinned identity, or why there is none (no safe
  // place for one, or the drive could not be asked who it is).
  struct MadeRecord {
    std::unique_ptr<record::RecoveryRecord> record;
    record::RecordError why;
  };
  MadeRecord MakeRecord(uint64_t maxBatchBytes) const;
  // Reads the identity again: false when the drive is gone or another one answers in its place.
  bool StillSameDrive() const;

  // Before a check's first raw write: from here until GiveBack nothing but this run can write to
  // the drive. Its file systems are unmounted (the line before says so), their folders closed to
  // writers, the device claimed. False when it cannot be had alone: the lines say why and who
  // holds it, and the drive is as it was (nothing written, nothing left unmounted). A no-op when
  // already held, and for a drive opened elsewhere (an emulated stick).
  bool TakeExclusive(RawSink& out) const;
  // Mounts back what TakeExclusive unmounted, where and as it was, and says so; a no-op when
  // nothing is held. A session that ends holding the drive gives it back then.
  void GiveBack(RawSink& out) const;
  // Where the desktop's disk service manages the stick, it unmounts and mounts it (may be null).
  void UseDesktop(access::DesktopMounts* desktop) { desktop_ = desktop; }
  // The mount a step may freeze around its writes: none while the drive is held alone (its mount
  // point is then a bare folder of another file system).
  std::string LiveMountPoint() const;

 private:
  RawSession() = default;
  void Resolve(const std::string& target);
  void OpenDevice(bool forWriting);

  std::string target_, device_, driveText_, driveRoot_;
  OpenProblem problem_ = OpenProblem::kNone;
  int error_ = 0;
  int identifyError_ = 0;
  bool writable_ = false;
  std::unique_ptr<BlockDevice> owned_;
  BlockDevice* drive_ = nullptr;
  int fd_ = -1;
  uint32_t sectorsPerCluster_ = 0, bytesPerSector_ = 0, totalClusters_ = 0;
  std::optional<DeviceIdentity> identity_;
  Identify identify_;
  uint64_t volumeBytes_ = 0;
  access::DesktopMounts* desktop_ = nullptr;
  // Declared last: gone first, so a drive still held is given back while the device is open.
  mutable std::unique_ptr<record::MountRecord> mountRecord_;
  mutable std::unique_ptr<access::ExclusiveAccess> access_;
};

}  // namespace korvane
