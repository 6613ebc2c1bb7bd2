// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/access/holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace korvane::access {

namespace {

// Without asking a FUSE driver: stat through /proc of a file on a hung FUSE mount would wait.
bool StatNoSync(const std::string& path, struct statx* stx) {
  // The link is followed, so the answer describes the opened file and not the /proc entry. False
  // covers a process that has ended and a link we may not follow; callers pass over both.
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID, stx) == 0;
}

// A kernel that does not report mount ids leaves the mask bit clear, and the id field then means
// nothing, so the bit is tested first. Comparing mounts, not file systems, leaves out files
// reached through another mount.
bool Through(const struct statx& stx, const std::set<uint64_t>& mounts) {
  return (stx.stx_mask & STATX_MNT_ID) != 0 && mounts.count(stx.stx_mnt_id) != 0;
}

// The device that a node stands for, not the one the node is stored on; it has a meaning only for
// block and character nodes.
dev_t RdevOf(const struct statx& stx) {
  return makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
}

std::string LinkText(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  // readlink adds no terminating zero, so the string is built from the returned length. Failure
  // gives an empty string.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The kernel keeps only the first 15 bytes of a program's name here. If the process is gone the
// read fails and the name stays empty.
std::string ProgramName(const std::string& procDir) {
  std::ifstream in(procDir + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> Processes(const std::string& procRoot) {
  std::vector<pid_t> pids;
  DIR* d = ::opendir(procRoot.c_str());
  if (d == nullptr) return pids;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // "4242" is taken; "self" has no leading digits and "12ab" leaves a rest, so both are dropped.
    if (end != e->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  // readdir promises no order. Sorted, the holders come out by process number, which also settles
  // which ones are named when the list is cut.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The open descriptors of `procDir`, each through its /proc link.
template <typename Each>
void ForEachDescriptor(const std::string& procDir, Each each) {
  const std::string fdDir = procDir + "/fd";
  DIR* d = ::opendir(fdDir.c_str());
  // A process that has ended, or whose descriptors we may not read, counts as having none.
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    // The callback returns true to go on and false to stop; the break still passes the closedir
    // below.
    if (!each(fdDir + "/" + e->d_name)) break;
  }
  ::closedir(d);
}

// A file mapped by the process through one of `mounts` (its map_files links lead to the files
// themselves): the mapping's path.
std::string MappedThrough(const std::string& procDir, const std::set<uint64_t>& mounts) {
  std::string found;
  const std::string dir = procDir + "/map_files";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  struct statx stx {};
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = dir + "/" + e->d_name;
    // A mapping outlives the descriptor it was made from, so a library or data file can hold the
    // mount with nothing left in the fd folder.
    if (StatNoSync(link, &stx) && Through(stx, mounts)) {
      found = LinkText(link);
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Reports one hold per process, the first found: working folder, root, program, descriptors,
// mappings. A shell that sits on the stick and also has a file open there is told as its working
// folder. The caller fills in `pid` and `program`.
bool FindHold(const std::string& procDir, const std::set<uint64_t>& mounts,
              const std::set<dev_t>& devices, Holder* hold) {
  struct statx stx {};
  const std::pair<const char*, HoldKind> places[] = {{"cwd", HoldKind::kWorkingFolder},
                                                     {"root", HoldKind::kRootFolder},
                                                     {"exe", HoldKind::kProgram}};
  for (const auto& [name, how] : places) {
    const std::string link = procDir + "/" + name;
    if (StatNoSync(link, &stx) && Through(stx, mounts)) {
      hold->how = how;
      hold->path = LinkText(link);
      return true;
    }
  }
  bool found = false;
  ForEachDescriptor(procDir, [&](const std::string& link) {
    // A descriptor may be closed between the listing and this look; it is skipped and the scan
    // goes on.
    if (!StatNoSync(link, &stx)) return true;
    if (Through(stx, mounts)) {
      hold->how = HoldKind::kOpenFile;
    } else if (S_ISBLK(stx.stx_mode) && devices.count(RdevOf(stx)) != 0) {
      // The node itself usually lies in /dev, outside the stick's mounts, so it is known by its
      // device number. The block test matters because a character device can bear the same number.
      hold->how = HoldKind::kDevice;
    } else {
      return true;
    }
    hold->path = LinkText(link);
    found = true;
    return false;
  });
  if (found) return true;
  // Comes last because a running program is mapped too: the "exe" check has already claimed that
  // case.
  if (const std::string mapped = MappedThrough(procDir, mounts); !mapped.empty()) {
    hold->how = HoldKind::kMappedFile;
    hold->path = mapped;
    return true;
  }
  return false;
}

// `fuse` is only ever set to true, so the caller must start it at false; null means the question
// is not asked.
bool HasOpen(const std::string& procDir, const std::set<dev_t>& devices, bool* fuse) {
  bool device = false;
  struct statx stx {};
  ForEachDescriptor(procDir, [&](const std::string& link) {
    if (!StatNoSync(link, &stx) || (!S_ISCHR(stx.stx_mode) && !S_ISBLK(stx.stx_mode))) return true;
    if (S_ISBLK(stx.stx_mode) && devices.count(RdevOf(stx)) != 0) device = true;
    // /dev/fuse is character device 10:229.
    if (fuse != nullptr && S_ISCHR(stx.stx_mode) && RdevOf(stx) == makedev(10, 229)) *fuse = true;
    // No early stop: the stick's device and /dev/fuse are separate descriptors and may come in
    // either order.
    return true;
  });
  return device;
}

}  // namespace

// With `mounts` empty only open devices can match. `except` leaves out processes such as the
// caller itself and the FUSE drivers, which hold the device as long as the stick is mounted.
std::vector<Holder> FindHolders(const std::set<uint64_t>& mounts, const std::set<dev_t>& devices,
                                const std::set<pid_t>& except, const std::string& procRoot) {
  std::vector<Holder> holders;
  for (pid_t pid : Processes(procRoot)) {
    if (except.count(pid) != 0) continue;
    const std::string procDir = procRoot + "/" + std::to_string(pid);
    Holder hold;
    if (!FindHold(procDir, mounts, devices, &hold)) continue;
    hold.pid = pid;
    hold.program = ProgramName(procDir);
    holders.push_back(std::move(hold));
  }
  return holders;
}

std::set<pid_t> FuseDriversOf(const std::set<dev_t>& devices, const std::string& procRoot) {
  std::set<pid_t> drivers;
  for (pid_t pid : Processes(procRoot)) {
    bool fuse = false;
    // Both are required: a program reading the raw device lacks /dev/fuse, and a driver serving
    // something else lacks this device. HasOpen stands first because it fills `fuse`.
    if (HasOpen(procRoot + "/" + std::to_string(pid), devices, &fuse) && fuse) drivers.insert(pid);
  }
  return drivers;
}

// Take polls this after the unmount. A driver that has exited has no fd folder left, so the answer
// turns false and the wait ends.
bool HasDeviceOpen(pid_t pid, const std::set<dev_t>& devices, const std::string& procRoot) {
  return HasOpen(procRoot + "/" + std::to_string(pid), devices, nullptr);
}

}  // namespace korvane::access
