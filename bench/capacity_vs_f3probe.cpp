// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's counterfeit-capacity check against f3probe (non-destructive default) on simulated
// sticks throttled to 20 MB/s write, 30 MB/s read. Per row, alternating who goes first: both
// verdicts and real sizes, both times, the ratio, Korvane's peak RSS and longest freeze. Korvane
// runs in a child process so that its peak RSS is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/services_seam.h"
#include "engine/raw/raw_seam.h"
#include "engine/scan/scan_seam.h"
#include "tests/support/test_drive.h"

using korvane::CapacityReport;
using korvane::testing::SlowDrive;
using Fake = SlowDrive::Fake;
constexpr uint64_t kMiB = 1ull << 20;

struct Row {
  const char* name;
  uint64_t claimedMiB, realMiB;
  Fake fake;
  uint64_t cacheMiB;
  bool fast = false;  // unthrottled, as a USB 3 stick at a few hundred MB/s
  bool big = false;   // sizes people buy; only when asked for ("big"): hours of warming else
};

struct Outcome {
  std::string kind;  // good / limbo / wraparound / damaged / ?
  double realMiB = 0, seconds = 0, rssMiB = 0, freeze = 0;
};

const char* KindWord(CapacityReport::Kind k) {
  switch (k) {
    case CapacityReport::Kind::kGood:
      return "good";
    case CapacityReport::Kind::kDamaged:
      return "damaged";
    case CapacityReport::Kind::kLimbo:
      return "limbo";
    case CapacityReport::Kind::kWraparound:
      return "wraparound";
  }
  return "?";
}

// The check of `target` (a device, or a path on a mounted drive) in a child process; `rawView`,
// when given, is written instead of the mounted device (the kernel refuses writes under a mount).
Outcome RunKorvane(const std::string& target, const std::string& rawView = "") {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (!rawView.empty()) korvane::seam::SetRawVolumePath(rawView);
    korvane::NullSink quiet;
    const CapacityReport r = korvane::CheckCapacity(target, quiet);
    char buf[256];
    const int n =
        std::snprintf(buf, sizeof buf, "%s %.3f %.4f\n",
                      r.end == CapacityReport::End::kCompleted ? KindWord(r.kind) : "unfinished",
                      static_cast<double>(r.realBytes) / kMiB, r.longestFreezeSeconds);
    (void)!::write(fds[1], buf, n);
    ::_exit(r.end == CapacityReport::End::kCompleted ? 0 : 1);
  }
  ::close(fds[1]);
  char buf[256] = {};
  (void)!::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  char kind[32] = {};
  std::sscanf(buf, "%31s %lf %lf", kind, &o.realMiB, &o.freeze);
  o.kind = kind;
  o.rssMiB = ru.ru_maxrss / 1024.0;
  return o;
}

Outcome RunF3probe(const std::string& device) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string out;
  korvane::testing::RunCommand("f3probe " + device, &out);
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::smatch m;
  if (out.find("is the real thing") != std::string::npos)
    o.kind = "good";
  else if (std::regex_search(out, m, std::regex("counterfeit of type (\\w+)")))
    o.kind = m[1];
  else if (out.find("damaged") != std::string::npos)
    o.kind = "damaged";
  else
    o.kind = "?";
  // The usable size in blocks and the block size as a power of two: exact, where its sizes in
  // GB carry only two decimals.
  std::smatch b;
  if (std::regex_search(out, m, std::regex("Usable\\*? size:[^(]*\\((\\d+) blocks\\)")) &&
      std::regex_search(out, b, std::regex("Physical block size:[^(]*\\(2\\^(\\d+) Bytes\\)")))
    o.realMiB = std::stod(m[1]) * static_cast<double>(1ull << std::stoi(b[1])) / kMiB;
  // f3probe names no usable size for a drive it finds real: the whole drive is.
  if (o.kind == "good" && o.realMiB == 0) o.realMiB = -1;
  return o;
}

