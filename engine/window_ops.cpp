// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/window_ops.h"

#include <cstdlib>

namespace korvane {

// Waits for the box to close, then exits without destroying callers' locals; a null owner skips
// the box.
void FatalMessageExit(MessageOwner* owner, const std::string& text) {
  if (owner != nullptr) owner->MessageBox(text);
  std::exit(1);
}

}  // namespace korvane
