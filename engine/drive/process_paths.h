// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program runs from and which drive it tests.
#pragma once

#include <string>

namespace korvane {

// The program's own full path: what SetModuleFileName was given, else /proc/self/exe with
// symlinks resolved.
std::string GetModuleFileName();
// Names the program's file where /proc/self/exe cannot: started through the dynamic loader
// (`ld-linux-x86-64.so.2 /media/anna/STICK/Korvane/Korvane`, as the launcher does on a FAT
// stick) it names the loader, and the test drive would be the system disk. Call before any
// thread starts; an empty path goes back to /proc/self/exe.
void SetModuleFileName(const std::string& path);

// The drive Korvane tests: the file system that holds this path. Set at start when the drive was
// chosen (or given on the command line); until then, and when set empty, the program's own path.
void SetTestDrivePath(const std::string& path);
std::string GetTestDrivePath();

// True when `path` (links resolved) is a regular file that, like every folder above it, belongs to
// root and nobody else may change: a program root may run without taking orders from anyone.
bool RootOwnedAllTheWay(const std::string& path);

}  // namespace korvane
