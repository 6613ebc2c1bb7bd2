// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/station/stick.h"

#include "engine/drive/mount_info.h"
#include "engine/raw/raw_opening.h"

namespace korvane::station {

// Gathers what the system knows of a target into a Stick, names it for display, and finds sticks
// with equal serials.
std::string Stick::name() const {
  const std::string& whole = device.empty() ? target : device;
  const auto slash = whole.find_last_of('/');
  const std::string last = slash == std::string::npos ? whole : whole.substr(slash + 1);
  // A path ending in a slash has no last part, so the whole path is used.
  return last.empty() ? whole : last;
}

Stick StickOf(std::size_t place, const std::string& target) {
  Stick s;
  s.place = place;
  s.target = target;
  s.device = ResolveScanTarget(target).device;
  // Without a device nothing more can be read; name() then falls back to the target.
  if (s.device.empty()) return s;
  if (auto facts = ReadDriveFacts(s.device)) {
    s.facts = std::move(*facts);
    s.known = true;
  }
  if (const auto mount = FindMountOfDevice(s.device)) s.fileSystem = mount->fsType;
  return s;
}

// Serials A, B, A and an empty one give {2}, {}, {0}, {}: empty serials never match each other.
std::vector<std::vector<std::size_t>> SharedSerials(const std::vector<std::string>& serials) {
  std::vector<std::vector<std::size_t>> shared(serials.size());
  for (std::size_t i = 0; i < serials.size(); ++i)
    for (std::size_t j = 0; j < serials.size(); ++j)
      if (i != j && !serials[i].empty() && serials[i] == serials[j]) shared[i].push_back(j);
  return shared;
}

}  // namespace korvane::station
