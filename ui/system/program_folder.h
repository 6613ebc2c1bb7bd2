// SPDX-License-Identifier: GPL-3.0-or-later
// Where Korvane's own file and folder are: the plugins, the font and the raw helper lie beside
// the program. Decided once at start, before QApplication exists, because the usual sources can
// mislead: started through the dynamic loader (the launcher does that on a FAT stick, whose files
// have no execute bit) /proc/self/exe and QCoreApplication::applicationDirPath() name the loader.
#pragma once

#include <QString>
#include <string>

namespace korvane::ui {

// The sources of the decision, for DecideProgramPath and its tests.
struct ProgramPathClues {
  std::string procSelfExe;  // /proc/self/exe resolved (empty when it cannot be read)
  std::string korvaneDir;   // KORVANE_DIR, set by the launcher to the program's folder
  std::string argv0;
  std::string pathVariable;  // PATH, for an argv[0] without a slash
};

// The program file: /proc/self/exe unless that is the dynamic loader; else the file in the
// launcher's folder (KORVANE_DIR) named as argv[0] names it (Korvane when that file is not
// there); else argv[0], looked up in PATH when it has no slash. Empty when nothing fits.
std::string DecideProgramPath(const ProgramPathClues& clues);

// Decides the program's path from this process's clues, hands it to the engine (the test drive
// is the file system that holds it) and forgets KORVANE_DIR so programs Korvane starts do not
// inherit it. Call first thing in main.
void FindProgramPath(const char* argv0);

// The program file and its folder as decided at start (before that, or where nothing could be
// decided: QCoreApplication's idea of them).
QString ProgramPath();
QString ProgramFolder();

}  // namespace korvane::ui
