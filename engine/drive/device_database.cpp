// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/device_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace korvane {

namespace {

// Answers questions about devices from sysfs and udev's data files below a root directory, which
// is empty for the running system. BlockDevice and BlockDeviceNamed turn a number or a name into a
// device path with the root removed; the other lookups take such a path and put the root back in
// front. A failed lookup gives an empty string, nullopt or an empty list, not an error.
// MakeSystemDeviceDatabase prefers an installed factory and falls back to the file reader.
std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// A component that could lead out of the device's directory.
bool IsSafeRelative(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // The `<=` lets a trailing slash be seen: for "a/" the second pass starts at 2, the string's
  // end, finds an empty part and refuses. "queue/rotational" passes, while "a//b" and "../x" do
  // not.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string part =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// A regular file's text, at most 64 KiB; nullopt when it is not there or not a file.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a link as the last
  // component. The type is then checked on the open descriptor, so it belongs to the very file
  // that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0 || text.size() > 65536) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// "KEY=VALUE" lines (`prefix` before the key: "E:" in udev's data files).
std::string FindKey(const std::string& text, const std::string& prefix, const std::string& key) {
  // Including the "=" keeps a key from matching a longer one that starts the same way. In
  // "E:ID_BUS=usb" the start is 9 characters and the line ends at 12, leaving "usb". The first
  // match wins, and an empty value looks the same as a missing key.
  const std::string start = prefix + key + "=";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0)
      return text.substr(at + start.size(), end - at - start.size());
    at = end + 1;
  }
  return {};
}

class FileDeviceDatabase : public DeviceDatabase {
 public:
  // Trailing slashes go because every lookup appends a path starting with one; "/" therefore
  // becomes the empty root.
  explicit FileDeviceDatabase(std::string root) : root_(std::move(root)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    if (!root_.empty()) {
      realRoot_ = Resolved(root_);
      // Inside takes an empty realRoot_ to mean no confinement, so a root that cannot be resolved
      // keeps its given text instead.
      if (realRoot_.empty()) realRoot_ = root_;
    }
  }

  std::string Root() const override { return root_; }

  std::string BlockDevice(uint32_t major, uint32_t minor) const override {
    return Inside(
        Resolved(root_ + "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor)));
  }

  std::string BlockDeviceNamed(const std::string& name) const override {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return {};
    return Inside(Resolved(root_ + "/sys/class/block/" + name));
  }

  // Climbs one directory at a time to the nearest ancestor with a uevent file, passing over plain
  // grouping directories such as "block". The climb ends with an empty result at "/sys/devices"
  // itself, which lacks the slash the prefix test needs.
  std::string Parent(const std::string& device) const override {
    std::string path = device;
    for (;;) {
      const auto slash = path.find_last_of('/');
      if (slash == std::string::npos || slash == 0) return {};
      path.resize(slash);
      if (path.size() <= 12 || path.compare(0, 13, "/sys/devices/") != 0) return {};
      if (::access((root_ + path + "/uevent").c_str(), F_OK) == 0) return path;
    }
  }

  std::optional<std::string> Attribute(const std::string& device,
                                       const std::string& name) const override {
    if (device.empty() || !IsSafeRelative(name)) return std::nullopt;
    auto text = ReadRegularFile(root_ + device + "/" + name);
    // Only line ends at the tail are dropped. An empty attribute gives an empty string, distinct
    // from nullopt for one that cannot be read.
    if (text) {
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    }
    return text;
  }

  std::string Property(const std::string& device, const std::string& key) const override {
    if (device.empty()) return {};
    const std::string subsystem = Subsystem(device);
    std::string id;
    // The id is the name of udev's data file: "b8:1" for a block device, "c189:3" for another with
    // a device number, "+usb:1-1" for one without.
    if (const auto dev = Attribute(device, "dev"); dev && !dev->empty())
      id = (subsystem == "block" ? "b" : "c") + *dev;
    else if (!subsystem.empty())
      id = "+" + subsystem + ":" + SysName(device);
    if (!id.empty()) {
      if (const auto data = ReadRegularFile(root_ + "/run/udev/data/" + id)) {
        std::string value = FindKey(*data, "E:", key);
        if (!value.empty()) return value;
      }
    }
    // The kernel's own uevent is asked only when udev's data has no value for the key.
    const auto uevent = Attribute(device, "uevent");
    return uevent ? FindKey(*uevent, "", key) : std::string();
  }

  std::string BlockProperty(uint32_t major, uint32_t minor, const std::string& key) const override {
    // The number alone names the file, so no sysfs lookup is needed; unlike Property, there is no
    // uevent fallback.
    const auto data = ReadRegularFile(root_ + "/run/udev/data/b" + std::to_string(major) + ":" +
                                      std::to_string(minor));
    return data ? FindKey(*data, "E:", key) : std::string();
  }

  std::string Subsystem(const std::string& device) const override {
    if (device.empty()) return {};
    char link[PATH_MAX];
    const ssize_t n = ::readlink((root_ + device + "/subsystem").c_str(), link, sizeof link - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so the string is built from `n`. Only the target's last
    // component matters, so a relative link needs no resolving.
    return SysName(std::string(link, static_cast<std::size_t>(n)));
  }

  std::vector<std::string> Slaves(const std::string& device) const override {
    std::vector<std::string> out;
    if (device.empty()) return out;
    const std::string dir = root_ + device + "/slaves";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // Entries are links to the devices directly beneath this one; those that do not resolve, or
      // lead outside the root, are left out.
      const std::string slave = Inside(Resolved(dir + "/" + e->d_name));
      if (!slave.empty()) out.push_back(slave);
    }
    ::closedir(d);
    return out;
  }

 private:
  // A resolved path as a device name: without the root, and only when it stayed inside it.
  std::string Inside(const std::string& resolved) const {
    if (resolved.empty()) return {};
    if (realRoot_.empty()) return resolved;
    // The character after the prefix must be a slash: with root "/tmp/r", "/tmp/r/sys/x" becomes
    // "/sys/x", but "/tmp/r2/sys/x" is refused.
    if (resolved.size() <= realRoot_.size() ||
        resolved.compare(0, realRoot_.size(), realRoot_) != 0 || resolved[realRoot_.size()] != '/')
      return {};
    return resolved.substr(realRoot_.size());
  }

  std::string root_, realRoot_;
};

std::mutex g_factoryMutex;
std::function<std::unique_ptr<DeviceDatabase>()> g_factory;

}  // namespace

std::string SysName(const std::string& device) {
  const auto slash = device.find_last_of('/');
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::unique_ptr<DeviceDatabase> MakeFileDeviceDatabase(const std::string& root) {
  return std::make_unique<FileDeviceDatabase>(root);
}

std::unique_ptr<DeviceDatabase> MakeSystemDeviceDatabase() {
  std::function<std::unique_ptr<DeviceDatabase>()> factory;
  {
    std::lock_guard lock(g_factoryMutex);
    // Copied under the lock and called after its release, so a factory that itself calls
    // UseDeviceDatabase does not deadlock.
    factory = g_factory;
  }
  if (factory) {
    if (auto database = factory()) return database;
  }
  return MakeFileDeviceDatabase();
}

// Replaces the factory for later MakeSystemDeviceDatabase calls; databases already made are
// unaffected. An empty function brings back the file reader.
void UseDeviceDatabase(std::function<std::unique_ptr<DeviceDatabase>()> factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

}  // namespace korvane
