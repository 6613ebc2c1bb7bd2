// SPDX-License-Identifier: GPL-3.0-or-later
// How the engine acts on windows: a narrow interface that the Qt interface implements (a call
// from a worker returns only once the interface thread has carried it out) and tests implement
// as a recorder.
#pragma once

#include <string>

namespace korvane {

// One window or control, as the engine's workers drive it.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void AddString(const std::string& line) = 0;  // list box: append as the last line
  virtual void SetWindowText(const std::string& text) = 0;
  virtual void EnableWindow(bool enable) = 0;
  // A progress bar: thousandths done (0 to 1000); below 0 empties it. Other windows ignore it.
  virtual void SetPos(int permille) { (void)permille; }
};

// A window that can own a modal message box. The caption is the application's name.
class MessageOwner {
 public:
  virtual ~MessageOwner() = default;
  // Modal; returns when the user has closed the box (OK only).
  virtual void MessageBox(const std::string& text) = 0;
};

// Shows `text` modally over `owner`, then ends the process with status 1. Nothing is cleaned up.
[[noreturn]] void FatalMessageExit(MessageOwner* owner, const std::string& text);

}  // namespace korvane
