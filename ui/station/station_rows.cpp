// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/station_rows.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "engine/drive/work_file.h"
#include "engine/i18n/tr.h"
#include "engine/map/map_words.h"
#include "engine/measure/block_size_sweep.h"
#include "ui/system/raw_helper.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Keeps the table of sticks and moves each row through its run. SetSticks matches the mounted
// sticks to rows; Begin turns chosen rows into one StationBatch for the caller to run, whose
// output comes back through ApplyLine, ApplySweepRow and EndBatch and finds its row by batch id
// and place. Later work waits in followUps_ and finished parts in ended_ until the caller takes
// them. Changes to a row raise its revision, and the free functions at the end derive progress,
// colour and text from the row.
unsigned CheckBits(const raw::CheckSet& checks) {
  unsigned bits = 0;
  for (RawCheck check : checks.Ordered()) bits |= 1u << static_cast<unsigned>(check);
  return bits;
}

// A stick its own check has unmounted is missing from the mounted drives but not gone: its device
// is still there, the same size and serial number.
bool DeviceStillThere(const StationStick& stick) {
  struct stat st {};
  if (stick.drive.device.empty() || ::stat(stick.drive.device.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode))
    return false;
  const auto facts = ReadDriveFacts(stick.drive.device);
  // When neither reading has a serial number, the two empty strings match and the size alone
  // decides.
  return facts && facts->sizeBytes != 0 && facts->sizeBytes == stick.facts.sizeBytes &&
         facts->serial == stick.facts.serial;
}

}  // namespace

// A stick with a busPath keeps its row even when its device name changes; the prefixes keep the
// two kinds of key from colliding.
std::string RowKey(const StationStick& stick) {
  if (!stick.facts.busPath.empty()) return "usb:" + stick.facts.busPath;
  return "dev:" + stick.drive.device;
}

// Returns the keys of rows that are new or have come back. The first pass updates or drops
// existing rows and strikes each match from now, so what is left there is new. Two sticks with one
// key yield one row.
std::vector<std::string> StationModel::SetSticks(const std::vector<StationStick>& sticks) {
  std::vector<std::string> appeared;
  std::map<std::string, const StationStick*> now;
  for (const StationStick& s : sticks) now.emplace(RowKey(s), &s);
  for (auto it = rows_.begin(); it != rows_.end();) {
    StationRow& row = **it;
    const auto found = now.find(row.key);
    // The device is looked at last, only for a running row missing from the list; if it is still
    // there, the row is left entirely as it is.
    if (found == now.end() && row.present && row.state == RowState::kRunning &&
        DeviceStillThere(row.stick)) {
      ++it;
      continue;
    }
    if (found == now.end()) {
      if (row.present) {
        row.present = false;
        // The progress is frozen here, but the state stays kRunning until a kEnd message or
        // EndBatch ends the row.
        if (row.state == RowState::kRunning) {
          row.pulledMidRun = true;
          row.pulledPermille = RowPermille(row);
        }
        ++row.revision;
      }
      // A row with nothing to show goes with its stick.
      if (row.state == RowState::kIdle || row.state == RowState::kRefused) {
        it = rows_.erase(it);
        continue;
      }
    } else {
      const bool back = !row.present;
      if (back || !(row.stick.drive == found->second->drive) ||
          row.stick.readOnly != found->second->readOnly ||
          row.stick.onSystemDisk != found->second->onSystemDisk) {
        row.stick = *found->second;
        row.present = true;
        ++row.revision;
      }
      if (back) appeared.push_back(row.key);
      now.erase(found);
    }
    ++it;
  }
  // New ones in the order the list gives them.
  for (const StationStick& s : sticks) {
    const std::string key = RowKey(s);
    if (now.count(key) == 0) continue;
    now.erase(key);
    auto row = std::make_unique<StationRow>();
    row->key = key;
    row->stick = s;
    rows_.push_back(std::move(row));
    appeared.push_back(key);
  }
  MarkDuplicates();
  return appeared;
}

