// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/access/stick_mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "engine/access/holders.h"
#include "engine/drive/process_paths.h"
#include "engine/drive/scan_device.h"

namespace korvane::access {

namespace {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The first device another one is built on top of, by its kernel name ("dm-0", "md127").
std::string StackedOnTop(const std::set<dev_t>& devices, const std::string& sysfsRoot) {
  for (dev_t dev : devices) {
    const std::string dir = SysfsPathOf(dev, sysfsRoot);
    if (dir.empty()) continue;
    DIR* d = ::opendir((dir + "/holders").c_str());
    if (d == nullptr) continue;
    std::string name;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      name = e->d_name;
      break;
    }
    ::closedir(d);
    if (!name.empty()) return name;
  }
  return {};
}

dev_t BlockDeviceAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return 0;
  return st.st_rdev;
}

bool Beneath(const std::string& path, const std::string& folder) {
  if (folder == "/") return path != "/";
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool IsFuse(const std::string& fsType) {
  return fsType == "fuse" || fsType == "fuseblk" || fsType.rfind("fuse.", 0) == 0;
}

std::vector<std::string> CommandLineOf(const std::string& procDir) {
  std::ifstream in(procDir + "/cmdline", std::ios::binary);
  std::vector<std::string> argv;
  std::string arg;
  while (std::getline(in, arg, '\0')) argv.push_back(arg);
  return argv;
}

uid_t RealUserOf(const std::string& procDir) {
  std::ifstream in(procDir + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Uid:", 0) == 0)
      return static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
  return static_cast<uid_t>(-1);
}

// The bare folder under `mountPoint`: its parent's mount cloned without what is mounted on it,
// so whatever covers the folder is not in the way. -1 and errno otherwise.
int OpenUnderneath(const std::string& mountPoint) {
  const auto slash = mountPoint.find_last_of('/');
  if (slash == std::string::npos || mountPoint == "/") {
    errno = EINVAL;
    return -1;
  }
  const std::string parent = slash == 0 ? "/" : mountPoint.substr(0, slash);
  const std::string name = mountPoint.substr(slash + 1);
  const int tree = ::open_tree(AT_FDCWD, parent.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
  if (tree < 0) return -1;
  const int fd = ::openat(tree, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int saved = errno;
  ::close(tree);
  errno = saved;
  return fd;
}

std::string FdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A driver of a FUSE file system started again: its own program, no shell, a known environment,
// its output to nowhere. It returns once the mount is there (FUSE drivers put themselves in the
// background then). 0, the errno of the start, or ECHILD when it failed or took too long.
int RunDriver(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: it outlives us, and a terminal's signals to our group pass it by.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (started != 0) return started;
  int status = 0;
  for (int waited = 0; waited < 3000; ++waited) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
    if (r < 0 && errno != EINTR) return ECHILD;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return ECHILD;
}

}  // namespace

std::set<dev_t> DevicesOfStick(dev_t device, const std::string& sysfsRoot) {
  std::set<dev_t> devices{device};
  const std::string dir = SysfsPathOf(device, sysfsRoot);
  if (dir.empty()) return devices;
  // A whole disk's partitions are folders of its own that hold a "partition" file.
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return devices;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string sub = dir + "/" + e->d_name;
    dev_t part = 0;
    if (::access((sub + "/partition").c_str(), F_OK) == 0 && ReadDevFile(sub + "/dev", &part))
      devices.insert(part);
  }
  ::closedir(d);
  return devices;
}

unsigned long MountFlagsOf(const std::string& mountOptions, const std::string& superOptions) {
  unsigned long flags = 0;
  bool atimeSaid = false;
  for (const std::string& o : SplitCommas(mountOptions)) {
    if (o == "ro") flags |= MS_RDONLY;
    if (o == "nosuid") flags |= MS_NOSUID;
    if (o == "nodev") flags |= MS_NODEV;
    if (o == "noexec") flags |= MS_NOEXEC;
    if (o == "noatime") flags |= MS_NOATIME, atimeSaid = true;
    if (o == "nodiratime") flags |= MS_NODIRATIME;
    if (o == "relatime") flags |= MS_RELATIME, atimeSaid = true;
    if (o == "nosymfollow") flags |= MS_NOSYMFOLLOW;
  }
  // The kernel names no option for strict access times.
  if (!atimeSaid) flags |= MS_STRICTATIME;
  for (const std::string& o : SplitCommas(superOptions)) {
    if (o == "ro") flags |= MS_RDONLY;
    if (o == "sync") flags |= MS_SYNCHRONOUS;
    if (o == "dirsync") flags |= MS_DIRSYNC;
    if (o == "mand") flags |= MS_MANDLOCK;
    if (o == "lazytime") flags |= MS_LAZYTIME;
  }
  return flags;
}

std::string MountDataOf(const std::string& superOptions) {
  std::string data;
  for (const std::string& o : SplitCommas(superOptions)) {
    if (o == "ro" || o == "rw" || o == "sync" || o == "dirsync" || o == "mand" || o == "lazytime")
      continue;
    data += (data.empty() ? "" : ",") + o;
  }
  return data;
}

std::vector<std::string> FuseCommandOf(const std::string& program,
                                       const std::vector<std::string>& argv,
                                       const std::string& device, const std::string& mountPoint) {
  std::vector<std::string> command{program};
  // Only its options: the device and the folder are named afresh (the driver may have been given
  // them relative to a working folder of its own), and flags such as -d (stay in the foreground)
  // are not for a driver started again.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-o" && i + 1 < argv.size()) {
      command.push_back("-o");
      command.push_back(argv[++i]);
    } else if (argv[i].size() > 2 && argv[i].rfind("-o", 0) == 0) {
      command.push_back("-o");
      command.push_back(argv[i].substr(2));
    }
  }
  command.push_back(device);
  command.push_back(mountPoint);
  return command;
}

