// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/raw/sha256.h"

namespace korvane::testing {
namespace {

// Builds throwaway block devices from image files on loop devices, with an optional file system on
// top, and takes them down again. A plain drive goes through image, losetup, mkfs and mount; the
// slow one puts a FUSE server, steered by a control file, between the image and the loop device.
// What gets made is noted in a process-wide registry keyed by the object's address, and the
// destructors, an atexit hook and the fatal-signal handlers all tear down from that record. For
// processes that died without cleaning up, the record is rebuilt from the directory they left in
// /var/tmp.
constexpr uint64_t kMiB = 1ull << 20;

// The shell expands nothing inside single quotes, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again, turning it's into 'it'\''s'. An empty
// string still becomes one (empty) argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string Trim(std::string s) {
  const char* blank = " \t\r\n";
  // For a string of blanks only, find_first_not_of gives npos; the min brings that down to the
  // size, so everything is erased. On the next line npos + 1 wraps to 0, which is valid on the now
  // empty string.
  s.erase(0, std::min(s.size(), s.find_first_not_of(blank)));
  s.erase(s.find_last_not_of(blank) + 1);
  return s;
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- hashes per MiB ------------------------------------------------------------------------

bool AllZero(const uint8_t* p, size_t n) {
  // Collects every bit seen, eight bytes at a time, so it stays zero only while all bytes so far
  // are zero.
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    acc |= v;
    // Tested once per 4 KiB to keep the loop tight: a set byte at offset 5000 ends it at i = 8192,
    // one in the first word at once.
    if ((i & 4095) == 0 && acc) return false;
  }
  // The last n % 8 bytes: for n = 13 the word loop stops at 8 and this one takes bytes 8 to 12.
  for (; i < n; ++i) acc |= p[i];
  return acc == 0;
}

// Holes and all-zero MiBs (most of a fresh image) share one cached digest, so hashing a
// mostly empty image costs little more than reading its data extents.
std::vector<std::string> HashFileByMiB(const std::string& path) {
  // One hex digest per MiB in file order, the last over whatever remains: 2.5 MiB gives three, the
  // third over 512 KiB. The list is empty when the file cannot be opened or examined or the buffer
  // cannot be had, and also for an empty file.
  std::vector<std::string> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return out;
  }
  // A second descriptor that reads past the page cache. It may fail to open; then dfd is negative
  // and all reads go through fd.
  int dfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  void* mem = nullptr;
  // Direct I/O needs the memory aligned as well as the offset and length.
  if (::posix_memalign(&mem, 4096, kMiB) != 0) {
    ::close(fd);
    if (dfd >= 0) ::close(dfd);
    return out;
  }
  auto* buf = static_cast<uint8_t*>(mem);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Keyed by length because the last piece may be short; at most two lengths occur, a full MiB and
  // that tail.
  std::map<uint64_t, std::string> zeroDigest;
  auto zeroFor = [&](uint64_t len) -> const std::string& {
    auto it = zeroDigest.find(len);
    if (it == zeroDigest.end()) {
      std::vector<uint8_t> zeros(len, 0);
      it = zeroDigest.emplace(len, HexOf(Sha256Of(zeros.data(), zeros.size()))).first;
    }
    // The reference stays good while later digests are added, as a std::map does not move its
    // entries.
    return it->second;
  };
  for (uint64_t off = 0; off < size; off += kMiB) {
    const uint64_t len = std::min(kMiB, size - off);
    // Finds the next data at or after this piece. ENXIO means there is none up to the end of the
    // file; any other error falls through to a plain read. Moving the file position does no harm,
    // since pread brings its own offset.
    off_t data = ::lseek(fd, static_cast<off_t>(off), SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
      out.push_back(zeroFor(len));
      continue;
    }
    // The next data lies beyond this piece, so the piece is a hole: with off at 1 MiB and data at
    // 3 MiB, the pieces at 1 and 2 MiB are both settled without reading.
    if (data >= 0 && static_cast<uint64_t>(data) >= off + len) {
      out.push_back(zeroFor(len));
      continue;
    }
    uint64_t got = 0;
    // A direct read must be a whole number of blocks, so an odd-sized tail takes the buffered
    // descriptor.
    int rfd = (dfd >= 0 && len % 4096 == 0) ? dfd : fd;
    while (got < len) {
      ssize_t n = ::pread(rfd, buf + got, len - got, static_cast<off_t>(off + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && rfd == dfd) {
        rfd = fd;  // file system without O_DIRECT
        continue;
      }
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
    // The buffer still holds the previous piece, so bytes the reads did not reach are cleared;
    // otherwise the digest would depend on the piece before.
    if (got < len) std::memset(buf + got, 0, len - got);
    if (AllZero(buf, len)) {
      out.push_back(zeroFor(len));
      continue;
    }
    out.push_back(HexOf(Sha256Of(buf, len)));
  }
  std::free(mem);
  ::close(fd);
  if (dfd >= 0) ::close(dfd);
  return out;
}

// ---- mounts and loop devices --------------------------------------------------------------

std::string Unescape(const std::string& s) {
  // The kernel writes a blank, tab, newline or backslash in a mount path as a backslash and three
  // octal digits: \040 is read in base 8 as 32, a blank. The i += 3 and the loop's own step pass
  // over all four characters. A backslash with fewer than three characters after it is copied as
  // it is.
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      r += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

// A line of the mount table, with the mount point already unescaped so that it compares directly
// with a path.
struct MountEntry {
  std::string point, fsType;
};

std::vector<MountEntry> Mounts() {
  std::vector<MountEntry> v;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    // The first five fields have fixed places, and the fifth, f[4], is the mount point.
    std::string f[5];
    for (auto& x : f) ls >> x;
    // A varying number of optional fields follows, so the type is found behind the lone dash and
    // not by counting. Blanks inside paths are escaped, so a path cannot produce this separator.
    auto dash = line.find(" - ");
    std::string type;
    if (dash != std::string::npos) std::istringstream(line.substr(dash + 3)) >> type;
    v.push_back({Unescape(f[4]), type});
  }
  return v;
}

// Compares text with the mount table and never touches the path, so it cannot hang on a file
// system whose server has stopped answering. The path must be spelled as the kernel has it,
// without a trailing slash.
bool IsMountPoint(const std::string& path) {
  for (const auto& m : Mounts())
    if (m.point == path) return true;
  return false;
}

// The added slash keeps a neighbour out: /var/tmp/korvane-ab must not match
// /var/tmp/korvane-abc/mnt.
bool AnythingMountedUnder(const std::string& dir) {
  for (const auto& m : Mounts())
    if (m.point == dir || m.point.rfind(dir + "/", 0) == 0) return true;
  return false;
}

// Unmounts with retries (a just-closed file or a FUSE daemon can keep it busy for a moment);
// with lazy, falls back to a detach so teardown never stalls.
bool UnmountPath(const std::string& path, bool lazy) {
  // Thirty tries 100 ms apart, some three seconds plus the commands' own time. A path that is not
  // mounted counts as success, so callers need not check first.
  for (int i = 0; i < 30; ++i) {
    if (!IsMountPoint(path)) return true;
    if (RunCommand("umount " + Quote(path)) == 0) return true;
    SleepMs(100);
  }
  if (!lazy) return !IsMountPoint(path);
  // A lazy unmount takes the path out of the tree at once, but the file system lives on until its
  // last user lets go, so the loop device may stay busy for a while after this returns.
  RunCommand("umount -l " + Quote(path));
  return !IsMountPoint(path);
}

// Finds loop devices by what they stand on, not by what this process remembers. `backing` may be a
// file or a directory; a directory matches every file below it, which is how leftovers are found.
std::vector<std::string> LoopDevicesOf(const std::string& backing) {
  std::string out;
  std::vector<std::string> devs;
  if (RunCommand("losetup -n -O NAME,BACK-FILE -l", &out) != 0) return devs;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto sp = line.find(' ');
    if (sp == std::string::npos) continue;
    // Only the first blank separates the columns; the file name after it may hold blanks of its
    // own.
    std::string name = line.substr(0, sp);
    // A device being attached by someone else at this moment has no backing file yet.
    const auto fileStart = line.find_first_not_of(' ', sp);
    if (fileStart == std::string::npos) continue;
    std::string file = Trim(line.substr(fileStart));
    // The kernel adds this to the name once the backing file is unlinked; without cutting it off,
    // a device over a removed image would no longer match.
    const std::string deleted = " (deleted)";
    if (file.size() > deleted.size() &&
        file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
      file.resize(file.size() - deleted.size());
    if (file == backing || file.rfind(backing + "/", 0) == 0) devs.push_back(name);
  }
  return devs;
}

// Gives up silently after 20 tries, about two seconds. Teardown then searches by backing file, so
// a device missed here gets another chance.
void DetachLoop(const std::string& dev) {
  // A read-only flag would stay with the device number for whoever attaches there next.
  RunCommand("blockdev --setrw " + Quote(dev));
  for (int i = 0; i < 20; ++i) {
    if (RunCommand("losetup -d " + Quote(dev)) == 0) return;
    std::string out;
    // Already gone (detached by someone's autoclear, or never fully attached).
    if (RunCommand("losetup " + Quote(dev), &out) != 0) return;
    SleepMs(100);
  }
}

// ---- what a live drive must undo, also when the process dies early ----------------------------

struct DriveRecord {
  // Compared with getpid() before any cleanup, as a forked child inherits a copy of the whole
  // registry.
  pid_t owner = 0;
  std::string dir;
  std::string backing;               // loop devices over this file belong to the drive
  std::vector<std::string> mounts;   // file systems on the drive's loop devices
  std::vector<std::string> devices;  // loop devices attached, in order
  std::string fuseMount;             // the slow drive's FUSE mount, if any
  pid_t serverPid = -1;              // the slow drive's FUSE server, if any
};

void StopServer(pid_t pid) {
  // Minus one stands for "no server". Passed on to kill, it would signal every process this one
  // may signal, and 0 its whole process group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Polls for up to 2.5 seconds before resorting to SIGKILL. ECHILD means there is no such child
  // left to wait for, which is as good as stopped.
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return;
    SleepMs(50);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Works from the top layer down, since each layer keeps the one below it busy: file systems, loop
// devices, the FUSE mount, its server, the directory. Fields still empty are skipped, so the
// record of a half-built drive is handled too.
void Teardown(const DriveRecord& r) {
  for (auto it = r.mounts.rbegin(); it != r.mounts.rend(); ++it) UnmountPath(*it, true);
  for (auto it = r.devices.rbegin(); it != r.devices.rend(); ++it) DetachLoop(*it);
  if (!r.backing.empty()) {
    // A device still held (lazy unmount, a FUSE daemon closing it) is freed by autoclear;
    // wait for that so callers see a clean `losetup -a`.
    for (int i = 0; i < 30 && !LoopDevicesOf(r.backing).empty(); ++i) {
      for (const auto& d : LoopDevicesOf(r.backing)) RunCommand("losetup -d " + Quote(d));
      SleepMs(100);
    }
  }
  if (!r.fuseMount.empty()) {
    for (int i = 0; i < 20 && IsMountPoint(r.fuseMount); ++i) {
      if (RunCommand("fusermount3 -u " + Quote(r.fuseMount)) == 0) break;
      SleepMs(100);
    }
    if (IsMountPoint(r.fuseMount)) RunCommand("fusermount3 -u -z " + Quote(r.fuseMount));
  }
  // Only after the unmounts: the flushes they cause are answered by this server, and without it
  // they would fail or wait.
  StopServer(r.serverPid);
  // Never delete through something still mounted: leaking a directory beats emptying a drive.
  if (!r.dir.empty() && !AnythingMountedUnder(r.dir)) {
    std::error_code ec;
    std::filesystem::remove_all(r.dir, ec);
  }
}

std::mutex& RegistryMutex() {
  // Allocated and never freed, so that it still exists when atexit handlers and static destructors
  // run, whatever their order. The registry below is kept the same way.
  static auto* m = new std::mutex;
  return *m;
}
// The address serves only as a key and is never followed, so a record stays usable whatever
// becomes of the object.
std::map<const void*, DriveRecord>& Registry() {
  static auto* r = new std::map<const void*, DriveRecord>;
  return *r;
}

// `lock` is false in a signal handler: the interrupted thread may itself hold the mutex, and
// waiting for it would never end. At normal exit waiting is fine.
void TeardownAllOwned(bool lock) {
  std::unique_lock<std::mutex> guard(RegistryMutex(), std::defer_lock);
  if (lock)
    guard.lock();
  else if (!guard.try_lock()) {
    // The crash may have happened with the lock held; tear down without it.
  }
  const pid_t me = ::getpid();
  for (auto it = Registry().begin(); it != Registry().end();) {
    // A forked death-test child shares the parent's records; only the creator cleans up.
    if (it->second.owner == me) {
      Teardown(it->second);
      // With the record gone, a drive object destroyed later finds nothing to undo, so no drive is
      // torn down twice.
      it = Registry().erase(it);
    } else {
      ++it;
    }
  }
}

// SIGKILL cannot be caught and so is not here; drives of a process ended that way are left to
// ReapStaleDrives in a later run.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP};
// Indexed by signal number. Linux numbers them 1 to 64, hence 65 entries.
struct sigaction g_previous[65];

// After the cleanup the earlier handling is put back and the signal raised again, so the process
// still ends by that signal, and whoever waits for it sees the true cause.
void OnFatalSignal(int sig) {
  ::alarm(30);  // a teardown that hangs must not keep a dying process alive
  TeardownAllOwned(false);
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

void InstallCleanupHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] { TeardownAllOwned(true); });
    for (int sig : kFatalSignals) {
      struct sigaction now {};
      ::sigaction(sig, nullptr, &now);
      // A signal the process was started to ignore, such as SIGHUP under nohup, stays ignored.
      if (now.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = OnFatalSignal;
      sigemptyset(&sa.sa_mask);
      // SA_RESETHAND restores the default on entry, so the same signal arriving during teardown
      // ends the process and does not start a second teardown. SA_NODEFER leaves the signal
      // unblocked, so it takes effect immediately.
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
      ::sigaction(sig, &sa, &g_previous[sig]);
    }
  });
}