// Counts first and flags after, so both holders of a shared serial are marked. Absent sticks and
// empty serials do not count: pull one of two twins and the other is unmarked.
void StationModel::MarkDuplicates() {
  std::map<std::string, int> count;
  for (const auto& row : rows_)
    if (row->present && !row->stick.facts.serial.empty()) ++count[row->stick.facts.serial];
  for (const auto& row : rows_) {
    const bool dup =
        row->present && !row->stick.facts.serial.empty() && count[row->stick.facts.serial] > 1;
    if (dup != row->duplicateSerial) {
      row->duplicateSerial = dup;
      ++row->revision;
    }
  }
}

// The row stays owned by rows_. The pointer survives new rows being added, since rows_ holds
// unique_ptrs, but not the row's removal in SetSticks.
StationRow* StationModel::Find(const std::string& key) {
  for (const auto& row : rows_)
    if (row->key == key) return row.get();
  return nullptr;
}

void StationModel::SetTicked(const std::string& key, bool ticked) {
  if (StationRow* row = Find(key); row != nullptr && row->ticked != ticked) {
    row->ticked = ticked;
    ++row->revision;
  }
}

std::string StationModel::WhyRefused(const StationRow& row) {
  if (row.state == RowState::kRunning || row.repairing) return words::StationAlreadyTesting();
  if (!row.present) return words::StationGone();
  if (row.stick.onSystemDisk) return words::StationOnSystemDisk();
  if (row.stick.readOnly) return words::StationReadOnly();
  return {};
}

// Prepares the rows and returns the batch to run, or nullopt when there is none: nothing asked
// for, no row accepted, or a sweep alone, whose batches must be fetched with TakeFollowUps.
// Unknown keys are skipped, and a key given twice is passed over the second time as already
// running.
std::optional<StationBatch> StationModel::Begin(const std::vector<std::string>& keys,
                                                const raw::CheckSet& checks, bool sweep) {
  if (checks.empty() && !sweep) return std::nullopt;
  StationBatch batch;
  batch.id = nextBatch_;
  batch.invocation.action = raw::Invocation::Action::kChecks;
  batch.invocation.checks = checks;
  for (const std::string& key : keys) {
    StationRow* row = Find(key);
    if (row == nullptr) continue;
    if (std::string why = WhyRefused(*row); !why.empty()) {
      // A row already running keeps what it shows; the refusal is for the others.
      if (row->state != RowState::kRunning) {
        row->state = RowState::kRefused;
        row->refusal = std::move(why);
        ++row->revision;
      }
      continue;
    }
    row->state = RowState::kRunning;
    row->refusal.clear();
    row->checks = checks;
    row->batch = batch.id;
    // The place is the row's index in both keys and targets, which must grow together: the stick
    // number of a tagged line finds the row by it.
    row->place = batch.keys.size();
    row->permille = 0;
    row->current = checks.empty() ? RawCheck::kCapacity : checks.Ordered().front();
    row->sweepAfter = sweep;
    row->sweeping = false;
    row->sweepRows = 0;
    row->progress.clear();
    row->verdicts.clear();
    row->status = -1;
    row->pulledMidRun = false;
    row->pulledPermille = 0;
    row->repairTried = row->repaired = false;
    row->lines.clear();
    row->map->SetIdentity(DriveFactPairs(row->stick.facts), 3);
    for (RawCheck check : checks.Ordered()) row->map->BeginRun(check);
    ++row->revision;
    batch.keys.push_back(key);
    // The mount point: the helper resolves it to the stick's device, as the test page's run does.
    batch.invocation.targets.push_back(row->stick.drive.mountPoint);
  }
  if (batch.keys.empty()) return std::nullopt;
  if (checks.empty()) {
    // The sweep alone: no helper, each stick's sweep at once.
    for (const std::string& key : batch.keys) {
      StationRow* row = Find(key);
      row->sweepAfter = false;
      followUps_.push_back(SweepOf(*row));
    }
    return std::nullopt;
  }
  // With two sticks and only verify asked for, the invocation and each row now hold two checks, so
  // RowPermille divides by 2. A single stick keeps exactly what was asked.
  if (batch.keys.size() > 1 && checks.Has(RawCheck::kVerify)) {
    // One run fills them all, each stick after its own capacity check (a counterfeit is never
    // filled); the rows show that check too.
    batch.invocation.checks.Add(RawCheck::kCapacity);
    for (const std::string& key : batch.keys) {
      StationRow* row = Find(key);
      if (!checks.Has(RawCheck::kCapacity)) {
        row->checks.Add(RawCheck::kCapacity);
        row->current = RawCheck::kCapacity;
        row->map->BeginRun(RawCheck::kCapacity);
      }
    }
  }
  ++nextBatch_;
  return batch;
}

