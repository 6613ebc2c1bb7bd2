// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/volume_services.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services_internal.h"

#ifndef KORVANE_CONFIG_DIR
// Offers file, volume and settings calls in a Win32 shape on top of Linux system calls. Paths are
// tied to mounts by FindMountOf, which matches statx results against /proc/self/mountinfo; the
// attribute, file-system name and raw-device calls build on that. CreateFile yields a Handle whose
// buffered flag later steers flushing and cache dropping, and reads and writes all pass through
// DoTransfer. Failures show in the return value, with an errno value left for GetLastError where
// one is set. Opens, transfers, the clock and the overridable paths consult the test seam before
// the system.
#define KORVANE_CONFIG_DIR "/etc"
#endif

namespace korvane {
namespace {

namespace si = seam::internal;

// One slot per thread, so a failure on one thread does not overwrite another's. Success does not
// clear it, so read it only right after a call has failed.
thread_local int t_lastError = 0;

// Set once at start, before any thread, and only read afterwards.
std::string g_moduleFileName;
std::mutex g_testDriveMutex;
std::string g_testDrivePath;

void SetError(int error) {
  t_lastError = error;
}

// ---- mountinfo -------------------------------------------------------------------------------

using internal::MountInfoLine;

// mountinfo escapes blank, tab, newline and backslash as a backslash and three octal digits.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
      // The first digit stops at 3 because \377 is 255, the largest byte. "\040" gives 0 * 64 + 4
      // * 8 + 0 = 32, a blank; anything that does not fit the form is copied as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

}  // namespace

// Splitting comes before unescaping, since a blank inside a path is still written as \040 at that
// point and cannot break a field in two. On false, `out` may already be partly filled, so the
// caller has to discard it.
bool internal::ParseMountInfoLine(std::string_view line, MountInfoLine* out) {
  const std::vector<std::string_view> f = SplitBlanks(line);
  // id parent major:minor root mount-point options [optional...] - type source super-options
  if (f.size() < 9) return false;
  // The optional fields vary in number, so the type and source are found from the lone "-", looked
  // for from index 6, the first place it can be. With no optional fields it is at 6 and the source
  // at 8, which makes nine fields the minimum.
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 2 >= f.size()) return false;
  char* end = nullptr;
  const std::string id(f[0]);
  out->id = std::strtoull(id.c_str(), &end, 10);
  if (end == id.c_str() || *end != '\0') return false;
  const std::string devNumbers(f[2]);
  if (std::sscanf(devNumbers.c_str(), "%u:%u", &out->major, &out->minor) != 2) return false;
  out->root = Unescape(f[3]);
  out->entry.mountPoint = Unescape(f[4]);
  out->entry.fsType = Unescape(f[dash + 1]);
  out->entry.source = Unescape(f[dash + 2]);
  out->entry.options = dash + 3 < f.size() ? Unescape(f[dash + 3]) : std::string();
  return true;
}