void Register(const void* key, DriveRecord record) {
  std::lock_guard lock(RegistryMutex());
  // Assigns rather than inserts, so an entry left at a reused address is replaced.
  Registry()[key] = std::move(record);
}

// Runs f on the record with the registry locked, so f must not call Register, Update or
// Unregister: the mutex is not recursive. With no record under the key nothing happens.
template <typename F>
void Update(const void* key, F&& f) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(key);
  if (it != Registry().end()) f(it->second);
}

// Takes the record out if this process owns it; the caller then tears it down.
bool Unregister(const void* key, DriveRecord* out) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(key);
  if (it == Registry().end()) return false;
  // In a forked child the inherited entry is dropped but false is returned, so destroying the
  // child's copy of a drive leaves the parent's real one alone. The teardown itself happens
  // outside the lock, as it can take seconds.
  bool mine = it->second.owner == ::getpid();
  if (mine) *out = it->second;
  Registry().erase(it);
  return mine;
}

// ---- stale drives of processes that were killed outright -----------------------------------

std::string StartTimeOf(pid_t pid) {
  // Process numbers are reused, but a number together with its start time names one process. The
  // result is empty when the process does not exist.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return {};
  // The command name stands in parentheses and may contain blanks and parentheses itself, so
  // counting begins behind the last one; close + 2 skips the parenthesis and the blank after it.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Fields after the command name start at 3 (state); start time is field 22.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return field;
}