std::vector<StationBatch> StationModel::TakeFollowUps() {
  std::vector<StationBatch> out;
  out.swap(followUps_);
  return out;
}

// Picks one pulled row that is back and not yet tried; call again for the next. repairTried is set
// before the result is known, so a failed repair is not repeated until Begin clears the flag. The
// state is left at kEnded.
std::optional<StationBatch> StationModel::BeginRepair() {
  for (const auto& row : rows_) {
    if (!row->present || !row->pulledMidRun || row->state != RowState::kEnded || row->repairTried)
      continue;
    row->repairTried = true;
    row->repairing = true;
    row->batch = nextBatch_++;
    row->place = 0;
    ++row->revision;
    StationBatch batch;
    batch.id = row->batch;
    batch.invocation = RepairInvocation();
    batch.keys = {row->key};
    return batch;
  }
  return std::nullopt;
}

// A row given a newer batch id is no longer found under its old one, which drops late lines from a
// run it has left.
StationRow* StationModel::RowOf(int batch, std::size_t place) {
  for (const auto& row : rows_)
    if (row->batch == batch && row->place == place) return row.get();
  return nullptr;
}

void StationModel::ApplyLine(int batch, std::string_view line) {
  // A tagged line whose inner message cannot be decoded is dropped, not passed on to the whole
  // batch.
  if (const auto tagged = raw::DecodeStickLine(line)) {
    if (const auto message = raw::DecodeMessage(tagged->message))
      Apply(batch, tagged->stick, *message);
    return;
  }
  const auto message = raw::DecodeMessage(line);
  if (!message) return;
  // Untagged: a run of one target, or the helper's own line about the whole batch.
  for (const auto& row : rows_)
    if (row->batch == batch && (row->state == RowState::kRunning || row->repairing))
      Apply(batch, row->place, *message);
}

void StationModel::Apply(int batch, std::size_t place, const raw::Message& m) {
  StationRow* row = RowOf(batch, place);
  if (row == nullptr) return;
  // Tested before the state, because a row under repair is kEnded and would be turned away below.
  if (row->repairing) {
    // The repair's lines tell what it put back; its verdict is its end.
    if (m.kind == raw::MessageKind::kLine) {
      row->lines.push_back(m.text);
      ++row->revision;
    }
    return;
  }
  if (row->state != RowState::kRunning) return;
  switch (m.kind) {
    case raw::MessageKind::kLine:
      row->lines.push_back(m.text);
      row->map->AddLine(m.text);
      break;
    case raw::MessageKind::kProgress:
      row->progress = m.text;
      break;
    case raw::MessageKind::kFraction:
      row->current = m.check;
      // The cap keeps RowPermille at 1000 or less.
      row->permille = std::min<uint32_t>(m.permille, 1000);
      break;
    case raw::MessageKind::kVerdict:
      row->verdicts.push_back(m.text);
      row->map->Apply(m);
      break;
    case raw::MessageKind::kEnd:
      End(*row, m.status);
      break;
    default:
      row->map->Apply(m);
      break;
  }
  ++row->revision;
}

