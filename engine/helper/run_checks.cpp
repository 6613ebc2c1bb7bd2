// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/helper/run_checks.h"

#include <algorithm>
#include <optional>

#include "engine/capacity/capacity_check.h"
#include "engine/raw/raw_words.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/verify/fill_verify.h"

namespace korvane::raw {

namespace {

VerifyOptions::Leftover LeftoverOf(Invocation::Leftover leftover) {
  switch (leftover) {
    case Invocation::Leftover::kContinue:
      return VerifyOptions::Leftover::kContinue;
    case Invocation::Leftover::kFresh:
      return VerifyOptions::Leftover::kFresh;
    case Invocation::Leftover::kAsk:
      break;
  }
  return VerifyOptions::Leftover::kAsk;
}

}  // namespace

int RunChecks(const Invocation& invocation, const RawSession& session, RawSink& out) {
  // RawExit grows with how bad an end is, so the largest status tells the worst.
  int status = kExitOk;
  std::optional<CapacityReport> capacity;
  VerifyOptions options;
  options.limitBytes = invocation.limitMB * 1000000ull;
  options.leftover = LeftoverOf(invocation.leftover);
  if (invocation.pace.given()) {
    options.pace.writeMBps = invocation.pace.writeMBps;
    options.pace.readMBps = invocation.pace.readMBps;
    options.pace.cacheMBps = invocation.pace.cacheMBps;
    options.pace.cacheBytes = invocation.pace.cacheMB * 1000000ull;
  }
  const std::vector<RawCheck> checks = invocation.checks.Ordered();
  // Whatever the checks unmounted comes back at the end of the run, however it ends.
  struct GiveBackAtEnd {
    const RawSession& session;
    RawSink& out;
    ~GiveBackAtEnd() { session.GiveBack(out); }
  } giveBack{session, out};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // Pinned just now for the first; a stick swapped since the last check is never written.
    if (i > 0 && session.ok() && !session.StillSameDrive()) {
      const std::string line = SwappedDriveLine(session.device());
      out.Line(line);
      for (std::size_t k = i; k < checks.size(); ++k) out.Verdict(checks[k], line);
      return std::max<int>(status, kExitCannotRun);
    }
    Outcome outcome;
    switch (checks[i]) {
      case RawCheck::kScan:
        // Only what the capacity check before it found real, if there was one.
        outcome = OutcomeOf(ScanBadBlocks(session, out, capacity ? &*capacity : nullptr));
        break;
      case RawCheck::kCapacity:
        capacity = CheckCapacity(session, out);
        outcome = OutcomeOf(*capacity);
        // The fill goes by this verdict instead of running the check again.
        options.capacity = &*capacity;
        break;
      case RawCheck::kVerify:
        // The fill writes through the file system: it is mounted back first.
        session.GiveBack(out);
        outcome = OutcomeOf(FillAndVerify(session, options, out));
        break;
    }
    status = std::max(status, ExitStatusOf(outcome));
    if (!outcome.nextMayStart) break;
    // A drive that could not be opened for the check cannot be for the scan: it would only say
    // the same reason again.
    if (!session.ok() && i + 1 < checks.size() && checks[i + 1] == RawCheck::kScan) break;
  }
  return status;
}

}  // namespace korvane::raw
