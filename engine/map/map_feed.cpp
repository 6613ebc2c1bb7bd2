// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/map_feed.h"

namespace korvane::map {

// Queues events from worker threads for one consumer. The posting methods fill the fields their
// kind uses and hand the event to Post, which appends it under mu_; Take empties the queue in one
// step, and ApplyEvents replays the batch on a DriveMap. The wake function is copied under the
// lock but runs after its release, so it may itself call Take without deadlock.
void MapFeed::Post(MapEvent event) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    // Only the first event of a batch wakes the taker; those behind it are picked up by the same
    // Take.
    if (events_.empty()) wake = wake_;
    events_.push_back(std::move(event));
  }
  if (wake) wake();
}

void MapFeed::PostMessage(const raw::Message& message) {
  MapEvent e;
  e.message = message;
  Post(std::move(e));
}

void MapFeed::PostBeginRun(RawCheck check) {
  MapEvent e;
  e.kind = MapEvent::Kind::kBeginRun;
  e.check = check;
  Post(std::move(e));
}

void MapFeed::PostBeginSweep() {
  MapEvent e;
  e.kind = MapEvent::Kind::kBeginSweep;
  Post(std::move(e));
}

void MapFeed::PostSweepRow(const SweepRow& row) {
  MapEvent e;
  e.kind = MapEvent::Kind::kSweepRow;
  e.row = row;
  Post(std::move(e));
}

void MapFeed::PostChecksEnded(unsigned checks, bool sweep, int status) {
  MapEvent e;
  e.kind = MapEvent::Kind::kChecksEnded;
  e.checks = checks;
  e.sweep = sweep;
  e.status = status;
  Post(std::move(e));
}

std::vector<MapEvent> MapFeed::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(events_, {});
}

void MapFeed::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void ApplyEvents(DriveMap& map, const std::vector<MapEvent>& events) {
  for (const MapEvent& e : events) {
    switch (e.kind) {
      case MapEvent::Kind::kMessage:
        map.Apply(e.message);
        break;
      case MapEvent::Kind::kBeginRun:
        map.BeginRun(e.check);
        break;
      case MapEvent::Kind::kBeginSweep:
        map.BeginSweep();
        break;
      case MapEvent::Kind::kSweepRow:
        map.AddSweepRow(e.row);
        break;
      // Nothing to draw: the event carries only the outcome of the job.
      case MapEvent::Kind::kChecksEnded:
        break;
    }
  }
}

}  // namespace korvane::map
