// SPDX-License-Identifier: GPL-3.0-or-later
// Many sticks at once: korvane-raw (its test build, records in a scratch folder) checks 1, 2, 4
// and 8 simulated sticks in one run, and each stick alone. Needs root; prints figures, never fails.
//
// The sticks: honest ones are image files on loop devices, counterfeit ones FUSE files
// (slow_drive_fs.py, uncapped) on loop devices; every loop is throttled in the kernel to 20 MiB/s
// write and 30 MiB/s read by one blkio cgroup (v1) with a line per device, which throttles each
// device at its own limit and costs no CPU. Only the helper and what it forks run in the cgroup.
//
// Per row: the batch's wall time, the slowest of its sticks alone, their ratio (goal <= 1.10),
// how many verdicts were right (exit status per stick, and a counterfeit's real capacity), and
// Korvane's CPU per stick (getrusage of the helper and the workers and guardians it reaped, over
// the seconds its sticks ran; goal <= 5 % of one core).
//   bench_batch [capacity] [scan] [--rounds N]   the checks (capacity alone by default), and how
//                                                many rounds the medians are taken over (3)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/batch_sticks.h"
#include "engine/raw/raw_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvane::bench;
constexpr double kGoalRatio = 1.10;
constexpr double kGoalCpuPercent = 5.0;
constexpr int kBatchSizes[] = {1, 2, 4, 8};

// What one stick's worker said: its end and where it found the real capacity.
struct StickResult {
  int status = -1;
  std::optional<uint64_t> realEdge;
  bool alias = false;  // some region held another position's data
  double endSeconds = 0;
};

struct Run {
  int status = -1;
  double seconds = 0, cpuSeconds = 0;
  std::vector<StickResult> sticks;
  std::string lastLine;  // for a run that went wrong
};

// `args` in the cgroup, standard input and output on `in` and `out` (-1: /dev/null), standard
// error appended to `log` (in the scratch folder: the usage text of a helper that takes one target
// would fill the table otherwise).
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env, int in, int out,
            const std::string& log, const Throttle& throttle) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (!throttle.Join(::getpid()) || null < 0 || err < 0) ::_exit(127);
  ::dup2(in >= 0 ? in : null, 0);
  ::dup2(out >= 0 ? out : null, 1);
  ::dup2(err, 2);
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

