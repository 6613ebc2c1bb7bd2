// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the raw write path (the record, the freeze, the points of a step) that only tests
// and benchmarks change. The program never does: everything here starts at the product's
// behaviour and Reset() brings it back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvane::raw_seam {

// Where in a step the hook is called (the file system is frozen where it can be).
//   kSaved:           the step's data is read and on its way into the record, not yet durable
//   kRecordDurable:   the step's data is saved and durable in the record; the drive is untouched
//   kPatternOnDevice: the pattern write has succeeded
//   kRestored:        the write back is done (flushed and checked with a record), not yet marked
enum class StepPoint { kSaved, kRecordDurable, kPatternOnDevice, kRestored };

void Reset();

// Freezing the file system around each step (on by default). Off only to measure what it costs.
void SetFreezeEnabled(bool enabled);
bool FreezeEnabled();

// Called on the working thread at `point` of step `step` (0-based). Must not touch windows.
// Only at kPatternOnDevice unless `everyPoint`.
void SetStepHook(std::function<void(uint64_t step, StepPoint point)> hook, bool everyPoint = false);
void CallStepHook(uint64_t step, StepPoint point);

// The directory under which the recovery records (records/) and their markers (pending/) live:
// /var/lib/korvane by default. Tests point it at a scratch directory; the helper has no option for
// it, so nobody can point a privileged helper at records of their own making.
void SetRecordRoot(const std::string& dir);
std::string RecordRoot();

}  // namespace korvane::raw_seam
