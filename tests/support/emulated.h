// SPDX-License-Identifier: GPL-3.0-or-later
// Emulated sticks where a test needs the record and the repair without root: who the stick is
// (no kernel device, so nothing on this machine can be mistaken for it), and how a repair finds it.
#pragma once

#include <memory>
#include <string>

#include "engine/drive/emulated_stick.h"
#include "engine/raw/repair.h"

namespace korvane::testing {

inline constexpr char kEmulatedPath[] = "emulated";

inline DeviceIdentity EmulatedIdentity(const BlockDevice& stick) {
  DeviceIdentity id;
  id.sizeBytes = stick.Size();
  id.logicalBlockSize = stick.SectorSize();
  id.serial = "emulated";
  return id;
}

// The stick, lent to a repair that closes what it opens.
class StickRef : public BlockDevice {
 public:
  explicit StickRef(BlockDevice& stick) : stick_(stick) {}
  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override {
    return stick_.Read(offset, buffer, length);
  }
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override {
    return stick_.Write(offset, buffer, length);
  }
  int Flush() override { return stick_.Flush(); }
  uint64_t Size() const override { return stick_.Size(); }
  uint32_t SectorSize() const override { return stick_.SectorSize(); }

 private:
  BlockDevice& stick_;
};

// A repair's view of a machine whose only drive is `stick` (absent while *present is false).
inline DriveFinder EmulatedDrives(BlockDevice& stick, const bool* present = nullptr) {
  DriveFinder f;
  f.pathOf = [present](const DeviceIdentity& id) {
    return id.serial == "emulated" && (present == nullptr || *present) ? kEmulatedPath : "";
  };
  f.identify = [&stick](const std::string&, int*) {
    return std::optional<DeviceIdentity>(EmulatedIdentity(stick));
  };
  f.open = [&stick](const std::string&, int*) -> std::unique_ptr<BlockDevice> {
    return std::make_unique<StickRef>(stick);
  };
  return f;
}

}  // namespace korvane::testing
