// SPDX-License-Identifier: GPL-3.0-or-later
// How long Korvane's read-only scan takes to read a whole drive next to the field's read-only
// test, badblocks in its default mode (it only reads), on the same device. Needs root (loop
// devices, FUSE); prints figures, never fails.
//
// Two simulated sticks, raw devices without a file system, filled with random bytes first (a
// stick in use holds data, and the image is then no sparse file): a 2 GiB one unthrottled (a
// pass there takes more than a moment), and a 128 MiB one throttled to 20/30 MB/s write/read (a
// real stick's speed). On each, four runs a round: the real korvane-raw (`korvane-raw
// --no-history read-scan DEVICE`, its opening and closing included), the scan in this process
// (ReadScanDrive on the device opened read-only), badblocks -b 4096 -c 256 (1 MiB transfers, as
// the scan reads) and badblocks with its default blocks (64 KiB transfers). Both read unbuffered
// (badblocks uses O_DIRECT unless told -B). Three rounds, the order reversed every other round,
// after one unrecorded pass of each.
//
// The ratio is badblocks' time over the read-only scan's, the median of the rounds' ratios.
// Goal: ratio >= 0.95 against badblocks -b 4096 -c 256 (the read-only scan at least as fast as
// the peer, within 5 %). Last lines:
//   read-scan fast ratio=<korvane-raw> inprocess_ratio=<x> default_ratio=<korvane-raw against
//     badblocks' default blocks> readscan_mbps=<m> badblocks_mbps=<m>
//   read-scan throttled ratio=...
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "engine/drive/block_device.h"
#include "engine/raw/raw_sink.h"
#include "engine/read_scan/read_scan.h"
#include "tests/support/test_drive.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr uint64_t kMiB = 1ull << 20;

using korvane::bench::Run;

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each tool's pass over the device: its seconds, or 0 where it did not read the whole device
// cleanly (it says why).
double InProcess(const std::string& device) {
  const auto t0 = Clock::now();
  int error = 0;
  auto drive = korvane::PosixBlockDevice::Open(device, &error, false);
  if (!drive) {
    std::printf("in-process: cannot open %s (errno %d)\n", device.c_str(), error);
    return 0.0;
  }
  korvane::NullSink quiet;
  const korvane::ReadScanReport r = korvane::ReadScanDrive(*drive, quiet, {});
  const double s = SecondsSince(t0);
  if (r.end != korvane::ReadScanReport::End::kCompleted || r.readMiB != r.mibCount ||
      r.unreadableMiB != 0) {
    std::printf("in-process: did not read cleanly (%llu of %llu MiB, %llu unreadable)\n",
                static_cast<unsigned long long>(r.readMiB),
                static_cast<unsigned long long>(r.mibCount),
                static_cast<unsigned long long>(r.unreadableMiB));
    return 0.0;
  }
  return s;
}

double Helper(const std::string& device) {
#ifdef KORVANE_RAW_HELPER
  const auto t0 = Clock::now();
  int status = 0;
  const std::string out =
      Run(std::string(KORVANE_RAW_HELPER) + " --no-history read-scan " + device, &status);
  const double s = SecondsSince(t0);
  // Exit 0: every MiB read (slow stretches alone are no fault of the run).
  if (status != 0) {
    std::printf("korvane-raw: status %d: %s\n", status, out.c_str());
    return 0.0;
  }
  return s;
#else
  (void)device;
  return 0.0;
#endif
}

double Badblocks(const std::string& badblocks, const std::string& blocks,
                 const std::string& device) {
  const auto t0 = Clock::now();
  int status = 0;
  const std::string out = Run(badblocks + blocks + " " + device, &status);
  const double s = SecondsSince(t0);
  if (status != 0 || !out.empty()) {
    std::printf("badblocks%s: status %d: %s\n", blocks.c_str(), status, out.c_str());
    return 0.0;
  }
  return s;
}

struct Tool {
  const char* name;
  std::function<double()> pass;
  std::vector<double> seconds;
};

