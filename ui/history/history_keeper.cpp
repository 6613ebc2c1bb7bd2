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
  return store_.Open(path, options);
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
  const std::string movedAtOpen = r.outcome.movedAside;
  history::Passport before;
  if (PassportOf(run, &before).ok()) r.earlierCurve = before.lastCurve;
  r.outcome = store_.Add(run);
  if (r.outcome.ok() && r.outcome.movedAside.empty()) r.outcome.movedAside = movedAtOpen;
  return r;
}

history::Outcome HistoryKeeper::PassportOf(const history::RunRecord& stick,
                                           history::Passport* passport) {
  if (history::Outcome o = Ensure(); !o.ok()) return o;
  return history::PassportOf(store_, stick, passport);
}

}  // namespace korvane::ui