namespace {

std::vector<MountInfoLine> ReadMountInfo() {
  std::vector<MountInfoLine> lines;
  std::ifstream in("/proc/self/mountinfo");
  std::string text;
  while (std::getline(in, text)) {
    MountInfoLine line;
    if (internal::ParseMountInfoLine(text, &line)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

// Compares device numbers rather than names, so /dev/mapper links and other aliases of one device
// match. The first match in mountinfo order wins when the device is mounted more than once;
// nullopt also covers a path that is not a block device, and no error is recorded.
std::optional<MountEntry> FindMountOfDevice(const std::string& devicePath) {
  struct stat dev {};
  if (::stat(devicePath.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode)) return std::nullopt;
  for (const MountInfoLine& line : ReadMountInfo()) {
    struct stat src {};
    if (line.entry.source.empty() || line.entry.source[0] != '/' ||
        ::stat(line.entry.source.c_str(), &src) != 0 || !S_ISBLK(src.st_mode) ||
        src.st_rdev != dev.st_rdev)
      continue;
    return line.entry;
  }
  return std::nullopt;
}

namespace {

// Asks the kernel which mount the path is on rather than comparing path prefixes, so bind mounts
// and mounts stacked over each other are told apart. With `follow` false a final symlink is looked
// at itself, not its target.
std::optional<MountEntry> FindMountOf(const std::string& path, bool follow) {
  struct statx stx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (path.empty() || statx(AT_FDCWD, path.c_str(), flags, STATX_MNT_ID, &stx) != 0) {
    SetError(path.empty() ? ENOENT : errno);
    return std::nullopt;
  }
  const std::vector<MountInfoLine> lines = ReadMountInfo();
  // The mask says which fields the kernel really filled in; without this test an unset id would be
  // compared.
  if (stx.stx_mask & STATX_MNT_ID) {
    for (const MountInfoLine& line : lines) {
      if (line.id == stx.stx_mnt_id) return line.entry;
    }
  } else {
    // Kernels without mount ids: the device number, topmost mount last. Wrong on btrfs
    // subvolumes, which is why it is only the fallback.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->major == stx.stx_dev_major && it->minor == stx.stx_dev_minor) return it->entry;
    }
  }
  SetError(ENOENT);
  return std::nullopt;
}

bool HasCompressOption(const std::string& options) {
  std::size_t pos = 0;
  // Each option is tested from its start, so a name that merely contains the text does not count.
  // On "rw,compress-force=zstd" pos goes 0, 3, 23 against a size of 22; the step past the end is
  // what stops the loop.
  while (pos <= options.size()) {
    std::size_t end = options.find(',', pos);
    if (end == std::string::npos) end = options.size();
    const std::string_view option(options.data() + pos, end - pos);
    if (option.starts_with("compress=") || option.starts_with("compress-force=")) return true;
    pos = end + 1;
  }
  return false;
}

// ---- the device behind a mount ---------------------------------------------------------------

// Opens the mount's source only when it really is a block device: sources such as "tmpfs" or
// "none" are not paths.
int OpenSourceDevice(const std::string& source) {
  struct stat st {};
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return -1;
  }
  return open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

uint32_t LogicalSectorSize(const std::string& source) {
  const int fd = OpenSourceDevice(source);
  if (fd < 0) return 512;
  int size = 0;
  const bool ok = ioctl(fd, BLKSSZGET, &size) == 0 && size > 0;
  close(fd);
  return ok ? static_cast<uint32_t>(size) : 512;
}

std::string ReadBootSector(const std::string& source) {
  const int fd = OpenSourceDevice(source);
  if (fd < 0) return {};
  char sector[512] = {};
  const ssize_t got = pread(fd, sector, sizeof sector, 0);
  close(fd);
  return got > 0 ? std::string(sector, static_cast<std::size_t>(got)) : std::string();
}

// udev's record of the block device, readable to every user (the device itself often is not).
std::string ReadUdevRecord(const std::string& source) {
  struct stat st {};
  if (source.empty() || source[0] != '/' || stat(source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return {};
  }
  const std::string path = "/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev));
  std::ifstream in(path);
  std::string record, line;
  for (int n = 0; n < 1000 && std::getline(in, line); ++n) record += line + "\n";
  return record;
}

// The FAT family, exFAT or NTFS by their boot sector signatures, else "".
std::string NameFromBootSector(std::string_view s) {
  // The furthest field ends at 82 + 8 = 90; below that size substr could be given a start past the
  // end, which throws. FAT32 keeps its type text at 82 and the smaller kinds at 54, because its
  // header has more fields before it.
  if (s.size() < 90) return {};
  if (s.substr(3, 8) == "EXFAT   ") return "exFAT";
  if (s.substr(3, 8) == "NTFS    ") return "NTFS";
  if (s.substr(82, 8) == "FAT32   ") return "FAT32";
  if (s.substr(54, 8) == "FAT16   ") return "FAT16";
  if (s.substr(54, 8) == "FAT12   ") return "FAT12";
  return {};
}

bool IsFatType(std::string_view type) {
  return type == "vfat" || type == "msdos";
}

}  // namespace

bool internal::NameNeedsBootSector(const std::string& fsType) {
  return IsFatType(fsType) || fsType.starts_with("fuse");
}

internal::ProbedType internal::ParseUdevRecord(std::string_view record) {
  ProbedType probed;
  while (!record.empty()) {
    std::size_t end = record.find('\n');
    if (end == std::string_view::npos) end = record.size();
    const std::string_view line = record.substr(0, end);
    record.remove_prefix(std::min(end + 1, record.size()));
    if (line.starts_with("E:ID_FS_TYPE=")) probed.type = line.substr(13);
    if (line.starts_with("E:ID_FS_VERSION=")) probed.version = line.substr(16);
  }
  return probed;
}

std::string internal::FileSystemDisplayName(const std::string& fsType, std::string_view bootSector,
                                            const ProbedType& probed) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"exfat", "exFAT"}, {"ntfs", "NTFS"},    {"ntfs3", "NTFS"},  {"ext2", "ext2"},
      {"ext3", "ext3"},   {"ext4", "ext4"},    {"btrfs", "Btrfs"}, {"xfs", "XFS"},
      {"f2fs", "F2FS"},   {"hfsplus", "HFS+"}, {"udf", "UDF"},     {"iso9660", "ISO9660"},
      {"jfs", "JFS"},
  };
  auto known = [&](std::string_view type) -> std::string {
    for (const auto& [kernel, display] : kNames) {
      if (type == kernel) return std::string(display);
    }
    return {};
  };
  // What the device itself says: its boot sector, or else what udev read from it (when the
  // device is not readable to this user).
  std::string named = NameFromBootSector(bootSector);
  if (named.empty() && IsFatType(probed.type)) {
    named = probed.version.starts_with("FAT") ? probed.version : "FAT32";
  }
  if (named.empty()) named = known(probed.type);

  if (IsFatType(fsType)) {
    // Most sticks are FAT32; the device tells the smaller kinds apart.
    return named.starts_with("FAT") ? named : "FAT32";
  }
  std::string type = fsType;
  if (type.starts_with("fuse")) {
    // A FUSE driver for a disk format: the device says which one.
    if (!named.empty()) return named;
    const std::size_t dot = type.find('.');
    // Without a dot, as in "fuseblk", there is no subtype to show. "fuse.sshfs" goes on as "sshfs"
    // and, not being in the table, is returned like that.
    if (dot == std::string::npos) return type;
    type = type.substr(dot + 1);
  }
  const std::string display = known(type);
  return display.empty() ? type : display;
}

bool internal::FileSystemCompresses(const std::string& displayName) {
  return displayName == "Btrfs" || displayName == "NTFS";
}

namespace {

// Trailing slashes are passed over: for "/a/b//" the last other character is at 3 and the slash
// before it at 2, giving "b". A path of slashes alone, or an empty one, gives "".
std::string BaseName(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  const std::size_t slash = path.rfind('/', end);
  const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(begin, end + 1 - begin);
}

bool IsDotName(const std::string& path) {
  const std::string name = BaseName(path);
  return name.size() > 0 && name[0] == '.' && name != "." && name != "..";
}

bool IsFat(const std::optional<MountEntry>& mount) {
  return mount && IsFatType(mount->fsType);
}

// A descriptor for attribute ioctls, never through a symlink, never blocking on a FIFO.
int OpenForIoctl(const std::string& path, const struct stat& st) {
  // Other kinds are not opened at all, since opening a device node or a FIFO can have effects of
  // its own. O_NOFOLLOW covers a path that became a link after the caller's lstat.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -1;
  return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// ---- profile reader --------------------------------------------------------------------------

constexpr std::size_t kMaxProfileBytes = 4u << 20;  // far beyond any real profile

bool IsBlank(char c) {
  // '\r' counts as blank so that Trim takes the carriage return off the lines of a CRLF file.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Cut to at most `capacity - 1` bytes without splitting a UTF-8 sequence.
std::string FitTo(std::string_view value, std::size_t capacity) {
  if (capacity == 0) return {};
  std::size_t keep = std::min(value.size(), capacity - 1);
  if (keep < value.size()) {
    std::size_t back = 0;
    // Steps back while the first byte cut off is a continuation byte (10xxxxxx). For a letter
    // stored as C3 A9 and capacity 2, keep starts at 1, A9 is a continuation byte, and the result
    // is empty rather than half a letter. A UTF-8 sequence has at most three such bytes, hence the
    // limit.
    while (keep > 0 && back < 3 && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) {
      --keep;
      ++back;
    }
  }
  return std::string(value.substr(0, keep));
}

// Reads at most kMaxProfileBytes of a regular file; nullopt when it is missing or not a file.
std::optional<std::string> ReadProfile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging when the name is a FIFO; the type is then checked on
  // the descriptor, so it is the opened file that was checked.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (text.size() < kMaxProfileBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (text.size() > kMaxProfileBytes) text.resize(kMaxProfileBytes);
  return text;
}

// Walks the text line by line and returns the first match for `key` in the first section called
// `section`, both compared without ASCII case. The result is a view into `text`, which must stay
// alive while it is used.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  // A byte order mark would otherwise sit before the '[' of a section on the first line and hide
  // it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool inSection = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // A NUL ends the line's text, as it would for a C caller.
    line = line.substr(0, line.find('\0'));
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (inSection) return std::nullopt;  // only the first matching section counts
      std::string_view name = line.substr(1);
      // Text after ']' is ignored and a missing ']' takes the rest of the line: "[ Main ] x" gives
      // "Main".
      name = Trim(name.substr(0, name.find(']')));
      inSection = EqualsNoCase(name, section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualsNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, which lets a value keep its outer
    // blanks. The size test stops a lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

int GetLastError() {
  return t_lastError;
}

std::string GetModuleFileName() {
  if (auto path = si::ModulePathOverride()) return *path;
  if (!g_moduleFileName.empty()) return g_moduleFileName;
  char resolved[PATH_MAX];
  if (realpath("/proc/self/exe", resolved) != nullptr) return resolved;
  char link[PATH_MAX];
  // Reached when realpath cannot resolve the target, for example because the executable's file was
  // removed while it runs; the link itself can still be read. readlink adds no NUL, so its length
  // builds the string.
  const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n < 0) {
    SetError(errno);
    return {};
  }
  return std::string(link, static_cast<std::size_t>(n));
}

void SetModuleFileName(const std::string& path) {
  g_moduleFileName = path;
}

void SetTestDrivePath(const std::string& path) {
  std::lock_guard lock(g_testDriveMutex);
  g_testDrivePath = path;
}

std::string GetTestDrivePath() {
  {
    std::lock_guard lock(g_testDriveMutex);
    if (!g_testDrivePath.empty()) return g_testDrivePath;
  }
  return GetModuleFileName();
}

std::optional<MountEntry> FindMount(const std::string& path) {
  return FindMountOf(path, true);
}

std::string DriveTextOf(const std::string& path) {
  const auto mount = FindMount(path);
  return mount ? mount->mountPoint : std::string();
}

// "/media/stick" becomes "/media/stick/", while "/" stays as it is. An empty result means no mount
// was found; adding a slash to it would turn it into the root.
std::string DriveRootOf(const std::string& path) {
  std::string text = DriveTextOf(path);
  if (text.empty() || text.back() == '/') return text;
  return text + "/";
}

bool GetDiskFreeSpaceEx(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) {
    SetError(errno);
    return false;
  }
  // Both block counts are in f_frsize units, with f_bsize used when that is zero. f_bavail leaves
  // out blocks reserved for privileged users, so free and used space need not add up to the total.
  const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = uint64_t{vfs.f_bavail} * unit;
  if (totalNumberOfBytes) *totalNumberOfBytes = uint64_t{vfs.f_blocks} * unit;
  return true;
}

bool GetDiskFreeSpace(const std::string& root, uint32_t* sectorsPerCluster,
                      uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                      uint32_t* totalNumberOfClusters) {
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) {
    SetError(errno);
    return false;
  }
  const uint64_t cluster = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const auto mount = FindMount(root);
  uint64_t sector = mount ? LogicalSectorSize(mount->source) : 512;
  uint64_t perCluster = sector != 0 ? cluster / sector : 0;
  if (perCluster == 0 || perCluster * sector != cluster) {
    // A cluster smaller than (or not a multiple of) the sector: report the cluster as one
    // sector so that sectors x bytes is still the cluster size the counts are in.
    sector = cluster;
    perCluster = 1;
  }
  auto clamp = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
  if (sectorsPerCluster) *sectorsPerCluster = clamp(perCluster);
  if (bytesPerSector) *bytesPerSector = clamp(sector);
  if (numberOfFreeClusters) *numberOfFreeClusters = clamp(vfs.f_bavail);
  if (totalNumberOfClusters) *totalNumberOfClusters = clamp(vfs.f_blocks);
  return true;
}

// Fails only when no mount is found, with the error left by FindMount. A device that cannot be
// read still gives a name, from udev's record or the mount type.
bool GetVolumeInformation(const std::string& root, uint32_t* fileSystemFlags,
                          std::string* fileSystemName) {
  const auto mount = FindMount(root);
  if (!mount) return false;
  std::string bootSector;
  internal::ProbedType probed;
  if (internal::NameNeedsBootSector(mount->fsType)) {
    bootSector = ReadBootSector(mount->source);
    probed = internal::ParseUdevRecord(ReadUdevRecord(mount->source));
  }
  const std::string name = internal::FileSystemDisplayName(mount->fsType, bootSector, probed);
  if (fileSystemFlags) {
    *fileSystemFlags = internal::FileSystemCompresses(name) ? FILE_FILE_COMPRESSION : 0;
  }
  if (fileSystemName) *fileSystemName = name;
  return true;
}

// Builds the set from several sources: the mode bits, a leading dot, the mount's compress option
// and, where the file can be opened, its inode flags and FAT attributes. A symlink is described
// itself. INVALID_FILE_ATTRIBUTES means the path could not be looked at.
uint32_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) {
    SetError(path.empty() ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsDotName(path)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;

  const auto mount = FindMountOf(path, false);
  if (mount && HasCompressOption(mount->options)) attributes |= FILE_ATTRIBUTE_COMPRESSED;
  const int fd = OpenForIoctl(path, st);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL)) {
      attributes |= FILE_ATTRIBUTE_COMPRESSED;
    }
    uint32_t dos = 0;
    if (IsFat(mount) && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &dos) == 0 && (dos & ATTR_HIDDEN)) {
      attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    close(fd);
  }
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Only read-only and hidden are acted on, and hidden only on FAT; other bits are ignored and still
// give true.
bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) {
    SetError(path.empty() ? ENOENT : errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // Attributes belong to what the caller named, and a link is not followed.
    SetError(ELOOP);
    return false;
  }
  // The attribute set replaces the old one: read-only comes and goes with the write bits.
  mode_t mode = st.st_mode & 07777;
  if (!S_ISDIR(st.st_mode)) {
    // Setting read-only clears all three write bits, clearing it returns just the owner's: 0664
    // becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  }
  // An unchanged mode skips chmod, which would fail for an ordinary user who does not own the
  // file.
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    SetError(errno);
    return false;
  }
  const auto mount = FindMountOf(path, false);
  if (IsFat(mount)) {
    const int fd = OpenForIoctl(path, st);
    if (fd >= 0) {
      uint32_t dos = 0;
      if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &dos) == 0) {
        dos = (attributes & FILE_ATTRIBUTE_HIDDEN) ? (dos | ATTR_HIDDEN) : (dos & ~ATTR_HIDDEN);
        ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &dos);  // best effort: the dot name already hides it
      }
      close(fd);
    }
  }
  return true;
}

