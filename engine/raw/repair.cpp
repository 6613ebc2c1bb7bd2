// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <unordered_set>

#include "engine/access/access_words.h"
#include "engine/access/exclusive_access.h"
#include "engine/drive/full_io.h"
#include "engine/drive/scan_device.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/raw_words.h"

namespace korvane {

namespace {

using record::LoadedRecord;
using record::Region;
using End = RepairStatus::End;

uint64_t SectorKey(const uint8_t* p, std::size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Holds a record's lock for as long as it lives; a record locked by a running helper is in use.
class RecordLock {
 public:
  explicit RecordLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool inUse() const { return fd_ >= 0 && !held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A drive had alone for as long as this lives, as a raw check has it: its mounts come back at
// the end.
class DriveAlone {
 public:
  DriveAlone(dev_t device, const DeviceIdentity& identity, RawSink* sink)
      : record_(identity), access_(device, record_), sink_(sink) {}
  ~DriveAlone() {
    const bool unmounted = !access_.mounts().empty();
    const access::GiveBackReport back = access_.GiveBack();
    if (unmounted) Say(access::GiveBackLines(back));
  }
  bool Take(const std::string& devicePath) {
    const access::AccessReport report =
        access_.Take([this](const std::vector<std::string>& points) {
          Say({access::AwayForCheckLine(points)});
        });
    if (!report.ok()) Say(access::RefusalLines(devicePath, report));
    return report.ok();
  }

 private:
  void Say(const std::vector<std::string>& lines) {
    if (sink_ != nullptr)
      for (const std::string& line : lines) sink_->Line(line);
  }
  record::MountRecord record_;
  access::ExclusiveAccess access_;
  RawSink* sink_;
};

// One record's repair, step by step; each step either goes on or sets how it ended.
class Repair {
 public:
  Repair(const std::string& path, const DriveFinder& drives, RawSink* sink)
      : drives_(drives), sink_(sink) {
    status_.path = path;
  }

  RepairStatus Run() {
    const RecordLock lock(status_.path);
    if (lock.inUse()) return End_(End::kInUse);
    if (!Locate() || !Classify() || !HaveAlone() || !WriteBack() || !Verify()) return status_;
    Drop();
    return status_;
  }

 private:
  RepairStatus End_(End end, uint64_t offset = 0, int error = 0) {
    status_.end = end;
    status_.offset = offset;
    status_.error = error;
    return status_;
  }
  bool Stop(End end, uint64_t offset = 0, int error = 0) {
    End_(end, offset, error);
    return false;
  }
  // The record goes once its drive needs nothing of it; a removal that could not be flushed is
  // said.
  void Drop() {
    if (!record::DropRecord(status_.path)) status_.dropError = errno != 0 ? errno : EIO;
  }

  // The record, checked, and its drive, found by identity and opened.
  bool Locate() {
    rec_ = record::LoadRecord(status_.path, &status_.recordError);
    if (!rec_) return Stop(End::kInvalid);
    if (!rec_->pending) {
      Drop();
      return Stop(End::kNothingPending);
    }
    status_.drive = DescribeDrive(rec_->identity);
    status_.device = drives_.pathOf(rec_->identity);
    if (status_.device.empty()) return Stop(End::kDriveAbsent);
    int err = 0;
    const auto now = drives_.identify(status_.device, &err);
    if (!now || !SameDrive(*now, rec_->identity)) return Stop(End::kOtherDrive);
    uint32_t longest = 0;
    for (const Region& r : rec_->regions) longest = std::max(longest, r.length);
    saved_ = AllocateAligned(longest);
    onDrive_ = AllocateAligned(longest);
    if (!saved_ || !onDrive_) return Stop(End::kOutOfMemory);
    drive_ = drives_.open(status_.device, &err);
    if (!drive_) return Stop(End::kCannotOpen, 0, err);
    return true;
  }

  // Everything is checked before a byte is written: the saved data against its hashes, then what
  // the drive holds now against the saved data and the patterns.
  bool Classify() {
    const auto& regions = rec_->regions;
    sector_ = std::max<uint32_t>(rec_->identity.logicalBlockSize, 512);
    std::unordered_set<uint64_t> known;  // sectors of saved data and of patterns of this batch
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      if (!record::ReadSavedData(*rec_, i, saved_.get())) {
        status_.recordError = {record::RecordProblem::kDataChecksum, 0, status_.path, {}, 0};
        return Stop(End::kInvalid);
      }
      for (uint32_t s = 0; s < r.length; s += sector_)
        known.insert(SectorKey(saved_.get() + s, sector_));
      if (record::FillPattern(r.pattern, r.offset, onDrive_.get(), r.length))
        for (uint32_t s = 0; s < r.length; s += sector_)
          known.insert(SectorKey(onDrive_.get() + s, sector_));
    }
    toWrite_.assign(regions.size(), false);
    leftAlone_.assign(regions.size(), false);
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      const IoResult read = drive_->Read(r.offset, onDrive_.get(), r.length);
      if (!read.ok) return Stop(End::kUnreadable, r.offset, read.error);
      if (Sha256Of(onDrive_.get(), r.length) == r.hash) continue;
      bool ours = true;
      for (uint32_t s = 0; s < r.length && ours; s += sector_)
        ours = known.count(SectorKey(onDrive_.get() + s, sector_)) != 0;
      // A probe block stays on the drive while its file system runs: what was written there
      // since is the file system's, and putting the old data back would undo it.
      if (!ours && r.pattern.kind == record::kPatternProbe) {
        leftAlone_[i] = true;
        continue;
      }
      if (!ours) return Stop(End::kChangedSince, r.offset);
      toWrite_[i] = true;
    }
    status_.count = static_cast<int>(std::count(toWrite_.begin(), toWrite_.end(), true));
    if (status_.count == 0) {
      Drop();
      return Stop(End::kInPlace);
    }
    return true;
  }

  // Nothing else writes to the drive while its data goes back: a stick plugged in again may have
  // been mounted by the desktop meanwhile.
  bool HaveAlone() {
    if (!drives_.alone) return true;
    struct stat st {};
    if (::stat(status_.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return true;
    alone_ = std::make_unique<DriveAlone>(st.st_rdev, rec_->identity, sink_);
    if (alone_->Take(status_.device)) return true;
    return Stop(End::kHeld);
  }

  // Newest first, so writes through an alias are undone in the order they were made.
  bool WriteBack() {
    const auto& regions = rec_->regions;
    for (std::size_t k = regions.size(); k-- > 0;) {
      if (!toWrite_[k]) continue;
      const Region& r = regions[k];
      if (!record::ReadSavedData(*rec_, k, saved_.get())) {
        status_.recordError = {record::RecordProblem::kDataChecksum, 0, status_.path, {}, 0};
        status_.wroteSome = true;
        return Stop(End::kInvalid);
      }
      const IoResult w = drive_->Write(r.offset, saved_.get(), r.length);
      if (!w.ok) return Stop(End::kWriteFailed, r.offset, w.error);
    }
    if (const int e = drive_->Flush(); e != 0) return Stop(End::kFlushFailed, 0, e);
    return true;
  }

  bool Verify() {
    const auto& regions = rec_->regions;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const Region& r = regions[i];
      if (leftAlone_[i]) continue;
      bool equal = drive_->Read(r.offset, onDrive_.get(), r.length).ok &&
                   Sha256Of(onDrive_.get(), r.length) == r.hash;
      if (!equal && r.pattern.kind == record::kPatternProbe &&
          record::FillPattern(r.pattern, r.offset, saved_.get(), r.length)) {
        // Past a counterfeit drive's real size a write back does not stay either: what counts
        // there is that no probe is left.
        bool probeLeft = false;
        for (uint32_t s = 0; s < r.length && !probeLeft; s += sector_)
          probeLeft = std::memcmp(onDrive_.get() + s, saved_.get() + s, sector_) == 0;
        equal = !probeLeft;
      }
      if (!equal && record::ReadSavedData(*rec_, i, saved_.get())) {
        // On a drive whose addresses alias, a region may hold another region's saved data.
        equal = true;
        for (uint32_t s = 0; s < r.length && equal; s += sector_)
          equal = std::memcmp(onDrive_.get() + s, saved_.get() + s, sector_) == 0;
      }
      if (!equal) return Stop(End::kDiffersAfter, r.offset);
    }
    status_.end = End::kRepaired;
    return true;
  }

  const DriveFinder& drives_;
  RawSink* sink_;
  RepairStatus status_;
  std::optional<LoadedRecord> rec_;
  std::unique_ptr<BlockDevice> drive_;
  AlignedBuffer saved_, onDrive_;
  uint32_t sector_ = 512;
  std::vector<bool> toWrite_, leftAlone_;
  std::unique_ptr<DriveAlone> alone_;  // last: given back while the drive is still open
};

}  // namespace

DriveFinder SystemDrives() {
  DriveFinder f;
  f.pathOf = [](const DeviceIdentity& id) { return DevicePathOf(id.major, id.minor); };
  f.identify = [](const std::string& path, int* error) { return IdentifyDevice(path, error); };
  f.open = [](const std::string& path, int* error) -> std::unique_ptr<BlockDevice> {
    return PosixBlockDevice::Open(path, error);
  };
  f.alone = true;
  return f;
}

RepairStatus RepairRecord(const std::string& path, const DriveFinder& drives) {
  return Repair(path, drives, nullptr).Run();
}

std::vector<PendingRepair> PendingRepairs() {
  std::vector<PendingRepair> out;
  const std::string dir = record::MarkerDirectory();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name);
    PendingRepair p;
    p.id = e->d_name;
    std::getline(in, p.drive);
    unsigned major = 0, minor = 0;
    if (std::sscanf(e->d_name, "%u_%u-", &major, &minor) == 2)
      p.device = DevicePathOf(major, minor);
    out.push_back(std::move(p));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const PendingRepair& a, const PendingRepair& b) { return a.id < b.id; });
  return out;
}

