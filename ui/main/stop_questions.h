// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping a long check of the test page: who asked (the page's Stop or its quit question, not
// a signal), the quit question, and what a stopped fill-and-verify leaves behind.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace korvane::ui {

// A stop asked for on the page; cleared once the page is back.
void StopByUser();
bool StoppedByUser();
void ForgetStopByUser();

// The box asked when the window would close while a check runs: true for "stop and quit".
// Shown on the interface thread over `owner`'s window.
bool AskQuitDuringCheck(QWidget* owner);

// After a stopped run whose fill-and-verify left files on the drive of `target`: asks whether to
// delete them or keep them for the next run, and deletes them when told to: directly where they
// are the caller's, else through korvane-raw (verify --remove) as root. The helper's lines go to
// `onLine`. Runs on a worker; the box on the interface thread.
void OfferToRemoveStoppedFill(const std::string& target,
                              const std::function<void(const std::string&)>& onLine);

// A test setting; the program never changes it.
namespace stop_seam {
// Fill files taken as root's, whoever owns them: the helper deletes them.
void SetFilesTakenAsRoots(bool roots);
}  // namespace stop_seam

}  // namespace korvane::ui