void WriteOwner(const std::string& dir) {
  // Number and start time separated by a blank, the form ReapStaleDrives reads back.
  std::ofstream(dir + "/owner") << ::getpid() << ' ' << StartTimeOf(::getpid()) << '\n';
}

// A drive directory whose owner process is gone (SIGKILL, a ctest timeout) is undone here, so
// loop devices do not pile up across runs. Directories without an owner file (the shell script's
// drives, anything else) are never touched.
void ReapStaleDrives() {
  static std::once_flag once;
  std::call_once(once, [] {
    DIR* d = ::opendir("/var/tmp");
    if (!d) return;
    std::vector<std::string> dirs;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // "korvane-" is 8 characters and mkdtemp fills in 6, making 14. The length keeps out longer
      // names such as the korvane-exec- folders of ReachableCopy.
      if (name.rfind("korvane-", 0) == 0 && name.size() == 14) dirs.push_back("/var/tmp/" + name);
    }
    ::closedir(d);
    for (const auto& dir : dirs) {
      std::ifstream in(dir + "/owner");
      pid_t pid = 0;
      std::string start;
      if (!(in >> pid >> start)) continue;
      // The same number with the same start time means the owner still lives. If the number now
      // belongs to another process, the times differ and the drive counts as stale.
      if (pid == ::getpid() || StartTimeOf(pid) == start) continue;
      // Several test processes may start at once; whoever gets the lock handles the directory and
      // the others move on without waiting.
      int lock = ::open((dir + "/owner").c_str(), O_RDONLY | O_CLOEXEC);
      if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0) ::close(lock);
        continue;
      }
      DriveRecord r;
      r.dir = dir;
      // The directory stands in for the backing file, which matches both a plain drive's image and
      // a slow drive's served file.
      r.backing = dir;
      for (const auto& m : Mounts()) {
        if (m.point.rfind(dir + "/", 0) != 0) continue;
        // Only the exact type "fuse" is taken for the slow drive's own mount. Anything else below
        // the directory is a file system on the drive and has to come off first.
        if (m.fsType == "fuse")
          r.fuseMount = m.point;
        else
          r.mounts.push_back(m.point);
      }
      r.devices = LoopDevicesOf(dir);
      std::ifstream sp(dir + "/server.pid");
      pid_t server = -1;
      // The number in the file may have passed to an unrelated process, so it is killed only if
      // its command line names both the server script and this very directory. Arguments there are
      // separated by NUL bytes, which find simply passes over.
      if (sp >> server && server > 0) {
        // getline, not an istreambuf_iterator: the server may end between the open and the read,
        // and the iterator throws on that read error where a stream only fails.
        std::ifstream cmd("/proc/" + std::to_string(server) + "/cmdline");
        std::string cmdline;
        std::getline(cmd, cmdline, '\n');
        if (cmdline.find("slow_drive_fs.py") != std::string::npos &&
            cmdline.find(dir) != std::string::npos) {
          ::kill(server, SIGKILL);
        }
      }
      ::close(lock);
      // serverPid stays -1 here, because the server was never this process's child and could not
      // be waited for.
      Teardown(r);
    }
  });
}

