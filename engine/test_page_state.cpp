// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/test_page_state.h"

namespace korvane {

// Defines the shared control record and a process-wide stop flag, which stays set until
// ClearStopRequest clears it.
TestControls theTestControls;

namespace {
std::atomic<bool> g_stopRequested{false};
}

void RequestStop() {
  g_stopRequested.store(true);
}
bool StopRequested() {
  return g_stopRequested.load();
}
void ClearStopRequest() {
  g_stopRequested.store(false);
}

}  // namespace korvane
