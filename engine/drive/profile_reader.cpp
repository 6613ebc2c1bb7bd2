// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "engine/drive/services_internal.h"

#ifndef KORVANE_CONFIG_DIR
// Applies only when the build does not define its own directory.
#define KORVANE_CONFIG_DIR "/etc"
#endif

namespace korvane {

namespace {

namespace si = seam::internal;

constexpr std::size_t kMaxProfileBytes = 4u << 20;  // far beyond any real profile

// '\n' is absent because lines are already split there; '\r' is included so that files with CRLF
// line ends read the same.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters, independent of the locale; bytes of non-ASCII characters must match
// exactly.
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
  // One unit of the capacity is reserved, as for a C string's terminator, so capacity 1 gives an
  // empty string; 0 is handled apart because 0 - 1 would wrap around.
  if (capacity == 0) return {};
  std::size_t keep = std::min(value.size(), capacity - 1);
  // value[keep] is the first byte dropped. If it is a continuation byte, the cut lies inside a
  // character and moves back to its lead byte. For "aé" (61 C3 A9) and capacity 3, keep goes from
  // 2 to 1 and "a" remains. Three steps are enough for the longest UTF-8 sequence.
  if (keep < value.size()) {
    std::size_t back = 0;
    while (keep > 0 && back < 3 && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) {
      --keep;
      ++back;
    }
  }
  return std::string(value.substr(0, keep));
}

// Reads at most kMaxProfileBytes of a regular file; nullopt when it is missing or not a file.
std::optional<std::string> ReadProfile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before fstat can refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  // The last read may overshoot the limit by part of a buffer, which the resize below cuts off. A
  // read error ends the loop and keeps what was read so far.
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

// The result is a view into `text`, which must outlive it. An empty value is still a find, so
// "key=" gives an empty string and not the default.
std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  // A UTF-8 byte order mark would otherwise stick to the first line and hide a section header
  // there.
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
      // Without a closing bracket, find gives npos and the rest of the line is the name.
      name = Trim(name.substr(0, name.find(']')));
      inSection = EqualsNoCase(name, section);
      continue;
    }
    if (!inSection) continue;
    // Splits at the first '=', so the value may contain more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualsNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Both ends must carry the same quote character, and a lone quote is left as it is. Blanks
    // inside the quotes survive because trimming came first.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& fileName) {
  // As on the platform, the default loses its trailing blanks.
  std::string_view fallback(defaultValue);
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) {
    fallback.remove_suffix(1);
  }
  if (fileName.empty()) return FitTo(fallback, capacity);
  // Any slash makes the name a path used as given, so "./a.ini" is relative to the current
  // directory, while "a.ini" goes to the configuration directory.
  const std::string path =
      fileName.find('/') == std::string::npos ? ConfigDirectory() + "/" + fileName : fileName;
  const std::optional<std::string> text = ReadProfile(path);
  if (!text) return FitTo(fallback, capacity);
  const auto value = FindProfileValue(*text, section, key);
  // FitTo copies the view while `text` is still alive.
  return FitTo(value ? *value : fallback, capacity);
}

std::string ConfigDirectory() {
  if (auto dir = si::ConfigDirectoryOverride()) return *dir;
  return KORVANE_CONFIG_DIR;
}

}  // namespace korvane