MountPlan PlanMounts(const std::set<dev_t>& devices, const std::vector<MountLine>& table,
                     const std::string& procRoot, const std::string& sysfsRoot) {
  MountPlan plan;
  if (const std::string top = StackedOnTop(devices, sysfsRoot); !top.empty()) {
    plan.problem = PlanProblem::kStacked;
    plan.path = top;
    return plan;
  }
  const std::set<pid_t> drivers = FuseDriversOf(devices, procRoot);
  std::map<dev_t, std::string> firstWhole;  // a file system's first mount of its whole root
  for (const MountLine& line : table) {
    const dev_t fs = makedev(line.major, line.minor);
    const dev_t source = BlockDeviceAt(line.source);
    const bool ours = devices.count(fs) != 0 || (source != 0 && devices.count(source) != 0);
    if (!ours) continue;
    StickMount m;
    m.mountPoint = line.mountPoint;
    m.root = line.root;
    m.fsType = line.fsType;
    m.source = line.source;
    m.sourceDevice = source != 0 ? source : fs;
    m.fileSystem = fs;
    m.flags = MountFlagsOf(line.mountOptions, line.superOptions);
    m.data = MountDataOf(line.superOptions);
    plan.fileSystems.insert(fs);
    plan.mountIds.insert(line.id);
    if (const auto first = firstWhole.find(fs); first != firstWhole.end()) {
      // The same file system shown once more: a bind of the folder from the first mount.
      m.way = StickMount::Way::kBind;
      m.bindFrom = first->second == "/" ? m.root : first->second + (m.root == "/" ? "" : m.root);
    } else if (IsFuse(line.fsType)) {
      m.way = StickMount::Way::kFuse;
      // Its driver: the process that serves FUSE and holds this mount's device.
      pid_t driver = -1;
      for (pid_t pid : drivers)
        if (HasDeviceOpen(pid, {m.sourceDevice}, procRoot)) driver = pid;
      const std::string procDir = procRoot + "/" + std::to_string(driver);
      char exe[PATH_MAX];
      const ssize_t n =
          driver > 0 ? ::readlink((procDir + "/exe").c_str(), exe, sizeof exe - 1) : -1;
      const std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "";
      if (driver <= 0 || program.empty() || !RootOwnedAllTheWay(program) || m.root != "/") {
        plan.problem = PlanProblem::kUnknownDriver;
        plan.path = m.mountPoint;
        return plan;
      }
      // Started again as root only where root started it.
      if (RealUserOf(procDir) != 0) {
        plan.problem = PlanProblem::kUserDriver;
        plan.path = m.mountPoint;
        return plan;
      }
      m.fuseCommand = FuseCommandOf(program, CommandLineOf(procDir), line.source, m.mountPoint);
      plan.fuseDrivers.insert(driver);
    } else if (m.root != "/" && line.fsType != "btrfs") {
      // btrfs names its subvolume in its options; anything else would come back whole.
      plan.problem = PlanProblem::kPartOnly;
      plan.path = m.mountPoint;
      return plan;
    }
    if (m.way != StickMount::Way::kBind && m.root == "/") firstWhole.emplace(fs, m.mountPoint);
    plan.mounts.push_back(std::move(m));
  }
  // Anything else mounted inside the stick's folders would keep them busy, and go with them.
  for (const MountLine& line : table) {
    const dev_t fs = makedev(line.major, line.minor);
    if (plan.fileSystems.count(fs) != 0) continue;
    for (const StickMount& m : plan.mounts) {
      if (Beneath(line.mountPoint, m.mountPoint)) {
        plan.problem = PlanProblem::kNested;
        plan.path = line.mountPoint;
        return plan;
      }
    }
  }
  return plan;
}

