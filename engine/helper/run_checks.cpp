// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/helper/run_checks.h"

#include <algorithm>

#include "engine/checks/check_list.h"
#include "engine/raw/raw_words.h"

namespace korvane::raw {

int RunChecks(const Invocation& invocation, const RawSession& session, RawSink& out) {
  // RawExit grows with how bad an end is, so the largest status tells the worst.
  int status = kExitOk;
  const std::vector<RawCheck> checks = invocation.checks.Ordered();
  // Whatever the checks unmounted comes back at the end of the run, however it ends.
  struct GiveBackAtEnd {
    const RawSession& session;
    RawSink& out;
    ~GiveBackAtEnd() { session.GiveBack(out); }
  } giveBack{session, out};
  checks::CheckRun run{invocation, session, out, nullptr};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // Pinned just now for the first; a stick swapped since the last check is never written.
    if (i > 0 && session.ok() && !session.StillSameDrive()) {
      const std::string line = SwappedDriveLine(session.device());
      out.Line(line);
      for (std::size_t k = i; k < checks.size(); ++k) out.Verdict(checks[k], line);
      return std::max<int>(status, kExitCannotRun);
    }
    const Outcome outcome = checks::InfoOf(checks[i]).run(run);
    status = std::max(status, ExitStatusOf(outcome));
    if (!outcome.nextMayStart) break;
    // A drive that could not be opened for one check cannot be for the next that works on the
    // device alone: it would only say the same reason again.
    if (!session.ok() && i + 1 < checks.size() && checks::InfoOf(checks[i + 1]).deviceOnly) break;
  }
  return status;
}

}  // namespace korvane::raw