bool MakeDir(std::string* dir, std::string* whyNot) {
  char tmpl[] = "/var/tmp/korvane-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    if (whyNot) *whyNot = std::string("mkdtemp in /var/tmp failed: ") + std::strerror(errno);
    return false;
  }
  *dir = tmpl;
  // Written before anything is attached or mounted, so that a later run can recognise the
  // directory if this process is killed.
  WriteOwner(*dir);
  return true;
}

bool MakeImage(const std::string& path, uint64_t size, std::string* whyNot) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Extending an empty file gives one big hole: it takes no space until written and reads as
  // zeros, which HashFileByMiB uses to skip it.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (whyNot) *whyNot = "cannot create image " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

// Only a read-only result is tried again, up to five times; a losetup that fails outright is
// reported at once. A sectorBytes of 0 leaves the sector size to losetup.
bool AttachLoop(const std::string& file, std::string* device, std::string* whyNot,
                uint32_t sectorBytes = 0) {
  std::string cmd = "losetup -f --show --direct-io=on ";
  if (sectorBytes != 0) cmd += "--sector-size " + std::to_string(sectorBytes) + " ";
  auto readOnly = [](const std::string& dev) {
    std::string ro;
    return RunCommand("blockdev --getro " + Quote(dev), &ro) == 0 && Trim(ro) == "1";
  };
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string out;
    const int rc = RunCommand(cmd + Quote(file), &out);
    out = Trim(out);
    // RunCommand mixes error output into `out`, so the text must also begin like a device name.
    // When it does not, it serves as the explanation.
    if (rc != 0 || out.rfind("/dev/loop", 0) != 0) {
      if (whyNot) *whyNot = "losetup failed (" + std::to_string(rc) + "): " + out;
      return false;
    }
    // A read-only flag set on a loop device (blockdev --setro) outlives its detach, so the next
    // image attached there is read-only: this device is ours now. And losetup attaches read-only,
    // silently, when the file refuses writing for a moment (a FUSE file just after it appeared):
    // that needs a fresh attach.
    if (readOnly(out)) RunCommand("blockdev --setrw " + Quote(out));
    if (!readOnly(out)) {
      *device = out;
      return true;
    }
    RunCommand("losetup -d " + Quote(out));
    SleepMs(300);
  }
  if (whyNot) *whyNot = "the loop device over " + file + " stays read-only";
  return false;
}