// Each sweep is a batch of one row, hence place 0. Taking a new id cuts the row off from the
// helper run it came from, so that run's EndBatch passes it by.
StationBatch StationModel::SweepOf(StationRow& row) {
  StationBatch sweep;
  sweep.id = nextBatch_++;
  sweep.sweep = true;
  sweep.workFile = GetWorkFilePath(row.stick.drive.mountPoint);
  sweep.keys = {row.key};
  row.batch = sweep.id;
  row.place = 0;
  row.sweeping = true;
  row.sweepRows = 0;
  row.permille = 0;
  row.progress.clear();
  row.map->BeginSweep();
  ++row.revision;
  return sweep;
}

void StationModel::ApplySweepRow(int batch, const map::SweepRow& sweepRow) {
  StationRow* row = RowOf(batch, 0);
  if (row == nullptr || !row->sweeping || row->state != RowState::kRunning) return;
  row->map->AddSweepRow(sweepRow);
  ++row->sweepRows;
  // If SweepRowCount() were 20, the fifth row would give 5 * 1000 / 20 = 250.
  row->permille = static_cast<uint32_t>(row->sweepRows * 1000 / SweepRowCount());
  ++row->revision;
}

// The next part of a row's run after one ended with `status`, if one is due: true when it goes on.
bool StationModel::FollowUp(StationRow& row, int status) {
  // A status other than kExitOk, or a pulled stick, cancels the sweep that was due.
  if (status != raw::kExitOk || !row.present) {
    row.sweepAfter = false;
    return false;
  }
  if (row.sweepAfter) {
    row.sweepAfter = false;
    // The raw checks' run is kept apart from the sweep's, as the test page keeps them.
    ended_.push_back({row.key, CheckBits(row.checks), false, status});
    followUps_.push_back(SweepOf(row));
    return true;
  }
  return false;
}

// A checks run that leads into a sweep returns early, as FollowUp has recorded it and the row
// keeps running. A row ending its sweep skips FollowUp and is recorded with 0 check bits.
void StationModel::End(StationRow& row, int status) {
  if (!row.sweeping && FollowUp(row, status)) return;
  const bool sweep = row.sweeping;
  row.sweeping = false;
  row.state = RowState::kEnded;
  row.status = status;
  row.progress.clear();
  ++row.revision;
  ended_.push_back({row.key, sweep ? 0u : CheckBits(row.checks), sweep, status});
}

// The closing status reaches only rows still running or under repair; a row that got its own kEnd
// keeps that result. For a running row the line, if there is one, also counts as a verdict.
void StationModel::EndBatch(int batch, int status, const std::string& line) {
  for (const auto& row : rows_) {
    if (row->batch == batch && row->repairing) {
      row->repairing = false;
      row->repaired = status == raw::kExitOk;
      if (!line.empty()) row->lines.push_back(line);
      ++row->revision;
      continue;
    }
    if (row->batch != batch || row->state != RowState::kRunning) continue;
    if (!line.empty()) {
      row->lines.push_back(line);
      row->map->AddLine(line);
      row->verdicts.push_back(line);
    }
    End(*row, status);
  }
}

std::vector<EndedPart> StationModel::TakeEnded() {
  std::vector<EndedPart> out;
  out.swap(ended_);
  return out;
}

bool StationModel::Running() const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const auto& row) { return row->state == RowState::kRunning; });
}

std::optional<std::pair<int, raw::StopRequest>> StationModel::StopOf(const std::string& key) const {
  const auto it =
      std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row->key == key; });
  if (it == rows_.end() || (*it)->state != RowState::kRunning) return std::nullopt;
  const StationRow& row = **it;
  // Rows that have ended still count, since they keep the batch id. With more than one, the stop
  // names this row's place; a row alone gets the default request.
  const auto shared = std::count_if(rows_.begin(), rows_.end(),
                                    [&](const auto& other) { return other->batch == row.batch; });
  return std::make_pair(row.batch,
                        shared > 1 ? raw::StopRequest{false, row.place} : raw::StopRequest{});
}

