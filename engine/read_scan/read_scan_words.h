// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the read-only scan. Sizes in MiB; speeds are timed in MB/s of 10^6
// bytes and shown in MiB/s.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::read_scan_words {

std::string Progress(uint64_t readMiB, uint64_t mibCount, double mbps);
std::string RecheckProgress(uint64_t done, uint64_t count);
std::string UnreadableLine(uint64_t mib, uint64_t offset, int error);
std::string MoreUnreadableLine(uint64_t more);
std::string SlowStretchLine(uint64_t firstMiB, uint64_t mibs, double slowestMBps,
                            double medianMBps);
// Closing lines.
std::string AllReadLine(uint64_t mibs, double medianMBps);
std::string UnreadableVerdict(uint64_t unreadable, uint64_t mibs, uint64_t firstMiB, int error);
std::string SlowVerdict(std::size_t stretches, uint64_t firstMiB, uint64_t slowMiBs,
                        double slowestMBps, double medianMBps);
std::string StoppedLine(uint64_t readMiB, uint64_t mibs);
std::string HaltedLine(uint64_t mib, int error);
std::string OutOfMemory();

}  // namespace korvane::read_scan_words