// The simulated stick serves a sparse image: the first read of each part of it costs the host
// several times a later one. Read once before either tool runs, so that neither pays for going
// first.
void Warm(const std::string& device) {
  korvane::testing::RunCommand("dd if=" + device +
                               " of=/dev/null bs=4M iflag=direct status=none 2>/dev/null");
}

bool Right(Outcome o, const Row& r) {
  if (o.realMiB < 0) o.realMiB = static_cast<double>(r.claimedMiB);
  const std::string want = r.realMiB == r.claimedMiB ? "good"
                           : r.fake == Fake::kWrap   ? "wraparound"
                                                     : "limbo";
  return o.kind == want && std::abs(o.realMiB - static_cast<double>(r.realMiB)) <= 1.0;
}

// With an argument, only the rows whose name contains it.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  ::setpriority(PRIO_PROCESS, 0, -15);
  // The check's recovery records go to a scratch directory, not the system's.
  char scratch[] = "/var/tmp/korvane-capbench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;
  korvane::raw_seam::SetRecordRoot(std::string(scratch) + "/state");
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{scratch};
  const Row rows[] = {
      {"honest 512M", 512, 512, Fake::kHonest, 0},
      {"honest 1G", 1024, 1024, Fake::kHonest, 0},
      {"wrap 1G@512M", 1024, 512, Fake::kWrap, 0},
      {"wrap 2G@256M", 2048, 256, Fake::kWrap, 0},
      {"wrap 2G@32M", 2048, 32, Fake::kWrap, 0},
      {"wrap 1G@300M", 1024, 300, Fake::kWrap, 0},
      {"wrap 2G@256M c16", 2048, 256, Fake::kWrap, 16},
      {"zeros 2G@256M", 2048, 256, Fake::kDropZeros, 0},
      {"garbage 1G@700M", 1024, 700, Fake::kDropGarbage, 0},
      {"zeros 1G@437M c16", 1024, 437, Fake::kDropZeros, 16},
      {"fast honest 1.5G", 1536, 1536, Fake::kHonest, 0, true},
      {"fast zeros 2G@512M", 2048, 512, Fake::kDropZeros, 0, true},
      {"fast wrap 2G@512M", 2048, 512, Fake::kWrap, 0, true},
      {"fast garbage 1G@700M", 1024, 700, Fake::kDropGarbage, 0, true},
      // Sizes and caches the rows above do not have.
      {"fast honest 777M", 777, 777, Fake::kHonest, 0, true},
      {"fast zeros 2G@600M c256", 2048, 600, Fake::kDropZeros, 256, true},
      {"fast wrap 1200M@376M", 1200, 376, Fake::kWrap, 0, true},
      {"fast garbage 3G@1100M c64", 3072, 1100, Fake::kDropGarbage, 64, true},
      {"fast honest 2500M", 2500, 2500, Fake::kHonest, 0, true},
      // Sizes people buy, throttled: run with the argument "big".
      {"big honest 64G", 65536, 65536, Fake::kHonest, 0, false, true},
      {"big wrap 64G@8G", 65536, 8192, Fake::kWrap, 0, false, true},
      {"big zeros 64G@8G", 65536, 8192, Fake::kDropZeros, 0, false, true},
      {"big honest 256G", 262144, 262144, Fake::kHonest, 0, false, true},
      {"big wrap 256G@32G", 262144, 32768, Fake::kWrap, 0, false, true},
      {"big zeros 256G@32G", 262144, 32768, Fake::kDropZeros, 0, false, true},
  };
  std::printf("%-26s %-22s %-22s %8s %8s %6s %7s %7s\n", "drive", "korvane", "f3probe", "k s",
              "f3 s", "ratio", "rss MiB", "freeze");
  int kRight = 0, fRight = 0, n = 0;
  std::vector<double> ratios, fastRatios, bigRatios;
  for (const Row& row : rows) {
    if (std::string(row.name).find(only) == std::string::npos) continue;
    if (row.big && only.find("big") == std::string::npos) continue;
    SlowDrive::Options o;
    o.sizeBytes = row.claimedMiB * kMiB;
    o.realBytes = row.realMiB * kMiB;
    o.fake = row.fake;
    o.cacheBytes = row.cacheMiB * kMiB;
    o.fsType = "";
    o.writeMBps = row.fast ? 0 : 20;
    o.readMBps = row.fast ? 0 : 30;
    std::string why;
    auto drive = SlowDrive::Make(o, &why);
    if (!drive) {
      std::printf("%-26s skipped: %s\n", row.name, why.c_str());
      continue;
    }
    // A big stick's image is read at the throttled rate: warming it would take hours. Who goes
    // first alternates all the same.
    if (!row.big) Warm(drive->device());
    Outcome k, f;
    if (n % 2 == 0) {
      k = RunKorvane(drive->device());
      f = RunF3probe(drive->device());
    } else {
      f = RunF3probe(drive->device());
      k = RunKorvane(drive->device());
    }
    ++n;
    const bool kr = Right(k, row), fr = Right(f, row);
    kRight += kr;
    fRight += fr;
    const double ratio = k.seconds / std::max(f.seconds, 1e-6);
    if (kr && fr) (row.big ? bigRatios : row.fast ? fastRatios : ratios).push_back(ratio);
    char ks[64], fs[64];
    std::snprintf(ks, sizeof ks, "%s %.0fM%s", k.kind.c_str(), k.realMiB, kr ? "" : " WRONG");
    std::snprintf(fs, sizeof fs, "%s %.0fM%s", f.kind.c_str(), f.realMiB, fr ? "" : " WRONG");
    // No file system, nothing to freeze: "-".
    char freeze[16] = "-";
    if (k.freeze > 0) std::snprintf(freeze, sizeof freeze, "%.3f", k.freeze);
    std::printf("%-26s %-22s %-22s %8.2f %8.2f %6.2f %7.1f %7s\n", row.name, ks, fs, k.seconds,
                f.seconds, ratio, k.rssMiB, freeze);
    std::fflush(stdout);
  }
  // Freezes only happen on a mounted drive: the honest 512M stick again, ext4 on it, checked
  // from its mount point through an unmounted view (f3probe does not take a mounted drive).
  if (std::string("mounted ext4 512M").find(only) != std::string::npos) {
    SlowDrive::Options o;
    o.sizeBytes = 512 * kMiB;
    o.fsType = "ext4";
    o.writeMBps = 20;
    o.readMBps = 30;
    std::string why;
    auto drive = SlowDrive::Make(o, &why);
    if (!drive) {
      std::printf("%-26s skipped: %s\n", "mounted ext4 512M", why.c_str());
    } else {
      const Outcome k = RunKorvane(drive->mountPoint(), drive->AttachRawView());
      char ks[64];
      std::snprintf(ks, sizeof ks, "%s %.0fM%s", k.kind.c_str(), k.realMiB,
                    k.kind == "good" && k.realMiB == 512 ? "" : " WRONG");
      std::printf("%-26s %-22s %-22s %8.2f %8s %6s %7.1f %7.3f\n", "mounted ext4 512M", ks,
                  "(not run: mounted)", k.seconds, "-", "-", k.rssMiB, k.freeze);
    }
  }
  std::printf("capacity verdicts: korvane %d/%d right, f3probe %d/%d right\n", kRight, n, fRight,
              n);
  auto print = [](const char* what, std::vector<double> r) {
    if (r.empty()) {
      std::printf("capacity/f3probe time ratio%s: median=- max=-\n", what);
      return;
    }
    std::sort(r.begin(), r.end());
    const std::size_t m = r.size();
    const double median = m % 2 ? r[m / 2] : (r[m / 2 - 1] + r[m / 2]) / 2;
    std::printf("capacity/f3probe time ratio%s: median=%.2f max=%.2f\n", what, median, r.back());
  };
  print("", ratios);
  print(" (fast sticks; goal median <= 1.0)", fastRatios);
  if (only.find("big") != std::string::npos)
    print(" (64 and 256 GiB sticks, throttled; goal <= 0.5)", bigRatios);
  else
    std::puts("(the 64 and 256 GiB rows run with the argument \"big\")");
  return 0;
}
