// Settings of the bad-block scan that only tests and benchmarks change. The program never does:
// everything here starts at the product's behaviour and Reset() brings it back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvane::scan_seam {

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

// Called on the scanning thread at `point` of step `step` (0-based). Must not touch windows.
// Only at kPatternOnDevice unless `everyPoint`.
void SetStepHook(std::function<void(uint64_t step, StepPoint point)> hook, bool everyPoint = false);
void CallStepHook(uint64_t step, StepPoint point);

// Directory for the data of steps that could not be written back (/var/tmp by default).
void SetRescueDirectory(const std::string& dir);
std::string RescueDirectory();

// The device the scan treats as holding the running system's root file system, in addition to
// the real one (empty: only the real one).
void SetSystemDevice(const std::string& path);
std::string SystemDevice();

// Pause between attempts to write a step's data back (50 ms by default).
void SetRestorePauseMs(uint32_t ms);
uint32_t RestorePauseMs();

// The directory under which the recovery records (records/) and their markers (pending/) live:
// /var/lib/korvane by default. Tests point it at a scratch directory; the helper has no option for
// it, so nobody can point a privileged helper at records of their own making.
void SetRecordRoot(const std::string& dir);
std::string RecordRoot();

// Whether a step kept in the record is read back after its restore even when nothing about it
// was amiss (on by default). Off only to measure what that read costs.
void SetVerifyEveryRestore(bool enabled);
bool VerifyEveryRestore();

// Whether the scan keeps a recovery record (on by default). Off only to measure what it costs.
void SetRecordEnabled(bool enabled);
bool RecordEnabled();

}  // namespace korvane::scan_seam
