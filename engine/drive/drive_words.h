// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the drive part: what a drive is called, its facts' names, its link's cap. Each
// sentence once; places for what changes are %1, %2, ... (FillIn).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/drive/device_identity.h"

namespace korvane::drive_words {

// What kind of drive it is, for the facts' "类型" row.
const char* KindName(DriveKind kind);

// A drive named by path and size: %1 path, %2 size; with a name: %1 path, %2 name, %3 size.
const char* DriveWithSize();
const char* DriveWithNameAndSize();

// What the drive is, by kind. Where a name is given it follows after a blank.
const char* UsbStorage();       // a USB drive without maker or model
const char* CardInUsbReader();  // %1 the reader
const char* UsbReader();        // a reader without maker or model
const char* CardOfType();       // %1 the card's type
const char* CardTypeUnknown();
const char* CardInBuiltInReader();  // %1 the card
const char* LoopDevice();           // %1 the loop device
const char* LoopDeviceWithImage();  // %1 the loop device, %2 its image file
const char* NvmeDisk();
const char* HardDisk();
const char* VirtualDisk();  // %1 the disk
const char* Disk();

// The link's cap: %1 the link ("USB 2.0"), %2 the limit ("38 MiB/s"), %3 the faster port.
const char* LinkCapLine();
const char* LinkCapVerdictNote();
const char* LinkCapShort();

// The name of a link speed in Mb/s ("480"), or empty for one without a name.
const char* LinkSpeedName(std::string_view mbps);

// The work file could not be made: the program ends with this.
const char* InitFileFailure();

// The names of the facts' rows.
const char* FactDevice();
const char* FactKind();
const char* FactVendor();
const char* FactModel();
const char* FactSerial();
const char* FactUsbVersion();
const char* FactLinkSpeed();
const char* FactSpeedCap();
const char* FactBusPath();
const char* FactBlockDevice();
const char* FactWholeDevice();
const char* FactImageFile();
const char* FactLabel();

// Every language's drive-page titles for a stick that gives no name of its own, each with the
// placeholder that holds its model now (0: none, the model is empty), the most specific first.
std::vector<std::pair<std::string, int>> TitlePatterns();
// Every language's word for a card of no known type.
std::vector<std::string> UnknownCardWords();

}  // namespace korvane::drive_words
