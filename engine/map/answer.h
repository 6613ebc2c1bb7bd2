// SPDX-License-Identifier: GPL-3.0-or-later
// The answer to "is this stick any good?" after a run of the raw checks, in one band: good,
// worth a look, or bad, and what to do next. Made from the map of the run and how korvane-raw
// ended, so the window, the report and the station say the same thing.
#pragma once

#include <string>

#include "engine/map/drive_map.h"

namespace korvane::map {

struct Answer {
  enum class Tone {
    kNone,  // no raw check has ended yet: nothing to say
    kGood,  // green
    kWarn,  // yellow: usable with care, or no answer (stopped, not tested)
    kBad,   // red
  };
  // What the band offers to do: the report to send the seller.
  enum class Action { kNone, kSaveReport };
  Tone tone = Tone::kNone;
  std::string headline;  // "Genuine: all 512 MiB are good"
  std::string advice;    // one sentence of what to do next; may be empty
  Action action = Action::kNone;
};

// `checks`: a bit (1 << RawCheck) per check the run started; `status`: the worst RawExit of the
// run (outcome.h), -1 where unknown. The map is the run's, as it left it.
Answer AnswerOf(const DriveMap& map, unsigned checks, int status);

}  // namespace korvane::map
