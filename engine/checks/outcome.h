// SPDX-License-Identifier: GPL-3.0-or-later
// How a raw check or a repair ended, in one shape, and the one mapping
// from it to korvane-raw's documented exit statuses.
#pragma once

namespace korvane::raw {

// Documented exit statuses of korvane-raw (see korvane-raw --help). Ordered: a larger one is a
// worse end, which is how a run of several checks combines theirs.
enum RawExit : int {
  kExitOk = 0,           // all tested space is good; check passed; nothing left to repair
  kExitDriveFaults = 1,  // bad blocks found, counterfeit capacity, or a repair left undone
  kExitUsage = 2,        // unknown command or option
  kExitCannotRun = 3,    // no device, refused, no safe place for the record, not root
  kExitStopped = 4,      // stopped on request; the step in hand was restored first
  kExitNotRestored = 5,  // some data could not be written back: it is kept, see the list
};

struct Outcome {
  enum class End {
    kCompleted,   // the check ran to its verdict
    kNotStarted,  // nothing was written; the reason is on the list
    kStopped,     // stopped on request; the step in hand was restored first
    kHalted,      // ended early for the drive's or the kernel's sake (a pulled stick too)
  };
  End end = End::kCompleted;
  bool driveFaults = false;  // the drive showed faults (bad blocks, counterfeit, bad read-back)
  bool notRestored = false;  // some data could not be written back
  bool nextMayStart = true;  // the drive is in a state the next check of the run may start from
};

// A check's own end, an enum of kCompleted, kNotStarted, kStopped and kHalted, as Outcome names it.
template <typename CheckEnd>
constexpr Outcome::End EndOf(CheckEnd end) {
  switch (end) {
    case CheckEnd::kCompleted:
      return Outcome::End::kCompleted;
    case CheckEnd::kNotStarted:
      return Outcome::End::kNotStarted;
    case CheckEnd::kStopped:
      return Outcome::End::kStopped;
    case CheckEnd::kHalted:
      break;
  }
  return Outcome::End::kHalted;
}

// Data not written back outweighs everything; then a stop; then what the drive showed.
inline int ExitStatusOf(const Outcome& o) {
  if (o.notRestored) return kExitNotRestored;
  switch (o.end) {
    case Outcome::End::kStopped:
      return kExitStopped;
    case Outcome::End::kCompleted:
      return o.driveFaults ? kExitDriveFaults : kExitOk;
    case Outcome::End::kNotStarted:
    case Outcome::End::kHalted:
      break;
  }
  return o.driveFaults ? kExitDriveFaults : kExitCannotRun;
}

}  // namespace korvane::raw
