// SPDX-License-Identifier: GPL-3.0-or-later
// The device database through libudev (udev's own reader of sysfs and its database). Linked
// into the window and the tests; the static helper reads the files itself.
#pragma once

#include <memory>

#include "engine/drive/device_database.h"

namespace korvane {

// nullptr when libudev cannot be set up.
std::unique_ptr<DeviceDatabase> MakeUdevDeviceDatabase();

}  // namespace korvane
