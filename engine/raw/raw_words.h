// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the raw part: what the opening, the recovery record and the repair say. The
// engine hands on codes; these turn them into the result list's lines.
#pragma once

#include <string>

#include "engine/raw/raw_opening.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/repair.h"

namespace korvane {

// Short reasons for the kernel's refusals and failures.
std::string DescribeOpenError(int err);
std::string DescribeWriteRefusal(int err);
std::string DescribeIoError(int err);

// Why `checkName` ("坏块检测", "黑块检测") does not start on the opened target; empty when it
// opened.
std::string OpeningLine(const RawOpening& opening, const std::string& checkName);
// No safe place for a record: nothing is written.
std::string RecordRefusalLine(const record::RecordError& error);
// What is wrong with a record file, in a few words ("记录头校验和不符").
std::string RecordProblemWords(const record::RecordError& error);
// A write the kernel refused / the record could not be written: the check stops.
std::string WriteRefusedLine(const std::string& device, int err);
std::string RecordWriteFailedLine(const std::string& recordPath, int err);
std::string OutOfMemoryLine(const std::string& checkName);
// What a repair did; empty where it says nothing (nothing pending, in use).
std::string RepairLine(const RepairStatus& status);

}  // namespace korvane
