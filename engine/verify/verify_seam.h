// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the fill-and-verify check that only tests and benchmarks change. The program never
// does: everything here starts at the product's behaviour and Reset() brings it back.
#pragma once

#include <cstdint>
#include <functional>

namespace korvane::verify_seam {

void Reset();

// The most one fill file holds (1 GiB by default; FAT32 takes files up to 4 GiB - 1).
void SetFileBytes(uint64_t bytes);
uint64_t FileBytes();

// How much is written between two read-backs of earlier fill data (64 MiB by default).
void SetGuardBytes(uint64_t bytes);
uint64_t GuardBytes();

// Opens of fill files act as if the file system refused O_DIRECT.
void SetRefuseDirect(bool refuse);
bool RefuseDirect();

// Skips the counterfeit-capacity check before the fill, as if it had passed: only for tests of
// the guard that stands behind it, on drives holding nothing of value.
void SetSkipCapacityCheck(bool skip);
bool SkipCapacityCheck();

// Called after each buffer of the fill is written, with the fill bytes written so far; a test
// stops or kills the check from here.
void SetWriteHook(std::function<void(uint64_t written)> hook);
void CallWriteHook(uint64_t written);

// Called with each time left the check reports: the fill bytes written so far (all of them
// while reading back) and the seconds it says are left. Benchmarks hold it against the clock.
void SetTimeLeftHook(std::function<void(uint64_t written, double secondsLeft)> hook);
void CallTimeLeftHook(uint64_t written, double secondsLeft);

// Makes the write of the fill that ends past `at` fill bytes fail with `error` (0: none).
void SetWriteFault(uint64_t at, int error);
int WriteFaultFor(uint64_t from, uint64_t to);

// Makes every flush of the fill (a fill file's, the file system's, the device's) fail with
// `error` once `at` fill bytes are written (error 0: none), as on a stick pulled mid-fill.
void SetFlushFault(uint64_t at, int error);
int FlushFaultFor(uint64_t written);

}  // namespace korvane::verify_seam
