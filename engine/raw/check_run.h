// SPDX-License-Identifier: GPL-3.0-or-later
// The frame every raw check runs in: stop signals held off its thread, its last line kept, and
// the same epilogue — the progress cleared, the reason it did not start marked as its verdict,
// then its closing lines, each a verdict.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/raw/raw_sink.h"

namespace korvane {

struct CheckClosing {
  bool notStarted = false;         // its last line (the reason) is the verdict
  std::vector<std::string> lines;  // said last, each a verdict
};

// Runs `body` with a sink that passes everything on to `out`, then the epilogue.
void RunCheck(RawCheck check, RawSink& out, const std::function<CheckClosing(RawSink&)>& body);

}  // namespace korvane
