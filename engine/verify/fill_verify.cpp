// SPDX-License-Identifier: GPL-3.0-or-later
// How the check goes:
// 1. Refusals first, before anything is written: no file system, the system's disk, read-only,
//    a folder of our name that is not ours, an earlier run's files with no choice made, no room.
// 2. The counterfeit-capacity check (unless it just ran): a stick that wraps or drops writes past
//    its real size is not filled — its verdict is the answer, and the fill would write over the
//    stick's own start.
// 3. The fill: files of at most 1 GiB in the hidden folder, 8 MiB O_DIRECT writes, the next buffer
//    made while the current one is written. Every 64 MiB the state file records how far it got
//    (durably: a stop or a crash continues from there) and a few earlier blocks are read back
//    from the stick: one that holds a later block's stamp means the addresses wrap after all, and
//    the fill stops there.
// 4. Each file's extents on the device (FIEMAP, FIBMAP, or none: positions in the fill).
// 5. The read-back, past every cache, every block classed; regions, edges and speeds to the sink.
// 6. The files go, unless the run was stopped (kept for continuing) or the stick went away.
#include "engine/verify/fill_verify.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "engine/checks/check_list.h"
#include "engine/drive/full_io.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/check_run.h"
#include "engine/raw/invocation.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_words.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/verifier.h"
#include "engine/verify/verify_seam.h"
#include "engine/verify/verify_words.h"

