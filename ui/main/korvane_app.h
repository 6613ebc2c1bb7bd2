// SPDX-License-Identifier: GPL-3.0-or-later
// The application: runs the main window, ends safely, cleans up.
#pragma once

#include <string>
#include <vector>

#include "engine/raw/repair.h"
#include "ui/layer/afx_app.h"

namespace korvane::ui {

class CKorvaneApp : public CWinApp {
 public:
  // Decides the drive to test (the chooser or the waiting box where Korvane was not started from
  // a stick), runs the main window until it ends, lets a running test reach a safe stop, deletes
  // the work file. Always FALSE: the program ends when it returns.
  BOOL InitInstance() override;

  // The process's exit status once InitInstance has returned: 0, or why no drive was tested
  // (see DriveChoice).
  int m_nExitCode = 0;
};

extern CKorvaneApp theApp;

// When a raw step was interrupted (a crash, a pulled stick), offers once to put the data back,
// naming the sticks that are here and that no other tester holds; on 现在恢复 runs `korvane-raw
// repair` (elevated as the tests are) before the program's work begins, on 以后再说 writes nothing
// and the records wait for the next start. False when an end of the program was asked for
// meanwhile.
bool RepairPendingAtStart();

// The sticks of `pending` such a start offers, one line each, as the drive page names them; none
// for a stick that is not here or that another tester holds now.
std::vector<std::string> RepairOfferLines(const std::vector<PendingRepair>& pending);

// The station window (--all, or the chooser's 多盘测试) until it is closed and its sticks have
// stopped.
void RunStation();

// SIGINT, SIGTERM and SIGHUP end the program as closing the main window does. Catch them before
// any thread starts (the handler only writes to a pipe); serve them once the QApplication exists.
void CatchEndSignals();
void ServeEndSignals();
// What a served end signal does, on the interface thread: ask running tests to stop, close the
// modal boxes over the main window, close the main window.
void EndOnSignal();

}  // namespace korvane::ui
