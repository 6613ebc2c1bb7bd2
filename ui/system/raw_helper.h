// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of korvane-raw: finding the helper, starting it (directly when the program is
// root, through pkexec otherwise), reading its messages, passing on stop requests, and saying in
// one line what its end means when its own lines cannot. No Qt: this runs on worker threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raw/invocation.h"
#include "engine/raw/raw_protocol.h"

namespace korvane::ui {

struct RawOutcome {
  enum class End {
    kExited,         // the helper ran and exited with `status`
    kNoHelper,       // no korvane-raw beside the program nor installed
    kNoPkexec,       // elevation is needed and there is no pkexec
    kCannotStart,    // the copy, the pipes or the start failed (`error`: errno)
    kDismissed,      // pkexec: the user dismissed the authentication dialog
    kNotAuthorized,  // pkexec: not authorised, or no authentication agent
    kKilled,         // the helper (or pkexec) ended by signal `status`
  };
  End end = End::kExited;
  int status = 0;
  int error = 0;
  bool stopSent = false;
};

// The helper's repair, as the window starts it.
inline raw::Invocation RepairInvocation() {
  raw::Invocation repair;
  repair.action = raw::Invocation::Action::kRepair;
  return repair;
}

// Runs korvane-raw with `invocation` (its --gui set here) to its end. Messages go to `onMessage`
// in the order the helper sent them, on the calling thread. While it runs, a stop request
// (StopRequested()) is written to the helper once. Never touches a window.
RawOutcome RunRawHelper(const raw::Invocation& invocation,
                        const std::function<void(const raw::Message&)>& onMessage);

// The same for a run over several sticks: every line the helper printed goes to `onLine` as it
// is (tagged "@<n> ..."), and the stops `takeStops` hands back, asked for often while the helper
// runs, are written to it (a stop of all, StopRequested(), is written once and ends that).
RawOutcome RunRawHelperLines(const raw::Invocation& invocation,
                             const std::function<void(std::string_view line)>& onLine,
                             const std::function<std::vector<raw::StopRequest>()>& takeStops);

// The line the result list needs after `outcome` of `invocation`; empty when the helper's own
// lines already tell how it ended.
std::string RawOutcomeLine(const raw::Invocation& invocation, const RawOutcome& outcome);

// Whether the test after a helper run with `outcome` may still start.
bool RawOutcomeLetsNextRun(const RawOutcome& outcome);

// Where korvane-raw is: beside the program first, then the installed path. Empty when neither is
// an executable regular file.
std::string FindRawHelper();

// True when `path` and every folder above it belong to root and nobody else may write them: an
// installed helper that pkexec may run in place.
bool IsRootOwnedInstall(const std::string& path);

// The desktop's disk service as the window reaches it (UDisks2 on the system bus), for the
// helper's questions (raw_protocol.h: U and M): the stick is unmounted and mounted again as the
// desktop does, for the desktop's user. Unset: the helper unmounts and mounts it itself.
struct DesktopDiskService {
  std::function<bool(const std::string& device, const std::string& mountPoint)> unmount;
  std::function<std::optional<std::string>(const std::string& device)> mount;
};
void SetDesktopDiskService(DesktopDiskService service);

// Test settings; the program never changes them.
namespace helper_seam {
void Reset();
// The PATH|DEVICE given to the helper instead of the work file's path (empty: the work file).
void SetTarget(const std::string& target);
std::string Target();
// Always elevate, as a program that is not root does, through this pkexec.
void SetPkexec(const std::string& pkexecPath);
}  // namespace helper_seam

}  // namespace korvane::ui
