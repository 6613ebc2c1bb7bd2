// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's throughput probe against fio on the same work file, row by row of the block-size
// sweep: on a fast loop drive and on a throttled, USB-like drive. Prints medians and ratios.
//
// fio's figure comes from its mean completion latency (block size over mean latency): its own
// bandwidth figure is computed from a runtime in whole milliseconds and runs low on short passes.
// Runs as root (it makes loop drives); otherwise it says why and does nothing.
//
// For looking into one row: KORVANE_BENCH_ROWS=2048,524288 (block sizes to run),
// KORVANE_BENCH_DRIVES=slow (or loop), KORVANE_BENCH_VERBOSE=1 (every round's figures on stderr),
// KORVANE_BENCH_ROUNDS=15.

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/measure/throughput_probe.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace {

using korvane::BlockPlan;
using korvane::ThroughputResult;

struct Row {
  uint32_t size;
  uint32_t count;
};

// The block-size sweep's rows.
constexpr Row kRows[] = {{1024, 200},  {2048, 200},  {4096, 150},  {8192, 100},
                         {16384, 80},  {32768, 80},  {65536, 50},  {131072, 50},
                         {262144, 50}, {524288, 30}, {1048576, 20}};
constexpr int kDefaultRounds = 5;

int Rounds() {
  const char* v = std::getenv("KORVANE_BENCH_ROUNDS");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : kDefaultRounds;
}
constexpr uint64_t kWorkFileBytes = korvane::kWorkFileSize;

bool Wanted(const char* variable, const std::string& item) {
  const char* list = std::getenv(variable);
  if (list == nullptr || *list == '\0') return true;
  const std::string padded = std::string(",") + list + ",";
  return padded.find("," + item + ",") != std::string::npos;
}

bool Verbose() {
  const char* v = std::getenv("KORVANE_BENCH_VERBOSE");
  return v != nullptr && *v != '\0' && *v != '0';
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0.0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Mean latency in ns of the `direction` ("read" or "write") section of fio's JSON output.
double MeanLatencyNs(const std::string& json, const std::string& direction) {
  size_t at = json.find("\"" + direction + "\" : {");
  if (at == std::string::npos) return 0.0;
  at = json.find("\"lat_ns\" : {", at);
  if (at == std::string::npos) return 0.0;
  at = json.find("\"mean\" : ", at);
  if (at == std::string::npos) return 0.0;
  return std::strtod(json.c_str() + at + 9, nullptr);
}

// KB/s of one fio pass of `row`: writes from the start of the file, or reads onward from where
// the probe's write pass ends, as the probe does.
double FioKBps(const std::string& file, const Row& row, bool write) {
  const uint64_t bytes = uint64_t{row.size} * row.count;
  std::string command = "fio --name=row --filename=" + Quote(file) +
                        " --bs=" + std::to_string(row.size) + " --direct=1 --ioengine=psync" +
                        " --io_size=" + std::to_string(bytes) + " --output-format=json";
  if (write) {
    command += " --rw=write --size=32M";
  } else {
    // The region from the probe's read position to the file's end; fio goes round it again
    // where the plan reaches past the end.
    command += " --rw=read --offset=" + std::to_string(bytes) +
               " --size=" + std::to_string(kWorkFileBytes - bytes);
  }
  command += " 2>/dev/null";
  std::string out;
  if (korvane::testing::RunCommand(command, &out) != 0) return 0.0;
  const double latNs = MeanLatencyNs(out, write ? "write" : "read");
  return latNs > 0 ? row.size / 1024.0 / (latNs / 1e9) : 0.0;
}

struct Figures {
  double probeWrite, probeRead, fioWrite, fioRead;
};

// Runs every row on the drive mounted at `mountPoint`; prints the table, returns the figures.
// `capWrite`/`capRead` (KB/s, 0 = none): a row that falls well short of the drive's cap on either
// side is bound by the host (CPU, wake-ups, the other processes), not by the drive; it is marked.
std::vector<Figures> RunDrive(const std::string& label, const std::string& mountPoint,
                              double capWrite = 0.0, double capRead = 0.0) {
  korvane::testing::RecordingPage page;
  const std::string program = mountPoint + "/korvane";
  korvane::testing::RunCommand("touch " + Quote(program));
  korvane::seam::SetModulePath(program);
  korvane::CreateWorkFile(&page);
  page.m_strWorkFile = korvane::GetWorkFilePath();
  korvane::seam::Reset();

  std::printf("\n%s (%s)\n", label.c_str(), mountPoint.c_str());
  std::printf("%-12s %12s %12s %7s   %12s %12s %7s\n", "row", "write korv", "write fio", "ratio",
              "read korv", "read fio", "ratio");
  std::vector<Figures> table;
  for (const Row& row : kRows) {
    if (!Wanted("KORVANE_BENCH_ROWS", std::to_string(row.size))) continue;
    std::vector<double> pw, pr, fw, fr;
    auto probe = [&] {
      BlockPlan plan{row.size, row.count};
      ThroughputResult result;
      korvane::RunThroughputProbe(&page, &plan, &result);
      pw.push_back(result.dWriteSpeed);
      pr.push_back(result.dReadSpeed);
    };
    auto fio = [&] {
      fw.push_back(FioKBps(page.m_strWorkFile, row, true));
      fr.push_back(FioKBps(page.m_strWorkFile, row, false));
    };
    // One unrecorded round first: the row's first transfers meet a drive, a server and caches
    // left in the previous row's state.
    probe();
    fio();
    pw.clear(), pr.clear(), fw.clear(), fr.clear();
    for (int round = 0; round < Rounds(); ++round) {
      // Alternate who goes first, so neither always meets the drive straight after the other.
      if (round % 2 == 0) {
        probe();
        fio();
      } else {
        fio();
        probe();
      }
      if (Verbose()) {
        std::fprintf(stderr, "  %u x %u round %d: write %.1f / %.1f  read %.1f / %.1f\n", row.size,
                     row.count, round, pw.back(), fw.back(), pr.back(), fr.back());
      }
    }
    Figures f{Median(pw), Median(pr), Median(fw), Median(fr)};
    table.push_back(f);
    char name[32];
    std::snprintf(name, sizeof name, "%uK x %u", row.size / 1024, row.count);
    const bool hostBound = (capWrite > 0 && std::min(f.probeWrite, f.fioWrite) < 0.9 * capWrite) ||
                           (capRead > 0 && std::min(f.probeRead, f.fioRead) < 0.9 * capRead);
    std::printf("%-12s %12.1f %12.1f %7.3f   %12.1f %12.1f %7.3f%s\n", name, f.probeWrite,
                f.fioWrite, f.fioWrite > 0 ? f.probeWrite / f.fioWrite : 0.0, f.probeRead,
                f.fioRead, f.fioRead > 0 ? f.probeRead / f.fioRead : 0.0,
                hostBound ? "  (host-bound)" : "");
    std::fflush(stdout);
  }
  korvane::DeleteFile(page.m_strWorkFile);
  return table;
}

}  // namespace

int main() {
  if (std::string why = korvane::testing::WhyNoDrives(); !why.empty()) {
    std::printf("probe-vs-fio: no drives on this machine: %s\n", why.c_str());
    return 0;
  }
  if (korvane::testing::RunCommand("fio --version >/dev/null 2>&1") != 0) {
    std::printf("probe-vs-fio: fio is not installed\n");
    return 0;
  }
  // Small blocks are bound by the host, not the drive: on a busy machine other processes would
  // decide their figures. Both sides (and the slow drive's server) inherit this priority and
  // the CPU below.
  setpriority(PRIO_PROCESS, 0, -15);
  // One CPU for the bench, fio and the slow drive's server: each small transfer is a chain of
  // wake-ups between them, and hops between CPUs would add their cost to both sides' figures.
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &cpus)) last = cpu;
    }
    if (last >= 0) {
      CPU_ZERO(&cpus);
      CPU_SET(last, &cpus);
      sched_setaffinity(0, sizeof cpus, &cpus);
    }
  }
  std::printf("KB/s, medians of %d alternating rounds; ratio = Korvane / fio\n", Rounds());

  if (Wanted("KORVANE_BENCH_DRIVES", "loop")) {
    std::string why;
    korvane::testing::TestDrive::Options options;
    options.fsType = "ext4";
    auto drive = korvane::testing::TestDrive::Make(options, &why);
    if (drive) {
      RunDrive("loop drive, ext4, --direct-io=on", drive->mountPoint());
    } else {
      std::printf("loop drive: cannot make it: %s\n", why.c_str());
    }
  }

  if (!Wanted("KORVANE_BENCH_DRIVES", "slow")) return 0;
  std::string why;
  korvane::testing::SlowDrive::Options options;
  options.writeMBps = 20.0;
  options.readMBps = 30.0;
  options.fsType = "ext4";
  auto slow = korvane::testing::SlowDrive::Make(options, &why);
  if (!slow) {
    std::printf("throttled drive: cannot make it: %s\n", why.c_str());
    return 0;
  }
  const std::vector<Figures> table =
      RunDrive("throttled drive, ext4, 20 MB/s write, 30 MB/s read", slow->mountPoint(),
               options.writeMBps * 1e6 / 1024, options.readMBps * 1e6 / 1024);

  double lo = 1e300, hi = 0.0;
  for (const Figures& f : table) {
    std::vector<double> ratios;
    if (f.fioWrite > 0) ratios.push_back(f.probeWrite / f.fioWrite);
    if (f.fioRead > 0) ratios.push_back(f.probeRead / f.fioRead);
    for (double r : ratios) {
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
  }
  if (hi == 0.0) lo = 0.0;
  std::printf("probe/fio ratio: min=%.3f max=%.3f\n", lo, hi);
  return 0;
}