namespace korvane {

namespace verify_internal {

uint64_t Verifier::Place(uint64_t fill) const {
  uint64_t device = fill;
  if (report_.mapWay != MapWay::kNone) map_.DeviceOf(fill, &device);
  return device;
}

uint64_t Verifier::FileLength(uint64_t number) const {
  const uint64_t start = number * state_.fileBytes;
  return start >= report_.writtenBytes ? 0
                                       : std::min(state_.fileBytes, report_.writtenBytes - start);
}

bool Verifier::Gone() const {
  struct stat st {};
  struct statvfs vfs {};
  return ::stat(report_.device.c_str(), &st) != 0 || ::statvfs(report_.root.c_str(), &vfs) != 0;
}

// A fill file's data on the stick; 0 or the errno. A pulled stick fails here even where its
// writes were taken into the page cache.
int Verifier::FlushFill(int fd) const {
  if (const int e = verify_seam::FlushFaultFor(report_.writtenBytes); e != 0) return e;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Reads must come from the stick: what the kernel keeps of the device (a FUSE file system writes
// through it) is flushed and dropped. 0 or the errno of a flush that failed.
int Verifier::DropDeviceCache() {
  int error = verify_seam::FlushFaultFor(report_.writtenBytes);
  if (folder_.valid() && ::syncfs(folder_.fd()) != 0 && error == 0) error = errno;
  if (deviceFd_ < 0) return error;
  if (::fdatasync(deviceFd_) != 0 && error == 0) error = errno;
  // Without the right to drop the device's buffers the reads still bypass them (O_DIRECT).
  ::ioctl(deviceFd_, BLKFLSBUF, 0);
  ::posix_fadvise(deviceFd_, 0, 0, POSIX_FADV_DONTNEED);
  return error;
}

int Verifier::OpenForReading(uint64_t number, int* error) {
  bool buffered = false;
  const int fd = folder_.OpenFile(number, false, false, !report_.buffered, &buffered, error);
  // Cached pages of a buffered file are dropped (they are clean after the flush): the reads go to
  // the stick.
  if (fd >= 0 && buffered) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return fd;
}

bool Verifier::Resolve() {
  report_.root = session_.driveRoot();
  const std::string& driveText = session_.driveText();
  if (driveText.empty() || report_.root.empty())
    return Refuse(VerifyReport::Refusal::kNoFileSystem, NoFileSystemLine(target_));
  if (driveText == "/")
    return Refuse(VerifyReport::Refusal::kSystemDisk, RootFileSystemLine(driveText));
  const std::string& device = session_.device();
  report_.device = device;
  struct stat st {};
  if (device.empty() || ::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return Refuse(VerifyReport::Refusal::kNoFileSystem, NoDeviceLine(driveText));
  if (session_.problem() == OpenProblem::kSystemDrive)
    return Refuse(VerifyReport::Refusal::kSystemDisk, SystemDiskLine(driveText, device));
  struct statvfs vfs {};
  if (::statvfs(report_.root.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return Refuse(VerifyReport::Refusal::kReadOnly, ReadOnlyLine(driveText));
  if (const auto mount = FindMount(report_.root)) fsType_ = mount->fsType;
  // btrfs answers FIEMAP in addresses of its own, not the device's.
  allowFiemap_ = fsType_ != "btrfs";
  // The session's descriptor: the device is not opened again.
  deviceFd_ = session_.fd();
  if (session_.drive() != nullptr) report_.deviceBytes = session_.drive()->Size();
  return true;
}

bool Verifier::OpenFolder() {
  FillFolder::Problem problem;
  int error = 0;
  folder_ = FillFolder::Open(report_.root, false, &problem, &error);
  const std::string path = report_.root + kFillFolderName;
  if (problem == FillFolder::Problem::kNotOurs)
    return Refuse(VerifyReport::Refusal::kNotOurs, NotOursLine(path));
  if (problem == FillFolder::Problem::kCannotOpen)
    return Refuse(VerifyReport::Refusal::kCannotWrite, CannotOpenFolderLine(path, error));
  if (folder_.valid()) leftover_ = folder_.ReadState();
  if (folder_.valid() && !leftover_ && !folder_.Files().empty())
    return Refuse(VerifyReport::Refusal::kNotOurs, InvalidStateLine(path));
  if (leftover_ && leftover_->written == 0 && folder_.Files().empty()) leftover_.reset();
  if (options_.leftover == VerifyOptions::Leftover::kRemove) {
    // Nothing is filled: the run ends here, not started, with the files gone (or said to stay).
    if (!folder_.valid()) {
      sink_.Line(NothingToRemoveLine());
      return false;
    }
    const std::string done = SizeText(leftover_ ? leftover_->written : 0);
    if (!folder_.RemoveAll())
      return Refuse(VerifyReport::Refusal::kCannotWrite, CannotRemoveLeftoverLine(path));
    sink_.Line(LeftoverRemovedLine(done));
    return false;
  }
  if (leftover_) {
    using L = VerifyOptions::Leftover;
    const std::string done = SizeText(leftover_->written);
    if (options_.leftover == L::kAsk)
      return Refuse(VerifyReport::Refusal::kLeftover, LeftoverAskLine(done));
    if (options_.leftover == L::kFresh) {
      if (!folder_.RemoveAll())
        return Refuse(VerifyReport::Refusal::kCannotWrite, CannotRemoveLeftoverLine(path));
      sink_.Line(LeftoverRemovedLine(done));
      leftover_.reset();
    } else {
      resume_ = true;
    }
  } else if (options_.leftover == VerifyOptions::Leftover::kContinue) {
    sink_.Line(NothingToContinueLine());
  }
  return true;
}

bool Verifier::CapacityAllows() {
  if (verify_seam::SkipCapacityCheck()) return true;
  CapacityReport own;
  const CapacityReport* c = options_.capacity;
  if (c == nullptr) {
    // The whole check, not its quick first pass: a wrap whose aliases a drive's cache keeps from
    // the flash (through flushes) shows only once the check's filler has pushed them out, and the
    // fill would have written over the stick's start through them before its guard saw one.
    // The stick is unmounted for it: the fill folder, held open, would keep it busy.
    folder_ = FillFolder();
    own = CheckCapacity(session_, sink_);
    session_.GiveBack(sink_);
    c = &own;
    if (resume_ && own.end == CapacityReport::End::kCompleted) {
      FillFolder::Problem problem;
      int error = 0;
      folder_ = FillFolder::Open(report_.root, false, &problem, &error);
      if (!folder_.valid())
        return Refuse(VerifyReport::Refusal::kCannotWrite,
                      CannotOpenFolderLine(report_.root + kFillFolderName, error));
    }
  }
  report_.capacity = *c;
  if (c->end == CapacityReport::End::kStopped) {
    report_.end = VerifyReport::End::kStopped;
    return false;
  }
  if (c->end != CapacityReport::End::kCompleted)
    return Refuse(VerifyReport::Refusal::kCapacityUnsure, CapacityUnsureLine());
  if (c->kind == CapacityReport::Kind::kLimbo || c->kind == CapacityReport::Kind::kWraparound)
    return Refuse(VerifyReport::Refusal::kCounterfeit,
                  CounterfeitLine(c->kind == CapacityReport::Kind::kWraparound));
  return true;
}

uint64_t WholeMiBs(uint64_t bytes) {
  return bytes / kMiB * kMiB;
}

bool Verifier::Prepare() {
  uint64_t freeBytes = 0, total = 0;
  GetDiskFreeSpaceEx(report_.root, &freeBytes, &total);
  report_.freeBytes = freeBytes;
  if (resume_) {
    state_ = *leftover_;
    report_.continuedFrom = state_.written;
    report_.plannedBytes = state_.planned;
    return true;
  }
  report_.plannedBytes = PlanFillBytes(freeBytes, options_.limitBytes);
  if (report_.plannedBytes < kMiB)
    return Refuse(VerifyReport::Refusal::kNoSpace,
                  NoSpaceLine(freeBytes, FillReserveBytes(freeBytes)));
  return true;
}

VerifyReport Verifier::Run() {
  report_.end = VerifyReport::End::kNotStarted;
  if (!Resolve() || !OpenFolder() || !Prepare()) return report_;
  sink_.Device(RawCheck::kVerify, report_.deviceBytes, 512);
  if (!CapacityAllows()) return report_;
  bufA_ = AllocateAligned(kBuffer);
  bufB_ = AllocateAligned(kBuffer);
  if (!bufA_ || !bufB_) {
    Refuse(VerifyReport::Refusal::kOutOfMemory, OutOfMemoryLine(VerifyName()));
    return report_;
  }
  if (resume_) {
    if (!ResumeChecks()) {
      sink_.Line(ResumeFailedLine());
      folder_.RemoveAll();
      resume_ = false;
      leftover_.reset();
      report_.continuedFrom = 0;
      report_.writtenBytes = 0;
      uint64_t freeBytes = 0, total = 0;
      GetDiskFreeSpaceEx(report_.root, &freeBytes, &total);
      report_.freeBytes = freeBytes;
      report_.plannedBytes = PlanFillBytes(freeBytes, options_.limitBytes);
    } else {
      sink_.Line(ResumedLine(state_.written));
    }
  }
  if (!resume_) {
    FillFolder::Problem problem;
    int error = 0;
    folder_ = FillFolder::Open(report_.root, true, &problem, &error);
    std::random_device random;
    state_ = {(uint64_t{random()} << 32 | random()) | 1,
              verify_seam::FileBytes() / kFillBlock * kFillBlock, 0, report_.plannedBytes};
    if (!folder_.valid() || !folder_.WriteState(state_)) {
      if (folder_.valid()) folder_.RemoveAll();
      Refuse(VerifyReport::Refusal::kCannotWrite,
             CannotMakeFolderLine(report_.root, error != 0 ? error : errno));
      return report_;
    }
  }
  sink_.Line(PlanLine(report_.freeBytes, report_.plannedBytes - report_.continuedFrom, report_.root,
                      FillReserveBytes(report_.freeBytes)));

  Fill();
  sink_.Line(TransferWayLine(report_.buffered));
  if (report_.writeError != 0 && Gone()) {
    report_.end = VerifyReport::End::kVanished;
  } else {
    if (report_.writeError != 0)
      sink_.Line(WriteErrorLine(report_.writtenBytes, DescribeIoError(report_.writeError)));
    if (report_.aliasDuringFill) sink_.Line(AliasDuringFillLine());
    if (!stopped_) {
      Map();
      report_.verifiedBytes = 0;
      ReadBack();
    }
  }
  if (stopped_ && report_.end != VerifyReport::End::kVanished) {
    report_.end = VerifyReport::End::kStopped;
  } else if (report_.end != VerifyReport::End::kVanished) {
    report_.end = VerifyReport::End::kCompleted;
  }
  Finish();
  if (report_.end == VerifyReport::End::kCompleted) {
    report_.filesLeft = !folder_.RemoveAll();
  } else {
    report_.filesLeft = true;
  }
  return report_;
}

}  // namespace verify_internal

using verify_internal::Clock;
using verify_internal::kMiB;
using verify_internal::Verifier;
using verify_internal::WholeMiBs;

bool VerifyReport::ok() const {
  return end == End::kCompleted && writeError == 0 && !aliasDuringFill &&
         classBytes[static_cast<int>(BlockClass::kGood)] == verifiedBytes;
}

uint64_t FillReserveBytes(uint64_t freeBytes) {
  // Room for the file system's own writes and a file or two: 4 MiB, up to 64 MiB on big sticks.
  return std::clamp<uint64_t>(freeBytes / 512, 4 * kMiB, 64 * kMiB);
}

uint64_t PlanFillBytes(uint64_t freeBytes, uint64_t limitBytes) {
  const uint64_t reserve = FillReserveBytes(freeBytes);
  uint64_t plan = freeBytes > reserve ? freeBytes - reserve : 0;
  if (limitBytes != 0) plan = std::min(plan, limitBytes);
  return WholeMiBs(plan);
}

VerifyReport FillAndVerify(const RawSession& session, const VerifyOptions& options, RawSink& out) {
  VerifyReport report;
  RunCheck(RawCheck::kVerify, out, [&](RawSink& sink) {
    const auto started = Clock::now();
    Verifier verifier(session, options, sink);
    report = verifier.Run();
    report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return CheckClosing{report.end == VerifyReport::End::kNotStarted, VerifyVerdictLines(report)};
  });
  return report;
}

VerifyReport FillAndVerify(const std::string& target, const VerifyOptions& options, RawSink& out) {
  // The capacity check before the fill writes to the device; the fill itself only to files.
  const bool writes = options.capacity == nullptr && !verify_seam::SkipCapacityCheck();
  return FillAndVerify(*RawSession::Open(target, writes), options, out);
}

raw::Outcome OutcomeOf(const VerifyReport& r) {
  using End = raw::Outcome::End;
  raw::Outcome o;
  switch (r.end) {
    case VerifyReport::End::kCompleted:
      o.end = End::kCompleted;
      o.driveFaults = !r.ok();
      break;
    case VerifyReport::End::kNotStarted:
      o.end = End::kNotStarted;
      // A counterfeit is the answer, found by the capacity check it stands on.
      o.driveFaults = r.refusal == VerifyReport::Refusal::kCounterfeit;
      break;
    case VerifyReport::End::kStopped:
      o.end = End::kStopped;
      break;
    case VerifyReport::End::kVanished:
      o.end = End::kHalted;
      break;
  }
  o.nextMayStart = false;  // the last check of a run
  return o;
}

namespace checks {

namespace {

VerifyOptions::Leftover LeftoverOf(raw::Invocation::Leftover leftover) {
  switch (leftover) {
    case raw::Invocation::Leftover::kContinue:
      return VerifyOptions::Leftover::kContinue;
    case raw::Invocation::Leftover::kFresh:
      return VerifyOptions::Leftover::kFresh;
    case raw::Invocation::Leftover::kRemove:
      return VerifyOptions::Leftover::kRemove;
    case raw::Invocation::Leftover::kAsk:
      break;
  }
  return VerifyOptions::Leftover::kAsk;
}

}  // namespace

raw::Outcome RunFillAndVerify(CheckRun& run) {
  const raw::Invocation& inv = run.invocation;
  VerifyOptions options;
  options.limitBytes = inv.limitMB << 20;
  options.leftover = LeftoverOf(inv.leftover);
  if (inv.pace.given()) {
    options.pace.writeMBps = inv.pace.writeMBps;
    options.pace.readMBps = inv.pace.readMBps;
    options.pace.cacheMBps = inv.pace.cacheMBps;
    options.pace.cacheBytes = inv.pace.cacheMB * 1000000ull;
  }
  // The fill goes by the capacity check of this run instead of running it again.
  options.capacity = run.capacity.get();
  // It writes through the file system: that is mounted back first.
  run.session.GiveBack(run.out);
  return OutcomeOf(FillAndVerify(run.session, options, run.out));
}

}  // namespace checks

}  // namespace korvane
