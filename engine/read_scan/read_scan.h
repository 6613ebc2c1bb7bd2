// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only scan: the whole stick read once, a MiB at a time, unbuffered, nothing written.
// What it finds goes to the picture: each MiB's read speed, the MiBs that cannot be read (with
// the kernel's error), and the stretches that read far slower than the stick does elsewhere (a
// stick that is wearing out often slows down before its reads fail). It needs no unmount and no
// recovery record: it writes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/checks/outcome.h"
#include "engine/drive/block_device.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_sink.h"

namespace korvane {

struct ReadScanReport {
  enum class End {
    kCompleted,   // every MiB was read (or tried)
    kNotStarted,  // the device could not be opened; the reason is on the list
    kStopped,     // stopped on request
    kHalted,      // the stick went away (or another answers in its place)
  };
  End end = End::kNotStarted;
  uint64_t deviceBytes = 0;
  uint64_t mibCount = 0;  // the device's MiBs, the last one perhaps short
  uint64_t readMiB = 0;   // reached: read or tried
  uint64_t unreadableMiB = 0;
  uint64_t firstUnreadable = 0;  // its index, where there is one
  int firstError = 0;            // the kernel's error for it (0: a short read)
  double medianMBps = 0;         // of the MiBs read, 10^6 bytes a second
  // Stretches whose reads were far slower than the median, twice.
  struct Stretch {
    uint64_t firstMiB = 0;
    uint64_t mibs = 0;
    double slowestMBps = 0;
  };
  std::vector<Stretch> slow;
  uint64_t haltMiB = 0;  // where it halted
  int haltError = 0;
};

struct ReadScanOptions {
  // A MiB is slow when its read takes this many times the median's time, and at least
  // slowFloorNs: on a fast drive a moment the host spends elsewhere is no fault of the stick.
  double slowFactor = 4.0;
  uint64_t slowFloorNs = 5'000'000;
  // Where more than this many MiBs cannot be read, the rest are named on the picture only.
  std::size_t namedUnreadable = 50;
};

// The scan of `drive`. `stillThere` tells, after a failed read, whether the drive that was
// opened still answers (null: it does).
ReadScanReport ReadScanDrive(BlockDevice& drive, RawSink& sink, const ReadScanOptions& options,
                             const std::function<bool()>& stillThere = {});
// The scan of the session's drive, with its closing lines.
ReadScanReport ReadScan(const RawSession& session, RawSink& sink,
                        const ReadScanOptions& options = {});

raw::Outcome OutcomeOf(const ReadScanReport& report);
std::vector<std::string> ReadScanClosingLines(const ReadScanReport& report);

}  // namespace korvane