// Opens or creates a file, or hands back INVALID_HANDLE_VALUE with the error recorded. The count
// comes first, so injected and refused opens are counted; an injected error returns before any
// file is touched. Each refusal after a successful open closes the descriptor, as the caller gets
// no handle to close.
Handle CreateFile(const std::string& path, uint32_t desiredAccess, uint32_t shareMode,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  si::CountCall(seam::Op::kOpen);
  if (si::g_faultsArmed.load(std::memory_order_acquire)) {
    const si::Decision decision = si::CheckOpen(path);
    if (decision.error != 0) {
      SetError(decision.error);
      return INVALID_HANDLE_VALUE;
    }
  }
  const bool read = desiredAccess & GENERIC_READ, write = desiredAccess & GENERIC_WRITE;
  // O_NOFOLLOW makes a symlink as the last part of the path fail with ELOOP. With neither access
  // bit asked for, the file is opened read-only.
  int flags = O_NOFOLLOW | O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  // OPEN_ALWAYS creates a missing file but keeps the contents of an existing one, as O_TRUNC is
  // not set.
  if (creationDisposition == OPEN_ALWAYS) {
    flags |= O_CREAT;
  } else if (creationDisposition != OPEN_EXISTING) {
    SetError(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  Handle h;
  if (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
    h.fd = open(path.c_str(), flags | O_DIRECT, 0666);
    if (h.fd < 0 && errno == EINVAL) {
      // The file system cannot bypass its cache: go through it, and let flush and drop make the
      // figures come from the device all the same.
      h.fd = open(path.c_str(), flags, 0666);
      h.buffered = true;
    }
  } else {
    h.fd = open(path.c_str(), flags, 0666);
    h.buffered = true;
  }
  if (h.fd < 0) {
    SetError(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (write) {
    // A read-only file stays read-only for every user, root included: the program runs as root
    // for the raw scan and must not overwrite a file the user protected.
    struct stat st {};
    if (fstat(h.fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      close(h.fd);
      SetError(EACCES);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (shareMode == FILE_SHARE_NONE) {
    // An open-file-description lock belongs to this open, so a second unshared open in the same
    // process can conflict with it too. The zeroed length covers the whole file, and the zeroed
    // l_pid is required by F_OFD_SETLK. The lock is advisory: opens with another share mode do not
    // test it.
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;  // a write lock needs a writable descriptor
    lock.l_whence = SEEK_SET;
    if (fcntl(h.fd, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      // Held by another opener: refuse, as an unshared open does. A file system that cannot lock
      // at all (ENOLCK, EOPNOTSUPP) still gets its file opened.
      if (error == EAGAIN || error == EACCES || error == EBADF) {
        close(h.fd);
        SetError(error);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  // Noted only once no failure can follow, so a refused open leaves no entry behind for a reused
  // descriptor number.
  si::NoteOpened(h.fd, path);
  return h;
}

namespace {

// The shared path of all reads and writes; `transfer` does the system call for the byte count it
// is given. True may still mean a short transfer, so the caller has to compare `done` with
// `count`.
template <typename Transfer>
bool DoTransfer(seam::Op op, Handle h, uint32_t count, uint32_t* done, Transfer transfer) {
  if (done) *done = 0;
  si::CountCall(op);
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  if (si::g_faultsArmed.load(std::memory_order_acquire)) {
    const si::Decision decision = si::CheckTransfer(op, h.fd);
    if (decision.error != 0) {
      SetError(decision.error);
      return false;
    }
    // A short transfer really moves fewer bytes, so the position advances only by those.
    count = decision.shortBy >= count ? 0 : count - decision.shortBy;
    // With count 4096, a shortBy of 512 leaves 3584 bytes, while 8192 leaves 0 and returns success
    // with nothing moved, which a reader sees as end of file.
    if (count == 0 && decision.shortBy > 0) return true;
  }
  ssize_t moved;
  do {
    moved = transfer(count);
  } while (moved < 0 && errno == EINTR);
  if (moved < 0) {
    SetError(errno);
    return false;
  }
  if (done) *done = static_cast<uint32_t>(moved);
  return true;
}

}  // namespace

bool ReadFile(Handle h, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  return DoTransfer(seam::Op::kRead, h, bytesToRead, bytesRead,
                    [&](uint32_t n) { return read(h.fd, buffer, n); });
}

bool WriteFile(Handle h, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
  return DoTransfer(seam::Op::kWrite, h, bytesToWrite, bytesWritten,
                    [&](uint32_t n) { return write(h.fd, buffer, n); });
}

bool ReadFileAt(Handle h, uint64_t offset, void* buffer, uint32_t bytesToRead,
                uint32_t* bytesRead) {
  // pread takes its own offset and leaves the file position alone, so this does not disturb
  // ReadFile or SetFilePointer on the same handle.
  return DoTransfer(seam::Op::kRead, h, bytesToRead, bytesRead,
                    [&](uint32_t n) { return pread(h.fd, buffer, n, static_cast<off_t>(offset)); });
}

bool WriteFileAt(Handle h, uint64_t offset, const void* buffer, uint32_t bytesToWrite,
                 uint32_t* bytesWritten) {
  return DoTransfer(seam::Op::kWrite, h, bytesToWrite, bytesWritten, [&](uint32_t n) {
    return pwrite(h.fd, buffer, n, static_cast<off_t>(offset));
  });
}

bool SetFilePointer(Handle h, int64_t distanceToMove) {
  if (lseek(h.fd, static_cast<off_t>(distanceToMove), SEEK_SET) < 0) {
    SetError(errno);
    return false;
  }
  return true;
}

bool FlushFileBuffers(Handle h) {
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  if (h.buffered && fdatasync(h.fd) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

void DropFileCache(Handle h) {
  // DONTNEED drops clean pages while dirty ones stay, so FlushFileBuffers must come first if later
  // reads are to reach the device. Offset 0 with length 0 means the whole file.
  if (h.valid() && h.buffered) posix_fadvise(h.fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool CloseHandle(Handle h) {
  if (!h.valid()) {
    SetError(EBADF);
    return false;
  }
  // Must come before close: once the number is free, another thread may open a file under it, and
  // a late NoteClosed would erase that file's entry.
  si::NoteClosed(h.fd);
  // Never retried: after EINTR the descriptor is gone on Linux.
  if (close(h.fd) != 0 && errno != EINTR) {
    SetError(errno);
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    SetError(errno);
    return false;
  }
  return true;
}

std::chrono::nanoseconds GetSystemTime() {
  if (si::g_clockSet.load(std::memory_order_acquire)) return si::TestClock();
  return std::chrono::steady_clock::now().time_since_epoch();
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& fileName) {
  // As on the platform, the default loses its trailing blanks.
  std::string_view fallback(defaultValue);
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) {
    fallback.remove_suffix(1);
  }
  if (fileName.empty()) return FitTo(fallback, capacity);
  const std::string path =
      fileName.find('/') == std::string::npos ? ConfigDirectory() + "/" + fileName : fileName;
  const std::optional<std::string> text = ReadProfile(path);
  if (!text) return FitTo(fallback, capacity);
  const auto value = FindProfileValue(*text, section, key);
  // A key present with nothing after '=' yields the empty value, not the default. FitTo copies
  // before `text`, which the view points into, goes away.
  return FitTo(value ? *value : fallback, capacity);
}

std::string ConfigDirectory() {
  if (auto dir = si::ConfigDirectoryOverride()) return *dir;
  return KORVANE_CONFIG_DIR;
}

std::string RawVolumePath(const std::string& driveText) {
  if (auto path = si::RawVolumePathOverride()) return *path;
  std::string mountPoint = driveText;
  while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
  const auto mount = FindMount(mountPoint);
  // FindMount gives the mount that holds the path, so for a plain directory, such as a mount point
  // with nothing mounted on it, that is the file system around it. Comparing the mount points
  // stops the raw path of that other device from being returned.
  if (!mount || mount->mountPoint != mountPoint) return {};
  return mount->source;
}

}  // namespace korvane
