// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/check_run.h"

#include "engine/raw/raw_opening.h"

namespace korvane {

void RunCheck(RawCheck check, RawSink& out, const std::function<CheckClosing(RawSink&)>& body) {
  StopSignalsBlocked blocked;
  LastLineSink sink(out);
  const CheckClosing closing = body(sink);
  sink.Progress("");
  // A check that did not start has said why in its last line.
  if (closing.notStarted && !sink.last().empty()) sink.Verdict(check, sink.last());
  for (const std::string& line : closing.lines) SayVerdict(sink, check, line);
}

}  // namespace korvane
