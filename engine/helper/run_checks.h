// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of one helper run, on one session: in order, each only where the one before left
// the drive in a state to start from, and each only while the drive is still the one the session
// pinned.
#pragma once

#include "engine/raw/invocation.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"

namespace korvane::raw {

// Runs `invocation`'s checks on `session`; returns the worst (largest) exit status of them.
int RunChecks(const Invocation& invocation, const RawSession& session, RawSink& out);

}  // namespace korvane::raw
