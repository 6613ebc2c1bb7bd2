// SPDX-License-Identifier: GPL-3.0-or-later
// The test page's way into the scenario tests (kept apart, so that only what runs them links them).
#include "engine/measure/scenario_tests.h"
#include "ui/main/disk_check.h"

namespace korvane::ui {

void CDiskCheck::RunScenarioTest(int bit) {
  korvane::RunScenarioTest(this, bit);
}

}  // namespace korvane::ui
