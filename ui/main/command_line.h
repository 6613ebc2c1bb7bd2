// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's command line: [PATH], the drive to test, or --all, the station window; --help and
// --version answer without a window (and without a display); anything unknown is refused, and so is
// a PATH that does not exist. Qt's own options (-platform, -display, -style, ...) pass through to
// QApplication, which takes them off the command line.
#pragma once

#include <QStringList>

namespace korvane::ui {

// What to do after the command line has been read.
struct CommandLineAnswer {
  bool run = true;  // false: end at once with `status`
  int status = 0;
  QString drivePath;     // PATH: test the drive that holds it (empty: none given)
  bool station = false;  // --all: the station window, every plugged stick at once
};

// Reads `arguments` (the program's name first), prints help, version or the error, and says
// whether to go on. Needs no QCoreApplication.
CommandLineAnswer HandleCommandLine(const QStringList& arguments);

}  // namespace korvane::ui
