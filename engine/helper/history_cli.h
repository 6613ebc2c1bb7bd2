// SPDX-License-Identifier: GPL-3.0-or-later
// The history from korvane-raw: recording a finished check into the calling user's history
// with that user's rights (never root's, whoever started the helper), and
// `korvane-raw history [--csv] [SERIAL|PATH]`.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "engine/history/history_store.h"

namespace korvane::history {

// Who ran the helper through sudo (SUDO_UID, SUDO_GID) or pkexec (PKEXEC_UID, the group from
// /etc/passwd, else nogroup), with their home from /etc/passwd (the static helper has no NSS).
// uid 0 when nobody did: then the process's own user and environment count.
struct CallingUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};
CallingUser CallingUserOf();
// The history file of `caller`: their home's when someone called through sudo or pkexec, else
// this process's (XDG_DATA_HOME, HOME).
std::string CallerHistoryPath(const CallingUser& caller);

// Adds `run` to the history at `path` (empty: this user's default) in this process. A run
// that measured nothing (WorthKeeping) is not added; the outcome is then ok.
Outcome RecordRun(const RunRecord& run, const std::string& path = {});
// The same as the calling user: in a forked child that has given up root for good before it
// opens anything, so the file, its folder and its journal are the caller's. Without a caller,
// in this process. Call while no other thread holds a lock the child could need (after the
// checks have ended).
Outcome RecordRunAsCaller(const RunRecord& run, const std::string& path = {});

struct HistoryOptions {
  bool csv = false;
  std::string what;          // a serial or a path (a mount point, a device); empty: all sticks
  std::string databasePath;  // empty: the caller's history
};
// Prints the sticks table, or one stick's runs and what changed, as text or CSV, to `out`;
// errors to stderr. Reads as the calling user, like RecordRunAsCaller. Returns 0, 1 when no
// stick matches, 3 when the history cannot be read (korvane-raw's exit statuses).
int PrintHistory(const HistoryOptions& options, std::FILE* out);

}  // namespace korvane::history