int Unmount(const StickMount& mount) {
  return ::umount2(mount.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
}

bool GuardFolder(StickMount* mount, int* error) {
  const int fd = OpenUnderneath(mount->mountPoint);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    mount->folderFlags = static_cast<uint32_t>(flags);
    int guarded = flags | FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &guarded) == 0;
  }
  *error = ok ? 0 : errno;
  ::close(fd);
  if (ok) mount->guard = Guard::kImmutable;
  return ok;
}

bool PlaceholderOver(StickMount* mount, int* error) {
  if (::mount("korvane-away", mount->mountPoint.c_str(), "tmpfs",
              MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0755") != 0) {
    *error = errno;
    return false;
  }
  *error = 0;
  mount->guard = Guard::kPlaceholder;
  return true;
}

void LiftGuard(const StickMount& mount) {
  if (mount.guard == Guard::kPlaceholder) {
    // Only ours: an empty read-only tmpfs named for Korvane.
    for (const MountLine& line : ReadMountTable())
      if (line.mountPoint == mount.mountPoint && line.source == "korvane-away" &&
          line.fsType == "tmpfs")
        ::umount2(mount.mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
  } else if (mount.guard == Guard::kImmutable) {
    const int fd = OpenUnderneath(mount.mountPoint);
    if (fd < 0) return;
    int flags = static_cast<int>(mount.folderFlags);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  }
}

bool IsMountedAt(const std::string& mountPoint) {
  for (const MountLine& line : ReadMountTable())
    if (line.mountPoint == mountPoint && line.source != "korvane-away") return true;
  return false;
}

int MountBack(const StickMount& mount) {
  // A placeholder goes first: it stands where the file system goes.
  if (mount.guard == Guard::kPlaceholder) LiftGuard(mount);
  // The bare folder itself, never a link put there meanwhile; made again where the desktop's
  // disk service removed it with the mount it had made.
  int fd = ::open(mount.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && ::mkdir(mount.mountPoint.c_str(), 0755) == 0)
    fd = ::open(mount.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const std::string target = FdPath(fd);
  int error = 0;
  switch (mount.way) {
    case StickMount::Way::kKernel: {
      const char* data = mount.data.empty() ? nullptr : mount.data.c_str();
      if (::mount(mount.source.c_str(), target.c_str(), mount.fsType.c_str(), mount.flags, data) !=
          0)
        error = errno;
      break;
    }
    case StickMount::Way::kBind:
      if (::mount(mount.bindFrom.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error = errno;
      } else {
        // A bind takes its own flags only from a remount.
        const unsigned long perMount =
            mount.flags & (MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME |
                           MS_NODIRATIME | MS_RELATIME | MS_STRICTATIME | MS_NOSYMFOLLOW);
        ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | perMount, nullptr);
      }
      break;
    case StickMount::Way::kFuse:
      if (mount.fuseCommand.empty() || !RootOwnedAllTheWay(mount.fuseCommand.front()))
        error = ENOEXEC;
      else
        error = RunDriver(mount.fuseCommand);
      if (error == 0 && !IsMountedAt(mount.mountPoint)) error = ECHILD;
      break;
  }
  // The folder opens again once the file system is back on it (or has failed to come back: an
  // empty folder is better than one that refuses every write for good).
  if (mount.guard == Guard::kImmutable) {
    int flags = static_cast<int>(mount.folderFlags);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
  return error;
}

}  // namespace korvane::access
