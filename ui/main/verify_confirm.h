// SPDX-License-Identifier: GPL-3.0-or-later
// The box that comes before the fill-and-verify check writes anything: the free space, a time
// estimate, how much to test, and — when an earlier run was stopped or cut short — whether to go
// on with it or delete its files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/raw/invocation.h"
#include "engine/verify/fill_estimate.h"
#include "engine/verify/fill_folder.h"

class QWidget;

namespace korvane::ui {

// What the box shows.
struct VerifyFacts {
  uint64_t freeBytes = 0;
  uint64_t planBytes = 0;  // all the free space but the reserve
  uint64_t reserveBytes = 0;
  uint64_t deviceBytes = 0;           // the file system's size: what the capacity check goes over
  FillPace pace;                      // from the box's trial and the stick's last fill
  double trialSeconds = 0;            // how long the trial wrote
  std::optional<FillState> leftover;  // an earlier run's files
};

// What the user chose.
struct VerifyChoice {
  uint64_t limitMB = 0;  // 0: all of the plan
  bool continueLeftover = false;
};

// What the box says of the time a run takes: writing `writeBytes` (the rest of an earlier run,
// or the amount chosen) and reading back `readBytes`, the capacity check first; and what the
// estimate goes by, for writing and for reading. Three lines; one when nothing is known.
std::string VerifyEstimateText(const VerifyFacts& facts, uint64_t writeBytes, uint64_t readBytes);

// Sets verify's options of `invocation` for `choice` (a limit, continue or fresh).
void ApplyVerifyChoice(const VerifyFacts& facts, const VerifyChoice& choice,
                       raw::Invocation* invocation);

// Shows the box over `parent`; false when cancelled.
bool AskVerify(QWidget* parent, const VerifyFacts& facts, VerifyChoice* choice);

// Test setting: answers in place of the box (called with the facts it would show).
namespace verify_confirm_seam {
void SetAnswer(std::function<bool(const VerifyFacts&, VerifyChoice*)> answer);
}  // namespace verify_confirm_seam

}  // namespace korvane::ui
