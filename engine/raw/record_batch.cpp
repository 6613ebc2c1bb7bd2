// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery record in use: made for one drive, then batch by batch saved, committed and marked
// done.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/drive/device_identity.h"
#include "engine/drive/full_io.h"
#include "engine/raw/record_internal.h"
#include "engine/raw/recovery_record.h"

namespace korvane::record {

using namespace internal;

namespace {
constexpr uint32_t kEarlyWriteBytes = 256u << 10;
}  // namespace

std::unique_ptr<RecoveryRecord> RecoveryRecord::Create(const std::string& devicePath,
                                                       uint64_t maxBatchBytes, RecordError* why) {
  int err = 0;
  const auto identity = IdentifyDevice(devicePath, &err);
  if (!identity) {
    if (why != nullptr) *why = {RecordProblem::kNoDevice, err, {}, devicePath};
    return nullptr;
  }
  return CreateFor(*identity, devicePath, maxBatchBytes, why);
}

std::unique_ptr<RecoveryRecord> RecoveryRecord::CreateFor(const DeviceIdentity& identity,
                                                          const std::string& devicePath,
                                                          uint64_t maxBatchBytes,
                                                          RecordError* why) {
  auto refuse = [&](RecordProblem problem, int err = 0,
                    const std::string& path = {}) -> std::unique_ptr<RecoveryRecord> {
    if (why != nullptr) *why = {problem, err, path, devicePath};
    return nullptr;
  };
  if (maxBatchBytes == 0 || maxBatchBytes > (uint64_t{1} << 36))
    return refuse(RecordProblem::kBadBatchSize);

  // On the drive itself, or on a device that contains it or that it contains, the record could
  // go down with the drive. Asked before anything is made: making the directories would write.
  const std::string dir = RecordDirectory();
  if (NearestFolderOnDrive(identity, dir)) return refuse(RecordProblem::kOnTheDrive, 0, dir);

  const OpenedDirectories dirs;
  if (!dirs.ok) return refuse(RecordProblem::kCannotMake, errno, dir);
  const int recordsFd = dirs.records, markersFd = dirs.markers;
  if (DirectoryOnDrive(identity, recordsFd, dir)) return refuse(RecordProblem::kOnTheDrive, 0, dir);

  auto r = std::unique_ptr<RecoveryRecord>(new RecoveryRecord());
  r->identity_ = identity;
  r->device_ = devicePath;
  r->maxBatchBytes_ = maxBatchBytes;
  r->areaBytes_ =
      (maxBatchBytes + uint64_t{kMaxRegionsPerBatch} * kEntryBytes + 4095) / 4096 * 4096;
  const std::string id = NewRecordId(identity);
  r->path_ = dir + "/" + id + kSuffix;
  r->markerPath_ = MarkerDirectory() + "/" + id;
  r->fd_ = ::openat(recordsFd, (id + kSuffix).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (r->fd_ < 0) return refuse(RecordProblem::kCannotMake, errno, r->path_);
  r->open_ = true;
  // Held while the record is in use: a repair started meanwhile leaves it to us.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(r->fd_, F_OFD_SETLK, &lock) != 0)
    return refuse(RecordProblem::kCannotMake, errno, r->path_);
  // A first header (nothing pending) so that the file is valid from the start.
  if (::ftruncate(r->fd_, static_cast<off_t>(AreaStart(2, r->areaBytes_))) != 0 ||
      !r->WriteHeader(false) || ::fdatasync(r->fd_) != 0 || ::fsync(recordsFd) != 0)
    return refuse(RecordProblem::kCannotMake, errno, r->path_);
  // The marker's directory is checked now, so that a batch never fails for want of it.
  if (::faccessat(markersFd, ".", W_OK, AT_EACCESS) != 0)
    return refuse(RecordProblem::kCannotMake, errno, MarkerDirectory());
  return r;
}

RecoveryRecord::~RecoveryRecord() {
  if (fd_ >= 0) ::close(fd_);
  // Nothing is pending: should the removal not outlast a crash, the next repair finds every
  // region in place and drops the record without a word.
  if (open_ && !pending_) static_cast<void>(DropRecord(path_));
}

bool RecoveryRecord::Fail(int err) {
  lastError_ = err != 0 ? err : EIO;
  return false;
}

bool RecoveryRecord::WriteHeader(bool pendingState) {
  Header h;
  h.sequence = ++sequence_;
  h.pending = pendingState;
  h.area = static_cast<uint32_t>(batch_ % 2);
  h.areaBytes = areaBytes_;
  h.regionCount = static_cast<uint32_t>(regions_.size());
  h.dataBytes = used_;
  const std::string table = EncodeTable(regions_);
  h.tableHash = Sha256Of(table.data(), table.size());
  h.identity = identity_;
  const std::string bytes = EncodeHeader(h);
  // Pending headers in slot 0, done ones in slot 1: the write that replaces a pending header
  // comes only after its batch is back in place.
  if (!Written(fd_, bytes.data(), bytes.size(), pendingState ? 0 : kSlotBytes)) return Fail(errno);
  return true;
}

// The world-readable word that a repair is due: durable before anything is overwritten.
bool RecoveryRecord::WriteMarker() {
  if (markerUp_) return true;
  const std::string dir = MarkerDirectory();
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return Fail(errno);
  const std::string name = markerPath_.substr(markerPath_.find_last_of('/') + 1);
  const int marker =
      ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = marker >= 0;
  if (ok) {
    ::fchmod(marker, 0644);
    const std::string words = DescribeDrive(identity_) + "\n";
    ok = Written(marker, words.data(), words.size(), 0) && ::fsync(marker) == 0;
    const int saved = errno;
    ::close(marker);
    errno = saved;
  }
  ok = ok && ::fsync(dirFd) == 0;
  const int saved = errno;
  ::close(dirFd);
  if (!ok) return Fail(saved);
  markerUp_ = true;
  return true;
}

// Not flushed: should the removal be lost, a later repair finds the batch done and says nothing.
void RecoveryRecord::RemoveMarker() {
  if (markerUp_) ::unlink(markerPath_.c_str());
  markerUp_ = false;
}

bool RecoveryRecord::Begin() {
  if (!open_ || pending_) return Fail(EINVAL);
  ++batch_;
  regions_.clear();
  dataOffsets_.clear();
  used_ = 0;
  return true;
}

bool RecoveryRecord::Add(uint64_t offset, const uint8_t* data, uint32_t length,
                         const Pattern& pattern) {
  const uint32_t block = std::max<uint32_t>(identity_.logicalBlockSize, 1);
  if (!open_ || pending_ || length == 0 || length > kMaxRegionBytes || length % block != 0 ||
      offset % block != 0 || offset > identity_.sizeBytes ||
      length > identity_.sizeBytes - offset || used_ + length > maxBatchBytes_ ||
      regions_.size() >= kMaxRegionsPerBatch)
    return Fail(EINVAL);
  const uint64_t at = AreaStart(batch_ % 2, areaBytes_) + used_;
  if (!Written(fd_, data, length, at)) return Fail(errno);
  // A large region on its way to the disk now, so that the Commit's flush finds little left.
  if (length >= kEarlyWriteBytes)
    ::sync_file_range(fd_, static_cast<off64_t>(at), length, SYNC_FILE_RANGE_WRITE);
  Region r;
  r.offset = offset;
  r.length = length;
  r.pattern = pattern;
  r.hash = Sha256Of(data, length);
  regions_.push_back(r);
  dataOffsets_.push_back(at);
  used_ += length;
  return true;
}

bool RecoveryRecord::Commit() {
  if (!open_ || pending_ || regions_.empty()) return Fail(EINVAL);
  const std::string table = EncodeTable(regions_);
  if (!Written(fd_, table.data(), table.size(), AreaStart(batch_ % 2, areaBytes_) + used_))
    return Fail(errno);
  if (::fdatasync(fd_) != 0) return Fail(errno);
  if (!WriteMarker()) return false;
  if (!WriteHeader(true) || ::fdatasync(fd_) != 0) return Fail(errno);
  pending_ = true;
  return true;
}

bool RecoveryRecord::MarkDone() {
  if (!open_ || !pending_) return Fail(EINVAL);
  // Not flushed: should the done mark be lost, the repair finds every region in place and drops
  // the record; the next Commit's flush carries it anyway, before its area is reused.
  if (!WriteHeader(false)) return false;
  pending_ = false;
  RemoveMarker();
  return true;
}

bool RecoveryRecord::Covers(uint64_t offset, uint64_t length) const {
  if (!pending_) return false;
  // Regions of a batch are few and mostly in order: walk them, joining what touches.
  uint64_t from = offset;
  const uint64_t end = offset + length;
  bool moved = true;
  while (from < end && moved) {
    moved = false;
    for (const Region& r : regions_) {
      if (r.offset <= from && from < r.offset + r.length) {
        from = r.offset + r.length;
        moved = true;
      }
    }
  }
  return from >= end;
}

bool RecoveryRecord::ReadSaved(std::size_t i, uint8_t* out) {
  if (i >= regions_.size()) return Fail(EINVAL);
  const IoResult r = ReadFullAt(fd_, out, regions_[i].length, dataOffsets_[i]);
  if (!r.ok) return Fail(ErrnoOf(r));
  if (Sha256Of(out, regions_[i].length) != regions_[i].hash) return Fail(EIO);
  return true;
}

}  // namespace korvane::record
