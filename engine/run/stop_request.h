// SPDX-License-Identifier: GPL-3.0-or-later
// A request that running tests stop at the next safe point (between sweep rows, between scan
// steps, never inside a step). Set by window close, cancel and SIGINT/SIGTERM/SIGHUP; one for the
// whole process, so a signal handler may set it.
#pragma once

namespace korvane {

void RequestStop();
bool StopRequested();
void ClearStopRequest();

}  // namespace korvane