int Wait(pid_t pid, struct rusage* ru = nullptr) {
  int status = 0;
  struct rusage ignored {};
  while (::wait4(pid, &status, 0, ru != nullptr ? ru : &ignored) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each device written and read at once with O_DIRECT (the first 32 MiB of fresh sticks, zeros
// over zeros): what the cgroup lets through per device.
void CheckThrottle(const std::vector<std::string>& devices, const std::string& scratch,
                   const Throttle& throttle) {
  for (const char* dir : {"write", "read"}) {
    const bool write = dir[0] == 'w';
    std::vector<std::pair<pid_t, std::size_t>> pids;
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string& d = devices[i];
      std::vector<std::string> args = {"dd", "bs=1M", "count=32"};
      if (write) {
        args.insert(args.end(), {"if=/dev/zero", "of=" + d, "oflag=direct", "conv=notrunc"});
      } else {
        args.insert(args.end(), {"if=" + d, "of=/dev/null", "iflag=direct"});
      }
      const std::string log = scratch + "/dd-" + dir + std::to_string(i) + ".log";
      pids.emplace_back(Spawn(args, {}, -1, -1, log, throttle), i);
    }
    // Each timed when it ends, in whatever order they end.
    double slowest = 1e9, fastest = 0;
    std::string failed;
    while (!pids.empty()) {
      ::usleep(2000);
      for (auto it = pids.begin(); it != pids.end();) {
        int status = 0;
        if (::waitpid(it->first, &status, WNOHANG) != it->first) {
          ++it;
          continue;
        }
        const double rate = 32.0 / std::chrono::duration<double>(Clock::now() - t0).count();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          slowest = std::min(slowest, rate);
          fastest = std::max(fastest, rate);
        } else {
          std::ifstream in(scratch + "/dd-" + dir + std::to_string(it->second) + ".log");
          std::string why;
          std::getline(in, why);
          failed += "; dd on " + devices[it->second] + " failed: " + why;
        }
        it = pids.erase(it);
      }
    }
    std::printf("throttle check, %zu sticks at once, %s: %.1f to %.1f MiB/s each%s\n",
                devices.size(), dir, slowest, fastest, failed.c_str());
  }
}

// The helper over `devices` in the cgroup, with its standard input held open (its end would be a
// stop) until its output ends.
Run RunHelper(const std::string& helper, const std::string& recordRoot, const std::string& check,
              const std::vector<std::string>& devices, const Throttle& throttle,
              const std::string& log) {
  Run run;
  run.sticks.resize(devices.size());
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return run;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return run;
  }
  std::vector<std::string> args = {helper, "--gui", check};
  args.insert(args.end(), devices.begin(), devices.end());
  const auto t0 = Clock::now();
  const pid_t pid =
      Spawn(args, {"KORVANE_TEST_RECORD_ROOT=" + recordRoot}, in[0], out[1], log, throttle);
  ::close(in[0]);
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while (lines != nullptr && (n = ::getline(&buf, &cap, lines)) > 0) {
    std::string_view line(buf, static_cast<size_t>(n));
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::size_t at = 0;
    std::string_view message = line;
    if (devices.size() > 1) {
      const auto tagged = korvane::raw::DecodeStickLine(line);
      if (!tagged || tagged->stick >= devices.size()) continue;
      at = tagged->stick;
      message = tagged->message;
    }
    const auto m = korvane::raw::DecodeMessage(message);
    if (!m) continue;
    StickResult& r = run.sticks[at];
    if (m->kind == korvane::raw::MessageKind::kLine) run.lastLine = m->text;
    if (m->kind == korvane::raw::MessageKind::kEdge && m->edge == korvane::EdgeKind::kRealCapacity)
      r.realEdge = m->offset;
    if (m->kind == korvane::raw::MessageKind::kRegion &&
        m->region.verdict == korvane::RegionVerdict::kAlias)
      r.alias = true;
    if (m->kind == korvane::raw::MessageKind::kEnd) {
      r.status = m->status;
      r.endSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }
  std::free(buf);
  if (lines != nullptr) std::fclose(lines);
  ::close(in[1]);
  struct rusage ru {};
  run.status = Wait(pid, &ru);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpuSeconds = sec(ru.ru_utime) + sec(ru.ru_stime);
  if (devices.size() == 1) {
    run.sticks[0].status = run.status;
    run.sticks[0].endSeconds = run.seconds;
  }
  return run;
}

// An honest stick ends well with no edge; a counterfeit one with drive faults, the real capacity
// found within a MiB, and aliased regions if and only if its addresses wrap.
bool Right(const StickResult& r, const StickPlan& s) {
  if (s.fake == Fake::kHonest) return r.status == 0 && !r.realEdge;
  if (r.status != 1 || !r.realEdge) return false;
  const double edgeMiB = static_cast<double>(*r.realEdge) / kMiB;
  return std::abs(edgeMiB - static_cast<double>(s.realMiB)) <= 1.0 &&
         r.alias == (s.fake == Fake::kWrap);
}

std::string Describe(const StickResult& r) {
  std::string d = "exit " + std::to_string(r.status);
  if (r.realEdge) d += ", real " + std::to_string(*r.realEdge / kMiB) + "M";
  if (r.alias) d += ", alias";
  return d;
}

// Share of one core per running stick: the run's CPU over the seconds each stick ran, summed (a
// counterfeit found in a second ends its worker early; a stick without its end counts the wall).
double CpuPercent(const Run& r) {
  double stickSeconds = 0;
  for (const StickResult& s : r.sticks) stickSeconds += s.endSeconds > 0 ? s.endSeconds : r.seconds;
  return stickSeconds > 0 ? 100.0 * r.cpuSeconds / stickSeconds : 0.0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size();
  return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

// Every stick alone and every batch, `rounds` times, alone first in odd rounds and the batches
// first in even ones, so that a drift in the machine's load favours neither; medians over rounds.
void Measure(const std::string& helper, const std::string& recordRoot, const std::string& check,
             const std::vector<Stick>& sticks, int rounds, const Throttle& throttle,
             const std::string& log) {
  std::vector<std::size_t> sizes;
  for (const int n : kBatchSizes)
    if (static_cast<std::size_t>(n) <= sticks.size()) sizes.push_back(static_cast<std::size_t>(n));
  const std::size_t count = sticks.size();
  std::vector<std::vector<double>> alone(count), aloneCpu(count);
  std::vector<int> aloneRight(count);
  std::vector<std::string> aloneSeen(count);
  std::vector<std::vector<double>> wall(sizes.size()), batchCpu(sizes.size());
  std::vector<int> batchRight(sizes.size());
  std::vector<std::string> batchWrong(sizes.size());
  bool batches = true;
  auto runAlone = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      const Run r = RunHelper(helper, recordRoot, check, {sticks[i].device}, throttle, log);
      const bool right = Right(r.sticks[0], *sticks[i].plan);
      aloneRight[i] += right;
      alone[i].push_back(r.seconds);
      aloneCpu[i].push_back(CpuPercent(r));
      aloneSeen[i] = Describe(r.sticks[0]) + (right ? "" : " WRONG: " + r.lastLine);
    }
  };
  auto runBatches = [&] {
    for (std::size_t k = 0; k < sizes.size() && batches; ++k) {
      const std::size_t n = sizes[k];
      std::vector<std::string> devices;
      for (std::size_t i = 0; i < n; ++i) devices.push_back(sticks[i].device);
      const Run r = RunHelper(helper, recordRoot, check, devices, throttle, log);
      if (n > 1 && r.status == korvane::raw::kExitUsage) {
        batches = false;
        break;
      }
      wall[k].push_back(r.seconds);
      batchCpu[k].push_back(CpuPercent(r));
      for (std::size_t i = 0; i < n; ++i) {
        if (Right(r.sticks[i], *sticks[i].plan)) {
          ++batchRight[k];
        } else {
          batchWrong[k] += " #" + std::to_string(i) + " " + Describe(r.sticks[i]);
        }
      }
    }
  };
  for (int round = 1; round <= rounds; ++round) {
    if (round % 2 == 1) {
      runAlone();
      runBatches();
    } else {
      runBatches();
      runAlone();
    }
    std::printf("%s round %d done\n", check.c_str(), round);
    std::fflush(stdout);
  }

  std::printf("\n== %s, each stick alone (median of %d) ==\n", check.c_str(), rounds);
  std::printf("%-2s %-18s %-11s %8s %8s %6s  %s\n", "#", "stick", "device", "s", "right", "cpu %",
              "last verdict");
  double honestCpu = 0, fakeCpu = 0;
  int right = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double cpu = Median(aloneCpu[i]);
    double& worst = sticks[i].plan->fake == Fake::kHonest ? honestCpu : fakeCpu;
    worst = std::max(worst, cpu);
    right += aloneRight[i];
    std::printf("%-2zu %-18s %-11s %8.2f %5d/%-2d %6.2f  %s\n", i, sticks[i].plan->name,
                sticks[i].device.c_str(), Median(alone[i]), aloneRight[i], rounds, cpu,
                aloneSeen[i].c_str());
  }
  std::printf("alone: %d/%zu verdicts right\n", right, count * static_cast<std::size_t>(rounds));
  std::printf(
      "cpu per stick at 20 MB/s (honest sticks, throttled all through): max %.2f %% of a core "
      "(goal <= %.0f %%); counterfeits (start-up weighs more in a short run): max %.2f %%\n",
      honestCpu, kGoalCpuPercent, fakeCpu);

  std::printf("\n== %s, sticks at once (median of %d) ==\n", check.c_str(), rounds);
  if (!batches) std::puts("(the helper takes one target only: batches of more than one not run)");
  std::printf("%6s %9s %13s %6s %6s %15s %13s\n", "sticks", "wall s", "slowest alone", "ratio",
              "goal", "verdicts right", "cpu/stick %");
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (wall[k].empty()) continue;
    const std::size_t n = sizes[k];
    double slowest = 0;
    for (std::size_t i = 0; i < n; ++i) slowest = std::max(slowest, Median(alone[i]));
    const double ratio = Median(wall[k]) / slowest;
    std::printf("%6zu %9.2f %13.2f %6.3f %6s %9d/%-5zu %13.2f%s%s\n", n, Median(wall[k]), slowest,
                ratio, ratio <= kGoalRatio ? "<=1.10" : ">1.10!", batchRight[k], n * wall[k].size(),
                Median(batchCpu[k]),
                batchWrong[k].empty() ? "" : "  wrong:", batchWrong[k].c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::puts("batch: needs root (loop devices, FUSE, cgroups); nothing measured");
    return 0;
  }
