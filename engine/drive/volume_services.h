// SPDX-License-Identifier: GPL-3.0-or-later
// The only way the engine and the drive page reach the test drive: a small set of volume and
// file operations with the names, arguments and results the rest of Korvane relies on, provided
// on Linux (POSIX, /proc, ioctls). Texts are UTF-8.
#pragma once

#include "engine/drive/file_api.h"
#include "engine/drive/mount_info.h"
#include "engine/drive/process_paths.h"
#include "engine/drive/profile_reader.h"
#include "engine/drive/volume_info.h"