bool MakeFileSystem(const std::string& type, const std::string& device, std::string* whyNot) {
  // For ext4 both lazy options are off: otherwise the kernel would go on initialising inode tables
  // after the mount, and the image would change with no test writing to it.
  std::string cmd;
  if (type == "ext4")
    cmd = "mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + Quote(device);
  else if (type == "btrfs")
    cmd = "mkfs.btrfs -q -f " + Quote(device);
  else if (type == "xfs")
    // Lets mkfs.xfs make file systems under its 300 MB floor, which tests want small.
    cmd = "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f " + Quote(device);
  else if (type == "exfat")
    cmd = "mkfs.exfat " + Quote(device);
  else if (type == "vfat")
    // 1 KiB clusters: FAT32 on a small drive, and the FUSE driver's free-space figures are
    // wrong for clusters under 1 KiB.
    cmd = "mkfs.vfat -F 32 -s 2 " + Quote(device);
  else {
    if (whyNot) *whyNot = "unknown file system type '" + type + "'";
    return false;
  }
  std::string out;
  int rc = RunCommand(cmd, &out);
  if (rc != 0) {
    if (whyNot) *whyNot = "mkfs for " + type + " failed (" + std::to_string(rc) + "): " + Trim(out);
    return false;
  }
  return true;
}

bool MountFileSystem(const std::string& type, const std::string& device, const std::string& point,
                     const std::string& options, std::string* whyNot) {
  std::string cmd;
  if (type == "exfat")
    cmd = "mount.exfat-fuse " + Quote(device) + " " + Quote(point);
  else if (type == "vfat")
    // No vfat in this kernel: the FUSE driver, which needs rw+ to write (and hides the device
    // from mountinfo).
    cmd = "fusefat -o rw+ " + Quote(device) + " " + Quote(point);
  else
    cmd = "mount -t " + type + " " + Quote(device) + " " + Quote(point);
  // For vfat this is a second -o, which adds to the rw+ above.
  if (!options.empty()) cmd += " -o " + Quote(options);
  std::string out;
  int rc = RunCommand(cmd, &out);
  // The exit status alone is not relied on: the mount must also show in the mount table.
  if (rc != 0 || !IsMountPoint(point)) {
    if (whyNot) *whyNot = "mount failed (" + std::to_string(rc) + "): " + Trim(out);
    return false;
  }
  return true;
}

}  // namespace

