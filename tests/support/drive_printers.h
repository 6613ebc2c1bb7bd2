// SPDX-License-Identifier: GPL-3.0-or-later
// How tests print the drives they compare, so that a failure shows the fields, not bytes.
#pragma once

#include <ostream>

#include "engine/drive/drive_list.h"

namespace korvane {

inline void PrintTo(const OfferedDrive& d, std::ostream* os) {
  *os << "{" << d.mountPoint << " | " << d.device << " | " << d.label << " | " << d.fileSystem
      << " | " << d.sizeBytes << " | " << d.what << "}";
}

}  // namespace korvane
