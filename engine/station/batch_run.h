// SPDX-License-Identifier: GPL-3.0-or-later
// Many sticks at once: one worker process per stick, forked from the one elevated helper, each
// running what a run over one stick runs (its own session, record, guardian and report). The
// parent only passes lines on, tagged with the stick (raw_protocol.h) for the window or named
// for a terminal, passes stop requests on as each worker's stop signal, and tells each end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/map/drive_map.h"
#include "engine/raw/raw_protocol.h"
#include "engine/station/stick.h"

namespace korvane::station {

struct BatchSettings {
  bool gui = false;       // tagged protocol lines; stops read from `in`
  bool progress = false;  // a terminal: one combined progress line on `err`
  int in = 0, out = 1, err = 2;
};

// How one stick's worker ended, and what it said, as a picture of its drive.
struct StickEnd {
  int status = raw::kExitCannotRun;  // its RawExit
  int signal = 0;                    // the signal that ended it, 0 when it ended by itself
  uint32_t permille = 0;             // the last fraction done it told
  std::string lastWords;             // its last verdict line, or the batch's own line about it
  std::unique_ptr<map::DriveMap> map;
};

// Forks `work(place)` per stick, its standard output (the window's protocol, always) into a pipe
// read here; returns when every worker has been reaped. Call while single-threaded: the workers
// go on from a copy of this process. Stop signals (SIGINT, SIGTERM, SIGHUP) stay blocked here and
// are read in turn; each live worker gets SIGTERM (and SIGTERM when this process dies).
std::vector<StickEnd> RunBatch(const std::vector<Stick>& sticks, const BatchSettings& settings,
                               const std::function<int(std::size_t place)>& work);

// A message as a sink takes it (the map of a stick is fed so).
void Deliver(const raw::Message& message, RawSink& sink);

// The worst (largest) status of the batch; kExitCannotRun for none.
int WorstStatus(const std::vector<StickEnd>& ends);

}  // namespace korvane::station
