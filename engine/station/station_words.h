// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a batch: how a line names its stick, what the batch says of a stick, and the
// batch report's headings.
#pragma once

#include <string>
#include <vector>

#include "engine/station/device_lock.h"
#include "engine/station/stick.h"

namespace korvane::station {

// "[sdb · AA0123 · 0951:1666 · USB 1-2.3]": the parts the stick has, in that order.
std::string StickLabel(const Stick& stick);
// The terminal's one progress line: "sdb 12% · sdc 40%".
std::string ProgressPart(const std::string& name, unsigned percent);

// Why a stick's checks do not start: another tester holds it, or that cannot be asked.
std::string LockLine(const std::string& device, const DeviceLock& lock);
// Another stick of the batch reports the same serial number.
std::string SharedSerialLine(const std::string& serial, const std::vector<std::string>& others);
// A stick's worker ended by a signal, not by itself.
std::string WorkerKilledLine(int signal);
// A stick's worker could not be started.
std::string WorkerNotStartedLine(int err);
// The terminal's last line of a stick: how it ended.
std::string StickEndedLine(int status);

// The batch report's title, its columns (in the order of BatchColumns) and a few words.
std::string BatchTitle();
const std::vector<const char*>& BatchColumns();
std::string SharedSerialMark();
std::string SortHint();
std::string StickReportLink();

}  // namespace korvane::station
