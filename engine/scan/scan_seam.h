// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the bad-block scan that only tests and benchmarks change. The program never does:
// everything here starts at the product's behaviour and Reset() brings it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::scan_seam {

void Reset();

// Directory for the data of steps that could not be written back (/var/tmp by default).
void SetRescueDirectory(const std::string& dir);
std::string RescueDirectory();

// Pause between attempts to write a step's data back (50 ms by default).
void SetRestorePauseMs(uint32_t ms);
uint32_t RestorePauseMs();

// Whether a step kept in the record is read back after its restore even when nothing about it
// was amiss (on by default). Off only to measure what that read costs.
void SetVerifyEveryRestore(bool enabled);
bool VerifyEveryRestore();

// The most steps one batch may hold (16 by default): 1 keeps every step's transfers together,
// for tests that count them.
void SetMaxStepsPerBatch(std::size_t steps);
std::size_t MaxStepsPerBatch();

// Whether a scan with no capacity verdict of its run starts with the capacity check's quick pass
// (on by default). Off only for tests of the scan's own steps that count every transfer.
void SetQuickCapacityPass(bool enabled);
bool QuickCapacityPass();

// Whether the scan keeps a recovery record (on by default). Off only to measure what it costs.
void SetRecordEnabled(bool enabled);
bool RecordEnabled();

}  // namespace korvane::scan_seam
