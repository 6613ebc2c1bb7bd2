// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the raw part: what the opening, the recovery record and the repair say. The
// engine hands on codes; these turn them into the result list's lines.
#pragma once

#include <string>
#include <vector>

#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/repair.h"

namespace korvane {

// Short reasons for the kernel's refusals and failures.
std::string DescribeOpenError(int err);
std::string DescribeWriteRefusal(int err);
std::string DescribeIoError(int err);

// Why `checkName` ("坏块检测", "黑块检测") does not start on the session's drive; empty when it
// opened.
std::string OpeningLine(const RawSession& session, const std::string& checkName);
// A stick swapped (or pulled) between two checks of one run: the run ends, nothing is written.
std::string SwappedDriveLine(const std::string& device);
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
// A record dropped whose removal could not be flushed.
std::string RecordDropUnflushedLine(const std::string& recordPath, int err);
// What the repair says of the sticks an interrupted check left unmounted.
std::string MountNoteInvalidLine(const std::string& path, const std::string& problem);
std::string MountWaitsForDataLine(const std::string& drive);
std::string MountNoteStickGoneLine(const std::string& drive);

// korvane-raw's own lines.
std::string NotRootLine();                // a check asked for by a user who is not root
std::string GuardianFailedLine(int err);  // nothing is written without the guardian
std::string NothingToRepairLine();        // repair found no record waiting
std::string ReportWrittenLine(const std::vector<std::string>& paths);
std::string ReportNotWrittenLine(const std::string& path, int err);
std::string NoDriveOfTargetLine(const std::string& target, int err);  // identify
std::string NoSticksLine();                                           // list
// Labels of what identify prints and what a report names, "名称：值".
std::string FactLine(const std::string& name, const std::string& value);
std::string TargetLabel();
std::string CapacityLabel();
std::string MountPointLabel();

// What the window says of a helper run (ui/system/raw_helper) when the helper's own lines cannot:
// `noun` names the run ("坏块检测和黑块检测", "数据恢复").
std::string ChecksNoun(const std::vector<RawCheck>& checks);
std::string RepairNoun();
std::string NoHelperLine(const std::string& noun);
std::string NoPkexecLine(const std::string& noun);
std::string HelperCannotStartLine(const std::string& noun, int err);
std::string AuthorisationDismissedLine(const std::string& noun);
std::string NotAuthorisedLine(const std::string& noun);
std::string HelperKilledLine(int signal);
std::string CapacityUnsupportedLine();
std::string HelperVersionMismatchLine(const std::string& noun);
std::string HelperUnknownStatusLine(int status);

}  // namespace korvane
