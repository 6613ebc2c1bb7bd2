// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes for the speed threshold: as the text of a value for the number parser, and as
// a whole profile file (or one value in it) for the threshold reader. Beyond "no crash, no hang"
// (the sanitizers and libFuzzer's timeout), every threshold must be finite, and the parser must
// agree with the C library's strtod wherever both read the same grammar.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/drive/services_seam.h"
#include "engine/measure/scenario_tests.h"
#include "engine/measure/speed_number.h"

namespace {

std::string g_dir;

void RemoveDir() {
  if (g_dir.empty()) return;
  unlink((g_dir + "/Korvane.ini").c_str());
  rmdir(g_dir.c_str());
}

const std::string& ProfileDir() {
  if (g_dir.empty()) {
    // A profile is written for every input: in memory where the machine allows.
    char shm[] = "/dev/shm/korvane-fuzz-XXXXXX";
    char tmp[] = "/tmp/korvane-fuzz-XXXXXX";
    const char* name = mkdtemp(shm);
    if (name == nullptr) name = mkdtemp(tmp);
    if (name == nullptr) std::abort();
    g_dir = name;
    std::atexit(RemoveDir);
    korvane::seam::SetConfigDirectory(g_dir);
  }
  return g_dir;
}

[[noreturn]] void Fail(const char* what, std::string_view text, double ours, double theirs) {
  std::fprintf(stderr, "%s: text \"%.*s\" parsed as %.17g, strtod %.17g\n", what,
               static_cast<int>(text.size()), text.data(), ours, theirs);
  std::abort();
}

bool IsClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// strtod also reads hexadecimal, inf and nan; outside those the two grammars are the same.
bool StrtodReadsTheSameNumber(const char* p) {
  while (IsClassicSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  return IsDigit(p[0]) || (p[0] == '.' && IsDigit(p[1]));
}

void CheckNumber(std::string_view text) {
  const double ours = korvane::ParseSpeedNumber(text);
  if (!std::isfinite(ours)) Fail("not finite", text, ours, 0.0);

  const std::string cText(text.data(), text.size());  // strtod stops at the first NUL, as we do
  if (!StrtodReadsTheSameNumber(cText.c_str())) {
    if (ours != 0.0) Fail("a number where strtod's extra grammar starts", text, ours, 0.0);
    return;
  }
  errno = 0;
  const double theirs = std::strtod(cText.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(theirs)) {
    if (ours != std::copysign(DBL_MAX, theirs)) Fail("overflow not clamped", text, ours, theirs);
  } else if (errno == ERANGE) {
    if (ours != theirs && ours != 0.0) Fail("underflow", text, ours, theirs);
  } else if (ours != theirs) {
    Fail("differs from strtod", text, ours, theirs);
  }
}

void CheckReader(std::string_view data, bool asValue) {
  const std::string path = ProfileDir() + "/Korvane.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (asValue) out << "[DiskInfo]\nszGMFiles=";
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  for (const char* key : {"szGMiniFiles", "szGSmallFiles", "szGMFiles"}) {
    const double threshold =
        korvane::ReadSpeedThreshold(korvane::kProfileFileName, korvane::kProfileSection, key, -1.5);
    if (!std::isfinite(threshold)) Fail("threshold not finite", data, threshold, 0.0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  CheckNumber(data);
  if (size > 0) CheckReader(data.substr(1), (bytes[0] & 1) != 0);
  return 0;
}
