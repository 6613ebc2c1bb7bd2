// SPDX-License-Identifier: GPL-3.0-or-later
// The guardian: a small process the helper forks before it starts, which outlives it. When the
// helper dies without running code (SIGKILL, out-of-memory killer, a crash) while a region holds
// a pattern or the file system is frozen, the guardian sees its pipe close, writes the pending
// recovery records back (while the file system is still frozen, so nothing else lands on them),
// thaws what the helper froze, and exits. A normal end writes nothing.
#pragma once

#include <string>

namespace korvane::guardian {

// Forks the guardian. Call from the helper while it is still single-threaded, before any raw
// write. False (errno set) when it cannot be forked: the helper then writes nothing.
bool Start();
bool Running();
int Pid();  // the guardian's process id; -1 without one

// Before the helper freezes the file system mounted at `mountPoint`, and after it has thawed it.
// Cheap (one short pipe write); no-ops without a guardian.
void NoteFreezing(const std::string& mountPoint);
void NoteThawed();

// A normal end: the guardian exits at once and writes nothing.
void Finish();

// The guardian's body after its parent is gone (public for tests): writes back pending records,
// then thaws `frozenMount` if not empty.
void ActOnParentGone(const std::string& frozenMount);

}  // namespace korvane::guardian
