// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the station window (many sticks at once): one per plugged stick, kept by the USB port
// it is in, with what its run has said so far. Plain C++: the window shows it, tests drive it with
// drive lists and the helper's tagged lines.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/drive/drive_list.h"
#include "engine/map/drive_map.h"
#include "engine/raw/invocation.h"
#include "engine/raw/raw_protocol.h"

namespace korvane::ui {

// One stick as the drive list offers it, with what the window needs to know before it starts.
struct StationStick {
  OfferedDrive drive;
  DriveFacts facts;
  bool hasFacts = false;  // the facts could be read
  bool onSystemDisk = false;
  bool readOnly = false;
};

enum class RowState {
  kIdle,     // not started (or ticked and waiting for the start button)
  kRefused,  // a start was refused: `refusal` says why
  kRunning,  // in a batch, its worker not ended yet
  kEnded,    // its worker ended with `status`
};

enum class RowColour { kNone, kGreen, kYellow, kRed };

struct StationRow {
  std::string key;  // the USB port (bus path), else the device: the same port keeps its row
  StationStick stick;
  bool present = true;  // in the drive list now
  bool ticked = false;
  bool duplicateSerial = false;  // another row reports the same serial number
  RowState state = RowState::kIdle;
  std::string refusal;
  raw::CheckSet checks;   // those of its last start
  int batch = -1;         // the batch it runs in
  std::size_t place = 0;  // its place among that batch's targets
  uint32_t permille = 0;  // of the check in hand
  RawCheck current = RawCheck::kCapacity;
  std::string progress;               // the helper's progress text
  std::vector<std::string> verdicts;  // the checks' verdicts, as the helper said them
  int status = -1;                    // kEnded: a RawExit
  bool pulledMidRun = false;          // left the drive list while it ran
  bool sweepAfter = false;            // the block-size sweep follows the raw checks it passed
  bool sweeping = false;              // the sweep runs (batch is the sweep's)
  int sweepRows = 0;
  uint32_t pulledPermille = 0;  // how far it had got then
  bool repairing = false;       // back again: its data is being put back (batch is the repair's)
  bool repairTried = false;
  bool repaired = false;  // and the repair put it all back
  // Shared with the stick's own window, which may outlive the row.
  std::shared_ptr<map::DriveMap> map = std::make_shared<map::DriveMap>();
  std::vector<std::string> lines;
  uint64_t revision = 0;  // grows at every change, so that only changed rows are redrawn
};

// What one start of several rows gives the helper: one invocation, its targets in place order.
struct StationBatch {
  int id = -1;
  raw::Invocation invocation;
  std::vector<std::string> keys;  // the rows, in target order
  // Not the helper's: the block-size sweep, in the window, on this work file.
  bool sweep = false;
  std::string workFile;
};

// A part of a row's run that ended: the cue to keep it in the history.
struct EndedPart {
  std::string key;
  unsigned checks = 0;  // a bit (1 << RawCheck) per raw check it ran
  bool sweep = false;   // it was the block-size sweep
  int status = 0;
};

class StationModel {
 public:
  // The sticks plugged in now. A stick in a known port keeps its row (updated); a new one gets a
  // row at the end; a row whose stick is gone stays while it has a run or a result, else goes.
  // Returns the keys of the rows that appeared (or came back).
  std::vector<std::string> SetSticks(const std::vector<StationStick>& sticks);

  const std::vector<std::unique_ptr<StationRow>>& rows() const { return rows_; }
  StationRow* Find(const std::string& key);
  void SetTicked(const std::string& key, bool ticked);

  // Why `row` may not start now; empty when it may.
  static std::string WhyRefused(const StationRow& row);
  // Starts the rows named by `keys` with `checks` (those refused say why in their rows and stay
  // out). nullopt when none may start. With the fill-and-verify check and several sticks, the
  // batch runs the black-block check (always: a counterfeit is never filled) and the scan, and
  // each stick that passes goes on to its own fill (TakeFollowUps).
  // With `sweep`, the block-size sweep follows on each stick that passed the raw checks (alone, it
  // starts at once): TakeFollowUps, as for the fill.
  std::optional<StationBatch> Begin(const std::vector<std::string>& keys,
                                    const raw::CheckSet& checks, bool sweep = false);
  // A row of the sweep of `batch` measured.
  void ApplySweepRow(int batch, const map::SweepRow& row);
  // A stick pulled mid-run that is back and whose worker has ended: its data is put back with
  // the helper's repair. nullopt when no row needs one.
  std::optional<StationBatch> BeginRepair();
  // A line the helper of `batch` printed; untagged lines are the whole batch's (a single
  // target's run prints none).
  void ApplyLine(int batch, std::string_view line);
  void Apply(int batch, std::size_t place, const raw::Message& message);
  // The helper of `batch` ended: rows without their own end take `status`, and `line` (why the
  // helper could not run, if it could not) as their verdict.
  void EndBatch(int batch, int status, const std::string& line);
  // Keys of the rows that ended since the last call: the cue to keep their runs in the history.
  std::vector<EndedPart> TakeEnded();
  // The fill-and-verify runs that are due: the helper fills one PATH at a time, so in a batch of
  // several sticks each stick that passed the batch's checks gets its own run after them.
  std::vector<StationBatch> TakeFollowUps();
  bool Running() const;
  // The stop that ends the run of `key` alone, and the batch to send it to: "stop <n>" in a batch
  // of several, a plain stop where the run is the stick's own. nullopt when it does not run.
  std::optional<std::pair<int, raw::StopRequest>> StopOf(const std::string& key) const;

 private:
  StationRow* RowOf(int batch, std::size_t place);
  void End(StationRow& row, int status);
  bool FollowUp(StationRow& row, int status);
  StationBatch SweepOf(StationRow& row);
  void MarkDuplicates();
  std::vector<std::unique_ptr<StationRow>> rows_;
  std::vector<EndedPart> ended_;
  std::vector<StationBatch> followUps_;
  int nextBatch_ = 0;
};

// The row's port key: the bus path where the stick is on USB, else its device.
std::string RowKey(const StationStick& stick);
// How far a row's run is, 0 to 1000: the checks before the one in hand count whole.
uint32_t RowPermille(const StationRow& row);
// How a row shows: its colour, and its verdict (or state) in words.
RowColour ColourOf(const StationRow& row);
std::string VerdictText(const StationRow& row);
// The verdicts and the state in full, for a tooltip.
std::string VerdictDetail(const StationRow& row);

}  // namespace korvane::ui
