// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/history_keeper.h"

#include <ctime>

#include "engine/drive/volume_services.h"

namespace korvane::ui {

HistoryKeeper& HistoryKeeper::Instance() {
  static HistoryKeeper keeper;
  return keeper;
}

void HistoryKeeper::SetPath(const std::string& path) {
  if (path == path_) return;
  store_.Close();
  path_ = path;
  movedAside_.clear();
  movedAsideListed_ = false;
}

std::string HistoryKeeper::Path() const {
  return path_.empty() ? history::DefaultHistoryPath() : path_;
}

history::Outcome HistoryKeeper::Ensure() {
  if (store_.isOpen()) return {};
  const std::string path = Path();
  if (path.empty()) return {history::Fault::kCannotOpen, "HOME", {}};
  history::OpenOptions options;
  // The interface thread waits for another writer (a station's batch) a little, not long.
  options.busyTimeoutMs = 1500;
  // Never on the stick under test (a portable copy's home may be there).
  options.testedMount = DriveTextOf(GetTestDrivePath());
  history::Outcome o = store_.Open(path, options);
  if (!o.movedAside.empty()) {
    movedAside_ = o.movedAside;
    movedAsideListed_ = false;
  }
  return o;
}

HistoryKeeper::Recorded HistoryKeeper::RecordFinished(const map::DriveMap& map,
                                                      const std::optional<DriveFacts>& facts,
                                                      const std::string& fileSystem,
                                                      const map::MapEvent& end) {
  Recorded r;
  // Only a stick is kept: a folder on tmpfs has no identity to come back to.
  if (!facts || (end.checks == 0 && (!end.sweep || map.sweep().empty()))) return r;
  const history::RunRecord run =
      history::FromDriveMap(map, &*facts, fileSystem, end.status,
                            static_cast<int64_t>(std::time(nullptr)), end.sweep ? 0u : end.checks);
  if (!history::WorthKeeping(run)) return r;
  r.recorded = true;
  r.outcome = Ensure();
  if (!r.outcome.ok()) return r;
  history::Passport before;
  if (PassportOf(run, &before).ok()) r.earlierCurve = before.lastCurve;
  r.outcome = store_.Add(run);
  if (!r.outcome.movedAside.empty()) {
    movedAside_ = r.outcome.movedAside;
    movedAsideListed_ = true;
  } else if (r.outcome.ok() && !movedAsideListed_ && !movedAside_.empty()) {
    // Moved aside when the drive page first read it: the result list says so with this run.
    r.outcome.movedAside = movedAside_;
    movedAsideListed_ = true;
  }
  return r;
}

history::Outcome HistoryKeeper::PassportOf(const history::RunRecord& stick,
                                           history::Passport* passport) {
  if (history::Outcome o = Ensure(); !o.ok()) return o;
  return history::PassportOf(store_, stick, passport);
}

}  // namespace korvane::ui
