// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/guarded_span.h"

#include <algorithm>

#include "engine/raw/guardian.h"

namespace korvane {

GuardedSpan::GuardedSpan(VolumeFreeze& freeze, const std::string& mountPoint,
                         double* longestFrozenSeconds)
    : freeze_(freeze), longest_(longestFrozenSeconds), started_(std::chrono::steady_clock::now()) {
  // Kept so that the destructor sends a thaw note only where a freezing note went out.
  noted_ = freeze_.available();
  if (noted_) guardian::NoteFreezing(mountPoint);
  freeze_.Freeze();
}

GuardedSpan::~GuardedSpan() {
  const bool frozen = freeze_.frozenByUs();
  freeze_.Thaw();
  if (noted_) guardian::NoteThawed();
  // Spans sharing one counter leave the longest time in it; the clock started before Freeze(), so
  // the freeze and thaw calls count too.
  if (frozen && longest_ != nullptr) {
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    *longest_ = std::max(*longest_, s);
  }
}

}  // namespace korvane
