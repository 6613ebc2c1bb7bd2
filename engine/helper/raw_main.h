// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw's body, apart from its main() so that a test build of the helper can set the scan's
// seams first. See raw_protocol.h for what it says and how it ends.
#pragma once

namespace korvane::raw {

// `korvane-raw [--gui] scan|capacity|scan+capacity PATH|DEVICE`,
// `korvane-raw [--gui] [scan+][capacity+]verify [--limit MB] [--continue|--fresh] PATH`,
// `korvane-raw [--gui] repair`,
// `--help`, `--version`.
// Must be called while the process is single-threaded: it forks the guardian first.
int RawMain(int argc, char** argv);

}  // namespace korvane::raw
