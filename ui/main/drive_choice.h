// SPDX-License-Identifier: GPL-3.0-or-later
// Which drive Korvane tests, decided at start: the drive of the PATH given on the command line;
// else the stick Korvane was started from, as always; else (installed, or the build tree) one of
// the plugged-in sticks — the only one, the one chosen in the chooser, or the first to be
// plugged in while the waiting box shows. The system disk is never tested.
#pragma once

#include <string>

#include "ui/main/drive_chooser.h"

namespace korvane::ui {

struct DriveChoiceInputs {
  std::string requestedPath;  // the command line's PATH; empty when none was given
  std::string programPath;    // Korvane's own file
  DriveLister offeredDrives;  // the drives to offer, asked again while a window waits
};

struct DriveChoice {
  bool go = false;       // test GetTestDrivePath()'s drive; else end with exitStatus
  int exitStatus = 0;    // 0: the user cancelled; 1: the drive cannot take the work file;
                         // 2: the PATH cannot be tested
  bool station = false;  // the chooser's 多盘测试: open the station window instead
};

// Decides, showing the chooser, the waiting box or a box that says why not; on `go` the engine's
// test drive is set (SetTestDrivePath). Interface thread; needs the QApplication.
DriveChoice ChooseTestDrive(const DriveChoiceInputs& inputs);

// The command line's PATH, kept for the start (see CKorvaneApp::InitInstance).
void SetRequestedDrivePath(const std::string& path);
std::string RequestedDrivePath();
// --all: the station window instead of one drive.
void SetStationRequested(bool station);
bool StationRequested();

// Why this user cannot make the work file in the root of the drive mounted at `mountPoint`
// (read-only, no write permission), in words for a box; empty when nothing is in the way.
std::string WhyNoWorkFileThere(const std::string& mountPoint);

}  // namespace korvane::ui
