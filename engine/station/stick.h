// SPDX-License-Identifier: GPL-3.0-or-later
// A stick of a batch as the system names it, read once before its worker starts (a stick pulled
// later is still named by what it was): so that every line and report matches a physical stick.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/drive/device_identity.h"

namespace korvane::station {

struct Stick {
  std::size_t place = 0;  // among the targets, from 0
  std::string target;     // as given
  std::string device;     // the block device behind it; empty: none found
  bool known = false;     // facts were read
  DriveFacts facts;
  std::string fileSystem;
  std::string name() const;  // the device's last part ("sdb"), or the target
};
Stick StickOf(std::size_t place, const std::string& target);

// For each stick, the places of the others that report the same serial number (fakes often
// share one); empty where none does or the stick reports none.
std::vector<std::vector<std::size_t>> SharedSerials(const std::vector<std::string>& serials);

}  // namespace korvane::station
