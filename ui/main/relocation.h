// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane started from a stick moves off it first: a copy of its folder in a private folder in
// memory ($XDG_RUNTIME_DIR), started in its place and still testing that stick. A program running
// from a file system keeps it busy, and the raw checks need the stick unmounted; a window running
// from memory also outlives a stick pulled mid-check. The copy goes when Korvane ends.
#pragma once

#include <string>

namespace korvane::ui {

// Call in main after the command line is read and before QApplication: replaces this process
// with the copy (the same process id) when Korvane runs from a stick it could test, and returns
// otherwise (already a copy, not on a stick, or the copy could not be made or started: it then
// runs from the stick as it is).
void MoveOffTheStick(char** argv);

// The program file on the stick this copy was made from; empty when this is no copy.
std::string CopiedFrom();
// The program file whose drive Korvane tests when started from a stick: the one on the stick,
// also for a copy.
std::string StickProgramPath();
// Removes this copy's folder (at the end of main; nothing when this is no copy).
void RemoveOwnCopy();

// Out of a working folder on a stick (a terminal's, inherited): it would keep the stick busy.
void LeaveStickFolder();

}  // namespace korvane::ui
