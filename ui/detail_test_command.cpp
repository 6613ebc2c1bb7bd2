// Button 1015, the detailed file test (the block-size sweep).
#include "ui/disk_check.h"

namespace korvane::ui {

// NOT YET BUILT: the sweep's start is still to be written; the button does nothing until then.
void CDiskCheck::OnDetailTest() {}

}  // namespace korvane::ui
