// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/access/exclusive_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "engine/drive/device_identity.h"

namespace korvane::access {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

ExclusiveAccess::ExclusiveAccess(dev_t device, MountJournal& journal, AccessTimes times)
    : device_(device), journal_(journal), times_(times) {}

ExclusiveAccess::~ExclusiveAccess() {
  if (held_) GiveBack();
}

MountPlan ExclusiveAccess::Plan() const {
  return PlanMounts(DevicesOfStick(device_), ReadMountTable());
}

bool ExclusiveAccess::Claim() {
  const std::string path = DevicePathOf(major(device_), minor(device_));
  if (path.empty()) return false;
  // An exclusive open: no file system can be mounted on the device while it is ours.
  claim_ = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  return claim_ >= 0;
}

int ExclusiveAccess::Back(const StickMount& m, std::string* where) {
  *where = m.mountPoint;
  if (m.viaDesktop && desktop_ != nullptr && desktop_->Mount(m, where)) return 0;
  *where = m.mountPoint;
  // Mounted meanwhile by someone else: only the guard goes.
  if (IsMountedAt(m.mountPoint)) {
    LiftGuard(m);
    return 0;
  }
  return MountBack(m);
}

void ExclusiveAccess::Undo(std::size_t firstUnmounted) {
  if (claim_ >= 0) ::close(claim_), claim_ = -1;
  // Back in the kernel's order (the unmount went from the last to `firstUnmounted`); the ones
  // still mounted only lose their guard.
  for (std::size_t i = 0; i < mounts_.size(); ++i) {
    std::string where;
    if (i >= firstUnmounted)
      Back(mounts_[i], &where);
    else
      LiftGuard(mounts_[i]);
  }
  if (journaled_) journal_.Forget();
  journaled_ = false;
  mounts_.clear();
}

AccessReport ExclusiveAccess::Take(
    const std::function<void(const std::vector<std::string>&)>& beforeUnmount) {
  AccessReport report;
  if (held_) return report;
  const std::set<dev_t> devices = DevicesOfStick(device_);
  const auto deadline = Clock::now() + times_.holders;
  MountPlan plan;
  // Until no one holds it: someone copying a file is let finish.
  for (;;) {
    plan = PlanMounts(devices, ReadMountTable());
    if (plan.problem != PlanProblem::kNone) {
      report.problem = AccessProblem::kPlan;
      report.plan = plan.problem;
      report.path = plan.path;
      return report;
    }
    std::set<pid_t> except = plan.fuseDrivers;
    except.insert(::getpid());
    report.holders = FindHolders(plan.mountIds, devices, except);
    if (report.holders.empty()) break;
    if (Clock::now() >= deadline) {
      report.problem = AccessProblem::kHeld;
      return report;
    }
    std::this_thread::sleep_for(kPoll);
  }
  mounts_ = plan.mounts;
  if (!mounts_.empty()) {
    if (!journal_.Remember(mounts_)) {
      mounts_.clear();
      report.problem = AccessProblem::kJournal;
      return report;
    }
    journaled_ = true;
    if (beforeUnmount) {
      std::vector<std::string> points;
      for (const StickMount& m : mounts_) points.push_back(m.mountPoint);
      beforeUnmount(points);
    }
  }
  // Each folder closed to writers while its file system is still on it, then the mounts go,
  // the innermost first.
  for (StickMount& m : mounts_) {
    int error = 0;
    GuardFolder(&m, &error);
  }
  std::set<pid_t> except = plan.fuseDrivers;
  except.insert(::getpid());
  // A moment's holder met at the unmount (one that came after the look) is let finish too.
  const auto unmountDeadline = Clock::now() + std::chrono::seconds(2);
  for (std::size_t k = mounts_.size(); k-- > 0;) {
    StickMount& m = mounts_[k];
    int error = 0;
    // The desktop's own mount goes through the desktop: it removes its folder with it, and must
    // find none in the way when it mounts the stick again.
    if (desktop_ != nullptr && m.way != StickMount::Way::kBind) {
      LiftGuard(m);
      const uint32_t flags = m.folderFlags;
      const Guard guard = m.guard;
      m.guard = Guard::kNone;
      if (desktop_->Unmount(m) && !IsMountedAt(m.mountPoint)) {
        m.viaDesktop = true;
        report.unmounted.push_back(m.mountPoint);
        continue;
      }
      m.folderFlags = flags;
      if (guard == Guard::kImmutable) GuardFolder(&m, &error);
    }
    while ((error = Unmount(m)) == EBUSY && Clock::now() < unmountDeadline)
      std::this_thread::sleep_for(kPoll);
    // Gone already (someone else unmounted it meanwhile): as good.
    if (error == EINVAL && !IsMountedAt(m.mountPoint)) error = 0;
    if (error != 0) {
      report.problem = AccessProblem::kUnmount;
      report.path = m.mountPoint;
      report.error = error;
      report.holders = FindHolders(plan.mountIds, devices, except);
      report.unmounted.clear();
      Undo(k + 1);
      return report;
    }
    // The folder's own file system keeps no immutable flag: a read-only stand-in instead.
    if (m.guard == Guard::kNone) PlaceholderOver(&m, &error);
    report.unmounted.push_back(m.mountPoint);
  }
  // A FUSE driver writes its last blocks (FAT's clean mark) after the unmount has returned.
  const auto driverDeadline = Clock::now() + times_.driver;
  for (;;) {
    bool staying = false;
    for (pid_t pid : plan.fuseDrivers) staying = staying || HasDeviceOpen(pid, devices);
    if (!staying) break;
    if (Clock::now() >= driverDeadline) {
      report.problem = AccessProblem::kDriverStays;
      report.holders = FindHolders({}, devices, {::getpid()});
      Undo(0);
      return report;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Nothing mounts it from here on; a device still claimed is in use where we cannot see.
  const auto claimDeadline = Clock::now() + std::chrono::milliseconds(1000);
  while (!Claim()) {
    if (errno != EBUSY || Clock::now() >= claimDeadline) {
      report.problem = AccessProblem::kClaimed;
      report.error = errno;
      Undo(0);
      return report;
    }
    std::this_thread::sleep_for(kPoll);
  }
  held_ = true;
  return report;
}

GiveBackReport ExclusiveAccess::GiveBack() {
  GiveBackReport report;
  if (!held_) return report;
  if (claim_ >= 0) ::close(claim_), claim_ = -1;
  for (const StickMount& m : mounts_) {
    std::string where;
    if (const int error = Back(m, &where); error != 0)
      report.notBack.emplace_back(m.mountPoint, error);
    else
      report.mounted.push_back(where);
  }
  if (journaled_) journal_.Forget();
  journaled_ = false;
  held_ = false;
  mounts_.clear();
  return report;
}

GiveBackReport MountBackAll(const std::vector<StickMount>& mounts, bool mountToo) {
  GiveBackReport report;
  for (const StickMount& m : mounts) {
    if (!mountToo || IsMountedAt(m.mountPoint)) {
      LiftGuard(m);
      continue;
    }
    if (const int error = MountBack(m); error != 0)
      report.notBack.emplace_back(m.mountPoint, error);
    else
      report.mounted.push_back(m.mountPoint);
  }
  return report;
}

}  // namespace korvane::access