// Each check has an equal share. With three checks, the second being half done, done is 1 and
// (1000 + 500) / 3 gives 500. A current check outside the list counts as none done.
uint32_t RowPermille(const StationRow& row) {
  if (row.sweeping) return row.permille;  // the sweep's own share
  const std::vector<RawCheck> checks = row.checks.Ordered();
  if (checks.empty()) return 0;
  const auto at = std::find(checks.begin(), checks.end(), row.current);
  const std::size_t done = at == checks.end() ? 0 : static_cast<std::size_t>(at - checks.begin());
  return static_cast<uint32_t>((done * 1000 + row.permille) / checks.size());
}

// Among ended rows only kExitOk gives green, and a row pulled during its run never gets it,
// whatever its status.
RowColour ColourOf(const StationRow& row) {
  switch (row.state) {
    case RowState::kIdle:
    case RowState::kRunning:
      return RowColour::kNone;
    case RowState::kRefused:
      return RowColour::kYellow;
    case RowState::kEnded:
      break;
  }
  // A pulled stick whose data is back has an unfinished run; until then its data is missing.
  if (row.pulledMidRun) return row.repaired ? RowColour::kYellow : RowColour::kRed;
  switch (row.status) {
    case raw::kExitOk:
      return RowColour::kGreen;
    case raw::kExitDriveFaults:
    case raw::kExitNotRestored:
      return RowColour::kRed;
    default:
      return RowColour::kYellow;
  }
}

namespace {

std::string StatusWord(int status) {
  switch (status) {
    case raw::kExitOk:
      return words::StationPassed();
    case raw::kExitDriveFaults:
      return words::StationFaults();
    case raw::kExitStopped:
      return words::StationStopped();
    case raw::kExitCannotRun:
    case raw::kExitUsage:
      return words::StationCannotRun();
    case raw::kExitNotRestored:
      return words::StationNotRestored();
    default:
      return FillIn(words::StationEndUnknown(), {std::to_string(status)});
  }
}

// Division drops the tenths, so 999 reads 99 and only 1000 reads 100.
std::string Percent(uint32_t permille) {
  return std::to_string(permille / 10);
}

}  // namespace

std::string VerdictText(const StationRow& row) {
  if (row.pulledMidRun)
    return FillIn(row.repaired ? words::StationPulledRepaired() : words::StationPulled(),
                  {Percent(row.pulledPermille)});
  switch (row.state) {
    case RowState::kIdle:
      return {};
    case RowState::kRefused:
      return row.refusal;
    case RowState::kRunning:
      // What the helper says it is doing; the bar beside shows how far.
      if (!row.progress.empty()) return row.progress;
      if (row.permille == 0) return words::StationWaiting();
      return FillIn(words::StationRunning(), {map::CheckName(row.current), Percent(row.permille)});
    case RowState::kEnded:
      break;
  }
  const std::string word = StatusWord(row.status);
  if (row.verdicts.empty()) return word;
  // A fault shows the first verdict that tells it (the capacity check runs first); otherwise the
  // last check's.
  const std::string& said =
      row.status == raw::kExitDriveFaults ? row.verdicts.front() : row.verdicts.back();
  return FillIn(words::StationVerdictWith(), {word, said});
}

// Adds the verdicts that VerdictText left out, one a line; the search keeps the one already shown,
// or a repeat, from appearing twice.
std::string VerdictDetail(const StationRow& row) {
  std::string text = VerdictText(row);
  for (const std::string& v : row.verdicts)
    if (text.find(v) == std::string::npos) text += "\n" + v;
  return text;
}

}  // namespace korvane::ui
