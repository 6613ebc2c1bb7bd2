// SPDX-License-Identifier: GPL-3.0-or-later
// What the workers hand on to the picture of the drive: posted from any thread without waiting
// for the interface thread, taken there a batch at a time and applied to its DriveMap.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "engine/map/drive_map.h"
#include "engine/measure/sweep_listener.h"
#include "engine/raw/raw_protocol.h"

namespace korvane::map {

struct MapEvent {
  enum class Kind { kMessage, kBeginRun, kBeginSweep, kSweepRow, kChecksEnded };
  Kind kind = Kind::kMessage;
  raw::Message message;              // kMessage: a D, R, E or V message of korvane-raw
  RawCheck check = RawCheck::kScan;  // kBeginRun
  SweepRow row;                      // kSweepRow
  unsigned checks = 0;               // kChecksEnded: a bit (1 << RawCheck) per check that ran
  bool sweep = false;                // kChecksEnded: a block-size sweep ended
  int status = -1;                   // kChecksEnded: the worst RawExit of the job; -1 unknown
};

class MapFeed : public measure::SweepListener {
 public:
  void PostMessage(const raw::Message& message);
  void PostBeginRun(RawCheck check);
  void PostBeginSweep();
  void PostSweepRow(const SweepRow& row);
  void SweepBegins() override { PostBeginSweep(); }
  void SweepRowDone(const measure::SweepFigures& row) override {
    PostSweepRow({row.blockBytes, row.writeKBps, row.readKBps});
  }
  void SweepEnds() override { PostChecksEnded(0, true); }
  // A job of checks is over (after all it posted): the cue to keep its run in the history.
  void PostChecksEnded(unsigned checks, bool sweep, int status = -1);

  // Everything posted since the last call, in order.
  std::vector<MapEvent> Take();
  // Called on the posting thread each time the feed goes from empty to holding something: the
  // interface thread's cue to come and take it. Set before any worker posts.
  void SetWake(std::function<void()> wake);

 private:
  void Post(MapEvent event);
  std::mutex mu_;
  std::vector<MapEvent> events_;
  std::function<void()> wake_;
};

// Applies `events` to `map` in order.
void ApplyEvents(DriveMap& map, const std::vector<MapEvent>& events);

}  // namespace korvane::map
