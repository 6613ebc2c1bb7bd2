// SPDX-License-Identifier: GPL-3.0-or-later
// The checks' names and their lines of korvane-raw --help.
#pragma once

namespace korvane::checks::words {

const char* ScanName();
const char* ScanUsage();
const char* CapacityName();
const char* CapacityUsage();
const char* VerifyName();
const char* VerifyUsage();
const char* ReadScanName();
const char* ReadScanUsage();

}  // namespace korvane::checks::words
