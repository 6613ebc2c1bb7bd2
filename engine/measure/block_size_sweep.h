// SPDX-License-Identifier: GPL-3.0-or-later
// The block-size sweep: eleven probes from 1 KiB to 1 MiB blocks, one result line each.
#pragma once

namespace korvane {

// Worker-thread body; `pParam` is the address of theTestControls. Returns 0.
unsigned SweepThreadProc(void* pParam);

}  // namespace korvane
