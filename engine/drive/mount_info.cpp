// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/mount_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services_internal.h"

namespace korvane {

namespace {

namespace si = seam::internal;
using internal::MountInfoLine;

// mountinfo escapes blank, tab, newline and backslash as a backslash and three octal digits.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
      // A first digit of at most 3 keeps the value within one byte. "\040" gives 0 * 64 + 4 * 8 +
      // 0 = 32, a blank. A backslash without three such digits is kept as it stands.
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

// The fields are views into `line` and live only as long as its text. A run of blanks separates
// once, so no field is ever empty.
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

std::vector<MountInfoLine> ReadMountInfo() {
  std::vector<MountInfoLine> lines;
  std::ifstream in("/proc/self/mountinfo");
  std::string text;
  while (std::getline(in, text)) {
    MountInfoLine line;
    // Lines that do not parse are left out, and the others keep the table's order, which the
    // device-number search in FindMountOf depends on.
    if (internal::ParseMountInfoLine(text, &line)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

bool ParseMountLine(std::string_view text, MountLine* out) {
  const std::vector<std::string_view> f = SplitBlanks(text);
  // id parent major:minor root mount-point options [optional...] - type source super-options
  if (f.size() < 9) return false;
  // The number of optional fields varies, so the lone "-" marks where the rest begins. In "41 28
  // 8:17 / /media/usb rw shared:5 - vfat /dev/sdb1 rw" it is field 7, which puts the type at 8,
  // the source at 9 and the super options at 10.
  std::size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  // Also catches a line with no "-" at all, where dash has run to the end. Type and source must be
  // there; super options may be missing.
  if (dash + 2 >= f.size()) return false;
  auto number = [](std::string_view field, uint64_t* value) {
    // strtoull needs a terminated string, which a view into the line is not.
    const std::string digits(field);
    char* end = nullptr;
    *value = std::strtoull(digits.c_str(), &end, 10);
    // The whole field has to be a number: "12x" is refused, and so is a field with no digits.
    return end != digits.c_str() && *end == '\0';
  };
  if (!number(f[0], &out->id) || !number(f[1], &out->parent)) return false;
  const std::string devNumbers(f[2]);
  if (std::sscanf(devNumbers.c_str(), "%u:%u", &out->major, &out->minor) != 2) return false;
  // Unescaped only after the split, or a blank inside a path would have cut it into two fields.
  out->root = Unescape(f[3]);
  out->mountPoint = Unescape(f[4]);
  out->mountOptions = Unescape(f[5]);
  out->fsType = Unescape(f[dash + 1]);
  out->source = Unescape(f[dash + 2]);
  out->superOptions = dash + 3 < f.size() ? Unescape(f[dash + 3]) : std::string();
  return true;
}

// A file that cannot be opened gives an empty list, which callers cannot tell from an empty table.
std::vector<MountLine> ReadMountTable(const std::string& path) {
  std::vector<MountLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    MountLine line;
    if (ParseMountLine(text, &line)) lines.push_back(std::move(line));
  }
  return lines;
}

bool internal::ParseMountInfoLine(std::string_view line, MountInfoLine* out) {
  // Parsed into a local first, so `out` is untouched when the line is refused.
  MountLine whole;
  if (!ParseMountLine(line, &whole)) return false;
  out->id = whole.id;
  out->major = whole.major;
  out->minor = whole.minor;
  out->root = std::move(whole.root);
  out->entry.mountPoint = std::move(whole.mountPoint);
  out->entry.fsType = std::move(whole.fsType);
  out->entry.source = std::move(whole.source);
  // The super options, not the per-mount ones, are what HasCompressOption gets to see through the
  // entry.
  out->entry.options = std::move(whole.superOptions);
  return true;
}

std::optional<MountEntry> internal::FindMountOf(const std::string& path, bool follow) {
  struct statx stx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (path.empty() || statx(AT_FDCWD, path.c_str(), flags, STATX_MNT_ID, &stx) != 0) {
    // An empty path never reaches statx, so errno would be stale and ENOENT is given instead.
    internal::SetLastError(path.empty() ? ENOENT : errno);
    return std::nullopt;
  }
  const std::vector<MountInfoLine> lines = ReadMountInfo();
  // The kernel sets this bit only if it filled in the id. An id names one mount exactly, even when
  // the same file system is mounted in several places.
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
  internal::SetLastError(ENOENT);
  return std::nullopt;
}

bool internal::HasCompressOption(const std::string& options) {
  std::size_t pos = 0;
  while (pos <= options.size()) {
    std::size_t end = options.find(',', pos);
    if (end == std::string::npos) end = options.size();
    const std::string_view option(options.data() + pos, end - pos);
    // Tested at the start of each option, so "nocompress=x" does not count. In
    // "rw,compress=zstd:1" the second round starts at 3, right after the comma, and matches.
    if (option.starts_with("compress=") || option.starts_with("compress-force=")) return true;
    pos = end + 1;
  }
  return false;
}

std::optional<MountEntry> FindMountOfDevice(const std::string& devicePath) {
  struct stat dev {};
  // Device numbers are compared, not names, and stat follows links, so a symlink to the device
  // finds its mount as well. With several mounts, the first in the table wins.
  if (::stat(devicePath.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode)) return std::nullopt;
  for (const MountInfoLine& line : ReadMountInfo()) {
    struct stat src {};
    // Sources such as "tmpfs" are no paths; without the '/' test, stat would look for them in the
    // current directory.
    if (line.entry.source.empty() || line.entry.source[0] != '/' ||
        ::stat(line.entry.source.c_str(), &src) != 0 || !S_ISBLK(src.st_mode) ||
        src.st_rdev != dev.st_rdev)
      continue;
    return line.entry;
  }
  return std::nullopt;
}

std::optional<MountEntry> FindMount(const std::string& path) {
  return internal::FindMountOf(path, true);
}

std::string DriveTextOf(const std::string& path) {
  const auto mount = FindMount(path);
  return mount ? mount->mountPoint : std::string();
}

std::string DriveRootOf(const std::string& path) {
  std::string text = DriveTextOf(path);
  // "/" already ends as it should, and an empty text must stay empty, or a failed lookup would
  // turn into the root directory.
  if (text.empty() || text.back() == '/') return text;
  return text + "/";
}

std::string RawVolumePath(const std::string& driveText) {
  if (auto path = si::RawVolumePathOverride()) return *path;
  std::string mountPoint = driveText;
  while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
  const auto mount = FindMount(mountPoint);
  // FindMount answers for any path inside a mount, so "/media/usb/docs" would yield the stick's
  // device. Only the mount point itself is accepted, with trailing slashes removed above because
  // the table has none.
  if (!mount || mount->mountPoint != mountPoint) return {};
  return mount->source;
}

}  // namespace korvane