int RunCommand(const std::string& command, std::string* out) {
  // The parentheses make the redirections cover the whole command, even one with pipes or several
  // parts. With no input to read, a tool that asks a question gets end of file and cannot hang the
  // test.
  std::string full = "(" + command + ") </dev/null 2>&1";
  // This comes after 2>&1, so only standard output is discarded; error text still enters the pipe,
  // where it is read and dropped and stays out of the test's own output.
  if (!out) full += " >/dev/null";
  FILE* p = ::popen(full.c_str(), "re");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  std::string text;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int status = ::pclose(p);
  if (out) *out = std::move(text);
  // The result is the exit status, or 128 plus the signal number as shells report it (SIGKILL
  // gives 137), or -1 if the command could not be run.
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string WhyNoDrives() {
  // Worked out once per process and then kept; an empty text means drives can be made. The cheap
  // checks come first, then a small drive is really built, and it is removed again as the lambda
  // returns.
  static const std::string reason = []() -> std::string {
    if (::geteuid() != 0) return "test drives need root (loop devices and mounts)";
    if (::access("/dev/loop-control", W_OK) != 0) return "no /dev/loop-control on this machine";
    for (const char* tool : {"losetup", "mkfs.ext4", "mount", "umount"}) {
      if (RunCommand(std::string("command -v ") + tool) != 0)
        return std::string("missing tool: ") + tool;
    }
    std::string why;
    TestDrive::Options o;
    o.sizeBytes = 32ull << 20;
    auto drive = TestDrive::Make(o, &why);
    if (!drive) return "cannot make an ext4 loop drive: " + why;
    return {};
  }();
  return reason;
}

// ---- TestDrive -------------------------------------------------------------------------------

std::unique_ptr<TestDrive> TestDrive::Make(const Options& options, std::string* whyNot) {
  // Hooks go in before the first thing that would need undoing, and leftovers are cleared before
  // new devices are taken.
  InstallCleanupHooks();
  ReapStaleDrives();
  std::unique_ptr<TestDrive> d(new TestDrive);
  if (!MakeDir(&d->dir_, whyNot)) return nullptr;
  d->image_ = d->dir_ + "/drive.img";
  d->fsType_ = options.fsType;
  d->mountOptions_ = options.mountOptions;
  DriveRecord rec;
  rec.owner = ::getpid();
  rec.dir = d->dir_;
  rec.backing = d->image_;
  Register(d.get(), rec);  // from here on the destructor undoes whatever got made
  if (!MakeImage(d->image_, options.sizeBytes, whyNot)) return nullptr;
  if (!AttachLoop(d->image_, &d->device_, whyNot)) return nullptr;
  // Noted straight after the attach, so a failure or crash in any later step still detaches the
  // device.
  Update(d.get(), [&](DriveRecord& r) { r.devices.push_back(d->device_); });
  // No file system type means a bare device: mountPoint_ stays empty, and Remount refuses for that
  // reason.
  if (options.fsType.empty()) return d;
  if (!MakeFileSystem(options.fsType, d->device_, whyNot)) return nullptr;
  d->mountPoint_ = d->dir_ + "/mnt";
  if (::mkdir(d->mountPoint_.c_str(), 0755) != 0) {
    if (whyNot) *whyNot = "mkdir " + d->mountPoint_ + ": " + std::strerror(errno);
    return nullptr;
  }
  // Without `mount` the drive is formatted and has its mount point ready, so Remount can mount it
  // later.
  if (options.mount) {
    if (!MountFileSystem(d->fsType_, d->device_, d->mountPoint_, d->mountOptions_, whyNot))
      return nullptr;
    d->mounted_ = true;
    Update(d.get(), [&](DriveRecord& r) { r.mounts = {d->mountPoint_}; });
  }
  return d;
}

TestDrive::~TestDrive() {
  DriveRecord rec;
  // False when an exit or signal hook has already done the work, or in a forked child.
  if (Unregister(this, &rec)) Teardown(rec);
}

// A second loop device over the same image, with a page cache of its own, so it does not see what
// the first one holds back. It is detached with the drive; an empty string means the attach
// failed.
std::string TestDrive::AttachRawView() {
  std::string dev;
  if (!AttachLoop(image_, &dev, nullptr)) return {};
  extraDevices_.push_back(dev);
  Update(this, [&](DriveRecord& r) { r.devices.push_back(dev); });
  return dev;
}

bool TestDrive::Unmount() {
  if (!mounted_) return true;
  // Never lazy: true must mean that the file system is really gone, not merely out of sight. On
  // failure the state and the record stay as they were.
  if (!UnmountPath(mountPoint_, false)) return false;
  mounted_ = false;
  Update(this, [&](DriveRecord& r) { r.mounts.clear(); });
  return true;
}

// Unmounted, the device let go by every driver (FUSE drivers write after the unmount returns),
// mounted again.
bool CycleMount(const std::string& type, const std::string& device, const std::string& point,
                const std::string& options) {
  if (!UnmountPath(point, false)) return false;
  // fuser succeeds while some process has the device open. The wait ends after 100 rounds, about
  // five seconds, and the mount is then tried regardless.
  for (int i = 0; i < 100 && RunCommand("fuser -s " + Quote(device) + " 2>/dev/null") == 0; ++i)
    SleepMs(50);
  return MountFileSystem(type, device, point, options, nullptr);
}

bool TestDrive::Settle() {
  if (!mounted_) return false;
  return CycleMount(fsType_, device_, mountPoint_, mountOptions_);
}

// Unmounted, every driver gone from the device, hashed by `hash`, mounted again.
std::vector<std::string> HashedUnmounted(const std::string& type, const std::string& device,
                                         const std::string& point, const std::string& options,
                                         const std::function<std::vector<std::string>()>& hash) {
  if (!UnmountPath(point, false)) return {};
  for (int i = 0; i < 100 && RunCommand("fuser -s " + Quote(device) + " 2>/dev/null") == 0; ++i)
    SleepMs(50);
  // Taken between unmount and mount, when the file system can no longer change the image. The
  // caller passes the hashing in, so both kinds of drive share these steps.
  std::vector<std::string> hashes = hash();
  if (!MountFileSystem(type, device, point, options, nullptr)) return {};
  return hashes;
}

std::vector<std::string> TestDrive::HashUnmounted() {
  if (!mounted_) return {};
  return HashedUnmounted(fsType_, device_, mountPoint_, mountOptions_,
                         [this] { return HashPerMiB(); });
}

bool TestDrive::Remount() {
  if (mounted_) return true;
  if (mountPoint_.empty()) return false;
  if (!MountFileSystem(fsType_, device_, mountPoint_, mountOptions_, nullptr)) return false;
  mounted_ = true;
  Update(this, [&](DriveRecord& r) { r.mounts = {mountPoint_}; });
  return true;
}

// Reads the image file and not the device, so data a mounted file system has yet to write is
// missing; HashUnmounted is the way to include it.
std::vector<std::string> TestDrive::HashPerMiB() const {
  return HashFileByMiB(image_);
}

// ---- SlowDrive -------------------------------------------------------------------------------

namespace {

// The server re-reads the control file when it is replaced, so write a sibling and rename it.
bool WriteControl(const std::string& path, const std::string& json) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << json << '\n';
    if (!out) return false;
  }
  // The block above has closed the stream, so the content is written out before the name changes.
  // A rename replaces the file in one step, and the server finds either the old text or the new,
  // never half of one.
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// Megabytes here are decimal: 12.5 becomes 12500000 bytes per second, printed as 1.25e+07, which
// JSON accepts. The braces are left to the caller, so that other keys can be joined on.
std::string RatesJson(double writeMBps, double readMBps) {
  std::ostringstream o;
  o << "\"write_bps\": " << writeMBps * 1e6 << ", \"read_bps\": " << readMBps * 1e6;
  return o.str();
}

// Also without braces. An empty list gives an empty array, which is how ClearFaults works.
std::string FaultsJson(const std::vector<SlowDrive::Fault>& faults) {
  std::ostringstream o;
  o << "\"faults\": [";
  for (size_t i = 0; i < faults.size(); ++i) {
    const auto& f = faults[i];
    const char* kind = f.kind == SlowDrive::FaultKind::kReadEIO    ? "read_eio"
                       : f.kind == SlowDrive::FaultKind::kWriteEIO ? "write_eio"
                       : f.kind == SlowDrive::FaultKind::kSlowRead ? "slow_read"
                                                                   : "drop_write";
    o << (i ? ", " : "") << "{\"kind\": \"" << kind << "\", \"first_mib\": " << f.firstMiB
      << ", \"last_mib\": " << f.lastMiB << ", \"skip\": " << f.skip << ", \"count\": " << f.count
      << ", \"bps\": " << f.readMBps * 1e6 << "}";
  }
  o << "]";
  return o.str();
}

std::string TailOf(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Keeps the last 600 characters, where a failing server's final message stands.
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  return Trim(text);
}

pid_t StartServer(const std::string& script, const std::vector<std::string>& args,
                  const std::string& log) {
  // All strings and the pointer array are made before the fork: the test may have other threads,
  // and a child of such a process should not allocate memory before exec.
  std::vector<std::string> argv = {"/usr/bin/python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = ::fork();
  // The parent leaves here with the child's number, or -1 if the fork failed. The child never
  // returns: it becomes the server or exits with 127.
  if (pid != 0) return pid;
  // Own session: a Ctrl-C meant for the test must not kill the drive under its mounted file
  // system; the destructor (or the server's own watch on its parent) ends it.
  ::setsid();
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  ::close_range(3, ~0u, 0);
  ::execv(cargv[0], cargv.data());
  ::_exit(127);
}

}  // namespace

std::unique_ptr<SlowDrive> SlowDrive::Make(const Options& options, std::string* whyNot) {
  InstallCleanupHooks();
  ReapStaleDrives();
  const std::string script = std::string(KORVANE_TEST_SUPPORT_DIR) + "/slow_drive_fs.py";
  if (::access(script.c_str(), R_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
    if (whyNot) *whyNot = "the slow drive needs /usr/bin/python3 and " + script;
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    if (whyNot) *whyNot = "no usable /dev/fuse on this machine";
    return nullptr;
  }
  std::unique_ptr<SlowDrive> d(new SlowDrive);
  if (!MakeDir(&d->dir_, whyNot)) return nullptr;
  d->image_ = d->dir_ + "/backing.img";
  d->fuseMount_ = d->dir_ + "/fuse";
  d->served_ = d->fuseMount_ + "/disk.img";
  d->control_ = d->dir_ + "/control.json";
  DriveRecord rec;
  rec.owner = ::getpid();
  rec.dir = d->dir_;
  // The loop device sits on the file the server presents, not on the image behind it, so that is
  // the name to search for.
  rec.backing = d->served_;
  rec.fuseMount = d->fuseMount_;
  Register(d.get(), rec);
  // Any one of these calls for the extra server arguments: a lying kind, bad MiBs, or a real size
  // other than the claimed one. A realBytes of 0 means "as claimed".
  const bool fake = options.fake != Fake::kHonest || !options.badMiBs.empty() ||
                    (options.realBytes != 0 && options.realBytes != options.sizeBytes);
  const uint64_t real = options.realBytes != 0 ? options.realBytes : options.sizeBytes;
  // The image holds only what the drive really stores: claiming 64 MiB with 16 real makes a 16 MiB
  // file. It is never larger than the claim.
  if (!MakeImage(d->image_, std::min(real, options.sizeBytes), whyNot)) return nullptr;
  if (::mkdir(d->fuseMount_.c_str(), 0755) != 0) {
    if (whyNot) *whyNot = "mkdir " + d->fuseMount_ + ": " + std::strerror(errno);
    return nullptr;
  }
  // Formatting runs uncapped; the caps apply once the drive is handed over.
  WriteControl(d->control_, "{" + RatesJson(0, 0) + ", \"faults\": []}");
  const std::string log = d->dir_ + "/server.log";
  std::vector<std::string> args = {
      "--image",   d->image_,   "--mount",  d->fuseMount_,
      "--control", d->control_, "--parent", std::to_string(::getpid())};
  if (fake) {
    const char* kind = options.fake == Fake::kWrap          ? "wrap"
                       : options.fake == Fake::kDropZeros   ? "drop_zeros"
                       : options.fake == Fake::kDropGarbage ? "drop_garbage"
                                                            : "honest";
    std::string bad;
    // Joined with commas: 3 and 7 become "3,7", and no bad MiBs give an empty argument.
    for (uint64_t m : options.badMiBs) bad += (bad.empty() ? "" : ",") + std::to_string(m);
    args.insert(args.end(),
                {"--claimed-size", std::to_string(options.sizeBytes), "--kind", kind,
                 "--cache-bytes", std::to_string(options.cacheBytes), "--bad-mibs", bad});
  }
  d->serverPid_ = StartServer(script, args, log);
  if (d->serverPid_ < 0) {
    if (whyNot) *whyNot = std::string("fork failed: ") + std::strerror(errno);
    return nullptr;
  }
  Update(d.get(), [&](DriveRecord& r) { r.serverPid = d->serverPid_; });
  // The record above serves this process; the file lets a later run find the server if this one is
  // killed.
  std::ofstream(d->dir_ + "/server.pid") << d->serverPid_ << '\n';

  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {  // ten seconds
    int status = 0;
    // A server that dies early is reported at once with the end of its log, not after the full
    // wait. This call has also reaped it, so the number is taken out of the record before it can
    // pass to another process.
    if (::waitpid(d->serverPid_, &status, WNOHANG) == d->serverPid_) {
      Update(d.get(), [&](DriveRecord& r) { r.serverPid = -1; });
      if (whyNot) *whyNot = "the FUSE server exited: " + TailOf(log);
      return nullptr;
    }
    struct stat st {};
    // The mount, the file in it and its full claimed size must all be there, or losetup would
    // attach to something else or to a device of the wrong size.
    up = IsMountPoint(d->fuseMount_) && ::stat(d->served_.c_str(), &st) == 0 &&
         static_cast<uint64_t>(st.st_size) == options.sizeBytes;
    if (!up) SleepMs(20);
  }
  if (!up) {
    if (whyNot) *whyNot = "the FUSE mount did not come up within 10 s: " + TailOf(log);
    return nullptr;
  }
  if (!AttachLoop(d->served_, &d->device_, whyNot, options.sectorBytes)) return nullptr;
  Update(d.get(), [&](DriveRecord& r) { r.devices.push_back(d->device_); });
  std::string dio;
  RunCommand("losetup -n -O DIO " + Quote(d->device_), &dio);
  // Without direct I/O the page cache over the served file could answer reads itself, and the
  // server's caps and faults would not be felt.
  if (Trim(dio) != "1") {
    if (whyNot) *whyNot = "the loop device over the FUSE file runs without direct I/O";
    return nullptr;
  }
  if (!options.fsType.empty()) {
    if (!MakeFileSystem(options.fsType, d->device_, whyNot)) return nullptr;
    d->mountPoint_ = d->dir_ + "/mnt";
    if (::mkdir(d->mountPoint_.c_str(), 0755) != 0) {
      if (whyNot) *whyNot = "mkdir " + d->mountPoint_ + ": " + std::strerror(errno);
      return nullptr;
    }
    if (!MountFileSystem(options.fsType, d->device_, d->mountPoint_, "", whyNot)) return nullptr;
    d->fsType_ = options.fsType;
    d->mounted_ = true;
    Update(d.get(), [&](DriveRecord& r) { r.mounts = {d->mountPoint_}; });
    // Pushes out what formatting and mounting left in memory while the drive is still fast;
    // otherwise those writes would count against the first measurement.
    RunCommand("sync -f " + Quote(d->mountPoint_));
  }
  if (!WriteControl(d->control_,
                    "{" + RatesJson(options.writeMBps, options.readMBps) + ", \"faults\": []}")) {
    if (whyNot) *whyNot = "cannot write " + d->control_;
    return nullptr;
  }
  return d;
}

SlowDrive::~SlowDrive() {
  DriveRecord rec;
  if (!Unregister(this, &rec)) return;
  // Unmounting flushes through the drive: let it pass quickly and intact.
  WriteControl(control_, "{" + RatesJson(0, 0) + ", \"faults\": []}");
  Teardown(rec);
}

// Also attached over the served file, so the view passes through the server with its caps and
// faults. It does not carry over Options::sectorBytes.
std::string SlowDrive::AttachRawView() {
  std::string dev;
  if (!AttachLoop(served_, &dev, nullptr)) return {};
  Update(this, [&](DriveRecord& r) { r.devices.push_back(dev); });
  return dev;
}

bool SlowDrive::Settle() {
  if (!mounted_) return false;
  return CycleMount(fsType_, device_, mountPoint_, "");
}

std::vector<std::string> SlowDrive::HashUnmounted() {
  if (!mounted_) return {};
  return HashedUnmounted(fsType_, device_, mountPoint_, "", [this] { return HashPerMiB(); });
}

void SlowDrive::SetFaults(const std::vector<Fault>& faults) {
  // The file is replaced as a whole and now holds only the faults; no rates are written with them.
  // SetRates does the reverse.
  WriteControl(control_, "{" + FaultsJson(faults) + "}");
}

void SlowDrive::SetRates(double writeMBps, double readMBps, uint64_t fastWriteBytes,
                         double fastWriteMBps) {
  std::ostringstream o;
  o << "{" << RatesJson(writeMBps, readMBps) << ", \"fast_write_bytes\": " << fastWriteBytes
    << ", \"fast_write_bps\": " << fastWriteMBps * 1e6 << "}";
  WriteControl(control_, o.str());
}

void SlowDrive::ClearFaults() {
  SetFaults({});
}

std::vector<std::string> SlowDrive::HashPerMiB() const {
  // Reads the image behind the server, so caps do not slow it. The number of digests follows the
  // real size: 16 for a drive that claims 64 MiB and stores 16.
  return HashFileByMiB(image_);
}

}  // namespace korvane::testing
