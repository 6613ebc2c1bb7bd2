// The application: runs the main window, ends safely, cleans up.
#pragma once

#include "ui/afx_app.h"

namespace korvane::ui {

class CKorvaneApp : public CWinApp {
 public:
  // Runs the main window until it ends, lets a running test reach a safe stop, deletes the
  // work file. Always FALSE: the program ends when it returns.
  BOOL InitInstance() override;
};

extern CKorvaneApp theApp;

// When a raw step was interrupted (a crash, a pulled stick), says so once, naming the drives, and
// runs `korvane-raw repair` (elevated as the tests are) before the program's work begins. False
// when an end of the program was asked for meanwhile.
bool RepairPendingAtStart();

// SIGINT, SIGTERM and SIGHUP end the program as closing the main window does. Catch them before
// any thread starts (the handler only writes to a pipe); serve them once the QApplication exists.
void CatchEndSignals();
void ServeEndSignals();
// What a served end signal does, on the interface thread: ask running tests to stop, close the
// modal boxes over the main window, close the main window.
void EndOnSignal();

}  // namespace korvane::ui