// The rounds on one device; the machine-readable line for the end.
std::string Measure(const char* what, const std::string& device, uint64_t bytes,
                    const std::string& badblocks) {
  std::vector<Tool> tools = {
      {"korvane-raw read-scan", [&] { return Helper(device); }, {}},
      {"in-process read-scan", [&] { return InProcess(device); }, {}},
      {"badblocks -b 4096 -c 256",
       [&] { return Badblocks(badblocks, " -b 4096 -c 256", device); },
       {}},
      {"badblocks (default blocks)", [&] { return Badblocks(badblocks, "", device); }, {}},
  };
  auto mbps = [bytes](double s) { return s > 0 ? static_cast<double>(bytes) / s / 1e6 : 0.0; };
  for (Tool& t : tools) t.pass();
  std::vector<double> ratio, inProcessRatio, defaultRatio;
  for (int round = 1; round <= kRounds; ++round) {
    // Who goes first changes every round, so a drift in the machine's load favours none.
    for (std::size_t i = 0; i < tools.size(); ++i) {
      Tool& t = tools[round % 2 == 1 ? i : tools.size() - 1 - i];
      t.seconds.push_back(t.pass());
    }
    std::printf("round %d (%s):\n", round, what);
    for (const Tool& t : tools)
      std::printf("  %-28s %7.2f s %8.1f MB/s\n", t.name, t.seconds.back(), mbps(t.seconds.back()));
    auto over = [&](std::size_t theirs, std::size_t ours) {
      const double a = tools[theirs].seconds.back(), b = tools[ours].seconds.back();
      return a > 0 && b > 0 ? a / b : 0.0;
    };
    ratio.push_back(over(2, 0));
    inProcessRatio.push_back(over(2, 1));
    defaultRatio.push_back(over(3, 0));
    std::printf(
        "  badblocks/read-scan time: %.3f (korvane-raw), %.3f (in-process), %.3f "
        "(korvane-raw against badblocks' default blocks)\n",
        ratio.back(), inProcessRatio.back(), defaultRatio.back());
    std::fflush(stdout);
  }
  std::printf("medians (%s):", what);
  for (const Tool& t : tools) std::printf(" %s %.1f MB/s;", t.name, mbps(Median(t.seconds)));
  std::printf("\n");
  char line[256];
  std::snprintf(line, sizeof line,
                "read-scan %s ratio=%.3f inprocess_ratio=%.3f default_ratio=%.3f "
                "readscan_mbps=%.1f badblocks_mbps=%.1f",
                what, Median(ratio), Median(inProcessRatio), Median(defaultRatio),
                mbps(Median(tools[0].seconds)), mbps(Median(tools[2].seconds)));
  return line;
}

// The stick's bytes made random, at full speed, whatever its rate afterwards.
bool Fill(const std::string& device, uint64_t mib) {
  int status = 0;
  const std::string out =
      Run("dd if=/dev/urandom of=" + device + " bs=1M count=" + std::to_string(mib) +
              " oflag=direct conv=fsync status=none",
          &status);
  if (status != 0) std::printf("filling %s: status %d: %s\n", device.c_str(), status, out.c_str());
  return status == 0;
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::puts("read_scan_vs_badblocks: needs root (loop devices and FUSE); nothing measured");
    return 0;
  }
  if (const std::string why = korvane::testing::WhyNoDrives(); !why.empty()) {
    std::printf("read_scan_vs_badblocks: no simulated drives here (%s); nothing measured\n",
                why.c_str());
    return 0;
  }
  int rc = 0;
  const std::string badblocks = Run("command -v badblocks", &rc);
  if (rc != 0) {
    std::puts("read_scan_vs_badblocks: badblocks (e2fsprogs) not found; nothing measured");
    return 0;
  }
#ifndef KORVANE_RAW_HELPER
  std::puts("read_scan_vs_badblocks: built without korvane-raw; its rows read 0");
#endif
  // On a shared machine every tool (and the drive's server, started from here) keeps the CPU it
  // needs; the children inherit this.
  ::setpriority(PRIO_PROCESS, 0, -10);
  struct Drive {
    const char* what;
    uint64_t mib;
    double writeMBps, readMBps;
  };
  const Drive drives[] = {{"fast", 2048, 0, 0}, {"throttled", 128, 20, 30}};
  std::vector<std::string> last;
  for (const Drive& d : drives) {
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = d.mib * kMiB;
    o.fsType = "";
    o.writeMBps = o.readMBps = 0;
    std::string why;
    auto drive = korvane::testing::SlowDrive::Make(o, &why);
    if (!drive || !Fill(drive->device(), d.mib)) {
      std::printf("%s drive: %s; not measured\n", d.what, drive ? "not filled" : why.c_str());
      last.push_back(std::string("read-scan ") + d.what + " not measured");
      continue;
    }
    drive->SetRates(d.writeMBps, d.readMBps);
    std::printf("device %s: %llu MiB simulated stick, %s\n", drive->device().c_str(),
                static_cast<unsigned long long>(d.mib),
                d.readMBps > 0 ? "throttled 20/30 MB/s write/read" : "unthrottled");
    std::fflush(stdout);
    last.push_back(Measure(d.what, drive->device(), d.mib * kMiB, badblocks));
  }
  std::puts(
      "(ratio: badblocks -b 4096 -c 256 time / korvane-raw read-scan time, median of 3 "
      "rounds; goal >= 0.95)");
  for (const std::string& line : last) std::puts(line.c_str());
  return 0;
}
