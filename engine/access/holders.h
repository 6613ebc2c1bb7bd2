// SPDX-License-Identifier: GPL-3.0-or-later
// Who keeps a stick's file system busy: the processes with a file, a folder, a program or a
// library on it, or the stick's device itself open. What the kernel's "target is busy" never
// says, and what a person needs to know to close the right window.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace korvane::access {

enum class HoldKind {
  kWorkingFolder,  // a terminal or program whose working folder is on the stick
  kRootFolder,     // a process chrooted there
  kProgram,        // the program itself runs from the stick
  kOpenFile,       // a file or folder open
  kMappedFile,     // a library or file mapped into memory
  kDevice,         // the stick's device opened directly
};

struct Holder {
  pid_t pid = 0;
  std::string program;  // its name as the kernel keeps it (comm)
  HoldKind how = HoldKind::kOpenFile;
  std::string path;  // what it holds, as the process sees it
};

// The processes under `procRoot` (other than `except`) that hold a file through one of the mounts
// `mounts` (mountinfo's mount ids: a file's st_dev need not be its file system's, as on btrfs), or
// have one of the block devices `devices` open. One entry per process: the first hold found, in
// the order of HoldKind.
std::vector<Holder> FindHolders(const std::set<uint64_t>& mounts, const std::set<dev_t>& devices,
                                const std::set<pid_t>& except,
                                const std::string& procRoot = "/proc");

// The processes that have one of `devices` open and talk to the kernel's FUSE device: the
// drivers of FUSE file systems on the stick.
std::set<pid_t> FuseDriversOf(const std::set<dev_t>& devices,
                              const std::string& procRoot = "/proc");

// Whether process `pid` still has one of `devices` open (false once it has ended).
bool HasDeviceOpen(pid_t pid, const std::set<dev_t>& devices,
                   const std::string& procRoot = "/proc");

}  // namespace korvane::access
