// SPDX-License-Identifier: GPL-3.0-or-later
// A stick had alone: before a raw check writes, nothing but Korvane can write to it. Its file
// systems are unmounted (never lazily), their folders closed to writers while they are away, the
// FUSE drivers gone from the device, and the device claimed so that nothing mounts it meanwhile;
// afterwards every mount comes back where and as it was. A stick that cannot be freed is left
// exactly as it was, with the reason (and who holds it) for the words to say.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/holders.h"
#include "engine/access/stick_mounts.h"

namespace korvane::access {

enum class AccessProblem {
  kNone,
  kPlan,         // the mounts cannot all come back (plan says why); nothing changed
  kHeld,         // `holders` keep it busy; nothing changed
  kJournal,      // the note of what to mount back could not be made durable; nothing changed
  kUnmount,      // unmounting `path` failed (`error`); what was unmounted is back
  kDriverStays,  // a FUSE driver kept the device open (`holders`); the mounts are back
  kClaimed,      // the kernel still has the device in use (mounted elsewhere); mounts are back
};

struct AccessReport {
  AccessProblem problem = AccessProblem::kNone;
  PlanProblem plan = PlanProblem::kNone;
  std::string path;
  int error = 0;
  std::vector<Holder> holders;
  std::vector<std::string> unmounted;  // the mount points that went (all back on a problem)
  bool ok() const { return problem == AccessProblem::kNone; }
};

struct GiveBackReport {
  std::vector<std::string> mounted;                  // mount points back in place
  std::vector<std::pair<std::string, int>> notBack;  // mount point and errno
};

// The note of how the stick's mounts come back, kept where a crash cannot take it: made durable
// before the first unmount, dropped after the last mount back.
class MountJournal {
 public:
  virtual ~MountJournal() = default;
  virtual bool Remember(const std::vector<StickMount>& mounts) = 0;
  virtual void Forget() = 0;
};

// The desktop's own disk service (UDisks2, through the window of the desktop's user), where it
// manages the stick: its unmount and mount are the ones the desktop shows, and its mount puts the
// stick back for that user, where the desktop mounts it.
class DesktopMounts {
 public:
  virtual ~DesktopMounts() = default;
  // True when the desktop unmounted it; false: not the desktop's, or it could not.
  virtual bool Unmount(const StickMount& mount) = 0;
  // True when the desktop mounted it again, *where it says.
  virtual bool Mount(const StickMount& mount, std::string* where) = 0;
};

// How long a busy stick is waited for: a copy or a thumbnailer that holds it for a moment is let
// finish; a window left open on it is named.
struct AccessTimes {
  std::chrono::milliseconds holders{3000};
  // A FUSE driver writes its clean mark after the unmount: 1.6 s measured, more than 10 s on a
  // machine busy with other work.
  std::chrono::milliseconds driver{30000};
};

class ExclusiveAccess {
 public:
  // For block device `device`, its partitions and their mounts.
  ExclusiveAccess(dev_t device, MountJournal& journal, AccessTimes times = {});
  ~ExclusiveAccess();  // gives back what is still held
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

  // The mounts that Take would unmount, as they are now (for the line said before).
  MountPlan Plan() const;
  // Asked first for each mount (may be null: Korvane unmounts and mounts back itself).
  void UseDesktop(DesktopMounts* desktop) { desktop_ = desktop; }
  // `beforeUnmount` hears the mount points once nothing holds them, just before they go.
  AccessReport Take(const std::function<void(const std::vector<std::string>&)>& beforeUnmount = {});
  GiveBackReport GiveBack();
  bool held() const { return held_; }
  const std::vector<StickMount>& mounts() const { return mounts_; }

 private:
  bool Claim();
  void Undo(std::size_t firstUnmounted);
  // One mount back, through the desktop where it went through it; 0 or the errno, *where.
  int Back(const StickMount& mount, std::string* where);

  dev_t device_;
  MountJournal& journal_;
  DesktopMounts* desktop_ = nullptr;
  AccessTimes times_;
  std::vector<StickMount> mounts_;
  int claim_ = -1;
  bool held_ = false, journaled_ = false;
};

// Puts `mounts` back, as a repair does for a run that ended without it: those already showing a
// mount are left alone, the guards lifted either way. `mountToo` false: the guards only (the
// stick is gone, or its data is not back).
GiveBackReport MountBackAll(const std::vector<StickMount>& mounts, bool mountToo);

}  // namespace korvane::access
