// SPDX-License-Identifier: GPL-3.0-or-later
// The history as CSV for a spreadsheet: its runs, and its sticks table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/history/history_store.h"

namespace korvane::history {

// Every run of the given sticks (all sticks when `keys` is empty), a header line first, CRLF
// line ends; `*runs`, when given, how many runs it holds.
Outcome ExportCsv(Store& store, const std::vector<std::string>& keys, std::string* csv,
                  std::size_t* runs = nullptr);
// The sticks table as CSV.
std::string SticksCsv(const std::vector<StickRow>& sticks);

}  // namespace korvane::history