namespace {

// The sticks a run that ended without giving them back had unmounted: mounted back once their
// data is back; a note whose stick is gone only opens its folders again. A stick whose data
// still waits stays away (a file system on half-restored blocks is not mounted), its note kept.
void MountBackPending(RawSink* sink, const DriveFinder& drives,
                      const std::set<std::string>& dataWaiting, RepairReport* report) {
  auto say = [sink](const std::vector<std::string>& lines) {
    if (sink != nullptr)
      for (const std::string& line : lines) sink->Line(line);
  };
  for (const std::string& path : record::MountRecordFiles()) {
    if (record::MountRecordInUse(path)) continue;
    record::RecordError why;
    const auto note = record::LoadMountRecord(path, &why);
    if (!note) {
      ++report->invalid;
      say({MountNoteInvalidLine(path, RecordProblemWords(why))});
      continue;
    }
    const std::string device = drives.pathOf(note->identity);
    int err = 0;
    const auto now = device.empty() ? std::nullopt : drives.identify(device, &err);
    const bool here = now && SameDrive(*now, note->identity);
    if (here && dataWaiting.count(device) != 0) {
      access::MountBackAll(note->mounts, false);
      ++report->kept;
      say({MountWaitsForDataLine(DescribeDrive(note->identity))});
      continue;
    }
    const access::GiveBackReport back = access::MountBackAll(note->mounts, here);
    if (here) {
      say(access::GiveBackLines(back));
      if (!back.mounted.empty()) ++report->mountedBack;
    } else {
      say({MountNoteStickGoneLine(DescribeDrive(note->identity))});
    }
    record::DropMountRecord(path);
  }
}

}  // namespace

RepairReport RunPendingRepairs(RawSink* sink, const DriveFinder& drives) {
  RepairReport report;
  auto files = record::RecordFiles();
  std::reverse(files.begin(), files.end());
  std::set<std::string> dataWaiting;  // devices with data not back
  for (const std::string& path : files) {
    const RepairStatus status = Repair(path, drives, sink).Run();
    if (const std::string line = RepairLine(status); !line.empty() && sink != nullptr)
      sink->Line(line);
    if (status.dropError != 0 && sink != nullptr)
      sink->Line(RecordDropUnflushedLine(status.path, status.dropError));
    switch (status.end) {
      case End::kNothingPending:
      case End::kInPlace:
        ++report.alreadyInPlace;
        break;
      case End::kRepaired:
        ++report.repaired;
        break;
      case End::kInvalid:
        ++report.invalid;
        if (!status.device.empty()) dataWaiting.insert(status.device);
        break;
      case End::kInUse:
        break;  // another helper is working with it
      default:
        ++report.kept;
        if (!status.device.empty()) dataWaiting.insert(status.device);
    }
  }
  MountBackPending(sink, drives, dataWaiting, &report);
  return report;
}

}  // namespace korvane