#ifndef KORVANE_RAW_TESTHELPER
  std::puts("batch: built without the test helper; nothing measured");
  return 0;
#else
  std::vector<std::string> checks;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "capacity" || a == "scan") {
      checks.push_back(a);
    } else {
      std::printf("batch: unknown argument '%s' (capacity, scan, --rounds N)\n", a.c_str());
      return 0;
    }
  }
  if (checks.empty()) checks.emplace_back("capacity");
  if (const std::string why = Throttle::WhyMissing(); !why.empty()) {
    std::printf("batch: %s; nothing measured\n", why.c_str());
    return 0;
  }
  // On a shared machine the helper (which inherits this) keeps the CPU it needs.
  ::setpriority(PRIO_PROCESS, 0, -10);
  char scratch[] = "/var/tmp/korvane-batchbench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 0;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{scratch};
  // Declared before the sticks: the cgroup goes after every stick is gone.
  Throttle throttle;
  std::string why;
  if (!throttle.Make(&why)) {
    std::printf("batch: %s; nothing measured\n", why.c_str());
    return 0;
  }
  std::vector<Stick> sticks = MakeSticks(throttle, &why);
  if (sticks.empty()) {
    std::printf("batch: %s; nothing measured\n", why.c_str());
    return 0;
  }
  std::printf("%zu sticks, each throttled to %llu/%llu MiB/s write/read (blkio cgroup)\n",
              sticks.size(), static_cast<unsigned long long>(kWriteBps / kMiB),
              static_cast<unsigned long long>(kReadBps / kMiB));
  const std::string log = std::string(scratch) + "/stderr.log";
  std::vector<std::string> devices;
  for (const Stick& s : sticks) devices.push_back(s.device);
  CheckThrottle(devices, scratch, throttle);
  for (const std::string& check : checks)
    Measure(KORVANE_RAW_TESTHELPER, std::string(scratch) + "/state", check, sticks, rounds,
            throttle, log);
  return 0;
#endif
}
