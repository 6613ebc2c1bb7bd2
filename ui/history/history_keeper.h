// SPDX-License-Identifier: GPL-3.0-or-later
// The window's history: one file, opened when first needed and kept open, a run added each
// time a job of checks ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/history/history_record.h"
#include "engine/history/history_store.h"
#include "engine/map/drive_map.h"
#include "engine/map/map_feed.h"

namespace korvane::ui {

class HistoryKeeper {
 public:
  static HistoryKeeper& Instance();

  // The file to use (tests, the benchmark); empty: the user's own (XDG_DATA_HOME, HOME).
  void SetPath(const std::string& path);
  std::string Path() const;
  // Opens the file where it is not open yet; refuses one on the drive under test.
  history::Outcome Ensure();
  history::Store& store() { return store_; }

  struct Recorded {
    bool recorded = false;  // false: nothing to keep (no stick, no figures)
    history::Outcome outcome;
    // The stick's run before this one: its speed curve goes faintly behind this one's.
    std::vector<std::pair<float, float>> earlierCurve;
  };
  // Keeps the run a finished job left on `map` (`end` says which checks it ran and how they
  // ended, or that it was a block-size sweep). A job that measured nothing is not kept.
  Recorded RecordFinished(const map::DriveMap& map, const std::optional<DriveFacts>& facts,
                          const std::string& fileSystem, const map::MapEvent& end);
  history::Outcome PassportOf(const history::RunRecord& stick, history::Passport* passport);
  // Where the file was found damaged when it was opened, and moved aside (a fresh one taking its
  // place): empty when it was not. Stays said for as long as the file is open.
  const std::string& MovedAside() const { return movedAside_; }

 private:
  history::Store store_;
  std::string path_;
  std::string movedAside_;
  bool movedAsideListed_ = false;  // the result list said it already
};

}  // namespace korvane::ui
