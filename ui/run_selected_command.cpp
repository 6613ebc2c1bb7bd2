// Button 1013, run the selected tests.
#include "ui/disk_check.h"

namespace korvane::ui {

// NOT YET BUILT: the command is still to be written; the button does nothing until then.
void CDiskCheck::OnRunSelectedTests() {}

}  // namespace korvane::ui
