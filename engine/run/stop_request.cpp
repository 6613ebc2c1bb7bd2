// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/stop_request.h"

#include <atomic>

namespace korvane {

namespace {
std::atomic<bool> g_stopRequested{false};
}

void RequestStop() {
  g_stopRequested.store(true);
}
bool StopRequested() {
  return g_stopRequested.load();
}
// Reading the flag never resets it; a request left set ends the next scan before its first batch.
void ClearStopRequest() {
  g_stopRequested.store(false);
}

}  // namespace korvane
