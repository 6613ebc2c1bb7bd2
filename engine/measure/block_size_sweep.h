// SPDX-License-Identifier: GPL-3.0-or-later
// The block-size sweep: eleven probes from 1 KiB to 1 MiB blocks, one result line each.
#pragma once

#include <functional>
#include <string>

#include "engine/measure/sweep_listener.h"

namespace korvane {

// Worker-thread body; `pParam` is the address of theTestControls. Returns 0.
unsigned SweepThreadProc(void* pParam);

// The sweep's rows on the work file at `workFile` (made already), each row's result line and
// figures to `onRow` as the page prints them; a stop request ends it at a row's boundary. False
// when the work file could not be opened (the rows before it were told).
// How many rows the sweep has.
std::size_t SweepRowCount();
bool SweepWorkFile(
    const std::string& workFile, bool compressed,
    const std::function<void(const std::string& line, const measure::SweepFigures& row)>& onRow);

}  // namespace korvane
