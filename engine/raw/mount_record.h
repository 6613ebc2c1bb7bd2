// SPDX-License-Identifier: GPL-3.0-or-later
// The note of a stick's mounts while the stick is away for a raw check: beside the recovery
// records (root only, on the system disk), with a marker that names the stick, so that after a
// kill or a power cut the repair mounts it back where and as it was. Like a recovery record it is
// an instruction to root (mount this, start that driver): only a file of root's that nobody else
// may change, whose checksum holds, is followed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/access/exclusive_access.h"
#include "engine/drive/device_identity.h"
#include "engine/raw/recovery_record.h"

namespace korvane::record {

class MountRecord : public access::MountJournal {
 public:
  explicit MountRecord(const DeviceIdentity& identity);
  ~MountRecord() override;  // lets go of the lock; a note not forgotten stays for the repair
  MountRecord(const MountRecord&) = delete;
  MountRecord& operator=(const MountRecord&) = delete;

  bool Remember(const std::vector<access::StickMount>& mounts) override;
  void Forget() override;
  int lastError() const { return lastError_; }
  const std::string& path() const { return path_; }

 private:
  DeviceIdentity identity_;
  std::string id_, path_;
  int fd_ = -1;  // held open and locked while this run lives: a repair leaves it alone
  int lastError_ = 0;
};

struct LoadedMounts {
  std::string path;
  DeviceIdentity identity;
  std::vector<access::StickMount> mounts;
};

// The bytes of a note and their reading back (the checksum, every field checked).
std::string EncodeMounts(const DeviceIdentity& identity,
                         const std::vector<access::StickMount>& mounts);
std::optional<LoadedMounts> DecodeMounts(const std::string& text);

// The notes in RecordDirectory(), oldest first.
std::vector<std::string> MountRecordFiles();
// A note checked as a record is (ours, nobody else may write it, intact). nullopt and *why.
std::optional<LoadedMounts> LoadMountRecord(const std::string& path, RecordError* why);
// Whether a running helper holds the note.
bool MountRecordInUse(const std::string& path);
void DropMountRecord(const std::string& path);

}  // namespace korvane::record
