// SPDX-License-Identifier: GPL-3.0-or-later
// How fast Korvane's bad-block scan walks a drive next to the field's non-destructive read-write
// test (badblocks -n with 1 MiB transfers), and what freezing the file system around each step
// costs. Needs root (loop devices, mounts); prints figures, never fails.
//
// One 512 MiB unthrottled simulated stick holds a mounted btrfs file system (it gives the scan its
// work file, geometry and the file system to freeze); a second loop view of the same served file,
// never mounted, is the device both tools read and write. Runs alternate, three rounds; the median
// of the rounds' ratios is printed.
//
// On a kernel-mounted stick (ext4, which this kernel guards while mounted) the scan unmounts the
// stick first and mounts it back after: what that costs alone (goal: at most 1 s a run, ext4 and
// exFAT loop sticks), and the same ratios as above with it included, against badblocks -n on the
// same device unmounted (it refuses a mounted one).
//
// record/norecord: the scan as Korvane now runs it (korvane-raw, a separate process, every step's
// data made durable in the recovery record first, the restore flushed and read back) against the
// in-process scan without the record, on the fast drive and on a throttled 20/30 MB/s drive
// (a real stick's speed). The helper run is the test build of korvane-raw, whose record lives in
// the benchmark's scratch directory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "engine/access/exclusive_access.h"
#include "engine/drive/device_identity.h"
#include "engine/drive/services_seam.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/raw_seam.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_seam.h"
#include "engine/test_page_state.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kImageMiB = 512;
constexpr int kRounds = 3;

using korvane::bench::Run;

class NullWindow : public korvane::WindowOps {
 public:
  void AddString(const std::string& line) override { lines.push_back(line); }
  void SetWindowText(const std::string&) override {}
  void EnableWindow(bool) override {}
  std::vector<std::string> lines;
};

class BenchPage : public korvane::DiskCheckState {
 public:
  NullWindow list;
  korvane::WindowOps& ResultList() override { return list; }
  void MessageBox(const std::string&) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void SetTimer(int, int) override {}
  void KillTimer(int) override {}
};

// The scratch directory for the helper's records, removed on the way out.
struct Scratch {
  std::string dir;
  bool Make() {
    char tmpl[] = "/var/tmp/korvane-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return false;
    dir = tmpl;
    return true;
  }
  ~Scratch() {
    if (!dir.empty()) Run("rm -rf '" + dir + "'");
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Steps per second of korvane-raw scanning `mountPoint` through `view`, with its record.
double HelperScan(const std::string& mountPoint, const std::string& view,
                  const std::string& scratch, bool verifyEvery = true) {
#ifdef KORVANE_RAW_TESTHELPER
  const auto t0 = Clock::now();
  int status = 0;
  // Without a view the stick itself is written (unmounted for the scan).
  const std::string out =
      Run(std::string(verifyEvery ? "" : "KORVANE_TEST_VERIFY_RESTORE=0 ") +
              "KORVANE_TEST_RECORD_ROOT='" + scratch + "/state' " +
              (view.empty() ? std::string() : "KORVANE_TEST_RAW_VOLUME=" + view + " ") +
              KORVANE_RAW_TESTHELPER + " scan '" + mountPoint + "'",
          &status);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  unsigned long long good = 0;
  const auto at = out.rfind("完好的磁盘容量");
  if (status != 0 || at == std::string::npos ||
      std::sscanf(out.c_str() + at, "完好的磁盘容量%lluM", &good) != 1) {
    std::printf("korvane-raw: status %d: %s\n", status, out.c_str());
    return 0.0;
  }
  return static_cast<double>(good) / s;
#else
  (void)mountPoint, (void)view, (void)scratch, (void)verifyEvery;
  return 0.0;
#endif
}

void RecordRatios(const std::string& mountPoint, const std::string& view,
                  const std::string& scratch, const char* what, BenchPage& page,
                  bool verifyEvery = true) {
  korvane::seam::SetRawVolumePath(view);
  korvane::theTestControls.pPage = &page;
  NullWindow progress;
  auto inProcess = [&] {
    korvane::scan_seam::SetRecordEnabled(false);
    korvane::scan_seam::SetVerifyEveryRestore(verifyEvery);
    korvane::raw_seam::SetFreezeEnabled(true);
    page.list.lines.clear();
    const auto t0 = Clock::now();
    korvane::testing::WindowSink sink(page.list, progress);
    const korvane::ScanReport r = korvane::ScanBadBlocks(page.m_strWorkFile, sink);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r.end != korvane::ScanReport::End::kCompleted) return 0.0;
    return static_cast<double>(r.stepCount) / s;
  };
  std::vector<double> with, without, ratios;
  for (int round = 1; round <= kRounds; ++round) {
    if (round % 2 == 1) {
      with.push_back(HelperScan(mountPoint, view, scratch, verifyEvery));
      without.push_back(inProcess());
    } else {
      without.push_back(inProcess());
      with.push_back(HelperScan(mountPoint, view, scratch, verifyEvery));
    }
    ratios.push_back(without.back() > 0 ? with.back() / without.back() : 0.0);
    std::printf(
        "round %d (%s): korvane-raw with record %.1f MiB/s, in-process without %.1f MiB/s\n", round,
        what, with.back(), without.back());
    std::fflush(stdout);
  }
  if (verifyEvery)
    std::printf("record/norecord ratio: %.3f (%s; goal >= 0.95)\n", Median(ratios), what);
  else
    std::printf("record without the restore's read-back/norecord ratio: %.3f (%s)\n",
                Median(ratios), what);
}

// Seconds for one unmount and mount back of the stick at `device`, as a raw check has it.
double AloneSeconds(const std::string& device) {
  const auto identity = korvane::IdentifyDevice(device);
  struct stat st {};
  if (!identity || ::stat(device.c_str(), &st) != 0) return 0.0;
  korvane::record::MountRecord note(*identity);
  korvane::access::ExclusiveAccess access(st.st_rdev, note);
  const auto t0 = Clock::now();
  const korvane::access::AccessReport taken = access.Take();
  const korvane::access::GiveBackReport back = access.GiveBack();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!taken.ok() || !back.notBack.empty() || back.mounted.empty()) {
    std::printf("unmount and mount back of %s failed\n", device.c_str());
    return 0.0;
  }
  return s;
}

void AloneCost(const std::string& scratch) {
  korvane::raw_seam::SetRecordRoot(scratch + "/state");
  for (const char* fsType : {"ext4", "exfat"}) {
    std::string why;
    korvane::testing::TestDrive::Options o;
    o.fsType = fsType;
    o.sizeBytes = 256ull << 20;
    auto drive = korvane::testing::TestDrive::Make(o, &why);
    if (!drive) {
      std::printf("%s loop stick: %s; not measured\n", fsType, why.c_str());
      continue;
    }
    std::vector<double> seconds;
    for (int round = 0; round < 5; ++round) seconds.push_back(AloneSeconds(drive->device()));
    std::printf("unmount + mount back: %.3f s (median of 5, %s loop stick; goal <= 1 s)\n",
                Median(seconds), fsType);
  }
  korvane::raw_seam::Reset();
}

// Steps per second of korvane-raw scanning a kernel-mounted stick itself (unmounted for it),
// against badblocks -n on its device unmounted; and the record's cost there.
void MountedStickRows(const std::string& badblocks, const std::string& scratch, bool throttled) {
  std::string why;
  korvane::testing::SlowDrive::Options o;
  o.sizeBytes = (throttled ? 64ull : kImageMiB) << 20;
  if (!throttled) o.writeMBps = o.readMBps = 0;
  o.fsType = "ext4";
  auto stick = korvane::testing::SlowDrive::Make(o, &why);
  const char* what =
      throttled ? "kernel-mounted ext4, throttled 20/30 MB/s" : "kernel-mounted ext4, fast";
  if (!stick) {
    std::printf("%s: %s; not measured\n", what, why.c_str());
    return;
  }
  const std::string mnt = stick->mountPoint(), dev = stick->device();
  const double mib = static_cast<double>(o.sizeBytes >> 20);
  auto ours = [&](bool record) -> double {
    if (record) return HelperScan(mnt, "", scratch);
    korvane::scan_seam::SetRecordEnabled(false);
    korvane::raw_seam::SetRecordRoot(scratch + "/state");
    NullWindow list, progress;
    korvane::testing::WindowSink sink(list, progress);
    const auto t0 = Clock::now();
    const korvane::ScanReport r = korvane::ScanBadBlocks(mnt, sink);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    korvane::scan_seam::Reset();
    korvane::raw_seam::Reset();
    return r.end == korvane::ScanReport::End::kCompleted ? static_cast<double>(r.stepCount) / s
                                                         : 0.0;
  };
  auto theirs = [&] {
    Run("umount '" + mnt + "'");
    const auto t0 = Clock::now();
    int status = 0;
    const std::string out = Run(badblocks + " -n -b 4096 -c 256 " + dev, &status);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    Run("mount -t ext4 " + dev + " '" + mnt + "'");
    return status == 0 && out.empty() ? mib / s : 0.0;
  };
  // The simulated stick's sparse image costs more where it is first written: one pass first.
  ours(false);
  std::vector<double> scanRatios, recordRatios;
  for (int round = 1; round <= kRounds; ++round) {
    double a = 0, b = 0, c = 0;
    if (round % 2 == 1) {
      a = ours(true), b = theirs(), c = ours(false);
    } else {
      c = ours(false), b = theirs(), a = ours(true);
    }
    scanRatios.push_back(b > 0 ? a / b : 0.0);
    recordRatios.push_back(c > 0 ? a / c : 0.0);
    std::printf(
        "round %d (%s): korvane-raw %.1f MiB/s, in-process without record %.1f MiB/s, "
        "badblocks -n %.1f MiB/s\n",
        round, what, a, c, b);
    std::fflush(stdout);
  }
  std::printf("scan/badblocks ratio: %.3f (%s, unmount and mount back included%s)\n",
              Median(scanRatios), what, throttled ? "; goal >= 0.80" : "");
  std::printf("record/norecord ratio: %.3f (%s; goal >= 0.95)\n", Median(recordRatios), what);
}

}  // namespace

// With "mounted", only the kernel-mounted stick's rows and the cost of unmounting.
int main(int argc, char** argv) {
  const bool mountedOnly = argc > 1 && std::string(argv[1]) == "mounted";
  if (::geteuid() != 0) {
    std::puts("scan_vs_badblocks: needs root (loop devices and mounts); nothing measured");
    return 0;
  }
  // On a shared machine both tools (badblocks inherits this) keep the CPU they need.
  ::setpriority(PRIO_PROCESS, 0, -10);
  int rc = 0;
  const std::string badblocks = Run("command -v badblocks", &rc);
  if (rc != 0) {
    std::puts("scan_vs_badblocks: badblocks (e2fsprogs) not found; nothing measured");
    return 0;
  }
  // The fast drive: the simulated stick unthrottled (a kernel that keeps the backing file of a
  // mounted loop device from being written leaves no plainer way to a raw view of a mounted one).
  Scratch scratch;
  if (mountedOnly) {
    if (!scratch.Make()) return 0;
    AloneCost(scratch.dir);
    MountedStickRows(badblocks, scratch.dir, false);
    MountedStickRows(badblocks, scratch.dir, true);
    return 0;
  }
  std::string why;
  korvane::testing::SlowDrive::Options fastOptions;
  fastOptions.sizeBytes = kImageMiB << 20;
  fastOptions.writeMBps = fastOptions.readMBps = 0;
  fastOptions.fsType = "btrfs";
  auto fast = scratch.Make() ? korvane::testing::SlowDrive::Make(fastOptions, &why) : nullptr;
  if (!fast) {
    std::printf("scan_vs_badblocks: no drive (%s); nothing measured\n", why.c_str());
    return 0;
  }
  struct {
    std::string view, mountPoint, dir;
  } drive{fast->AttachRawView(), fast->mountPoint(), scratch.dir};
  BenchPage page;
  NullWindow progress, other;
  page.m_strWorkFile = drive.mountPoint + "/.~DiverTestTemp$$$";
  std::ofstream(page.m_strWorkFile) << "w";
  Run("sync");
  korvane::theTestControls =
      korvane::TestControls{&page.list, &other, &page,  &progress, &other, &other,
                            &other,     &other, &other, &other,    &other, &other};
  korvane::seam::SetRawVolumePath(drive.view);

  auto korvaneScan = [&](bool freeze) {
    korvane::scan_seam::SetRecordEnabled(false);
    korvane::raw_seam::SetFreezeEnabled(freeze);
    page.list.lines.clear();
    const auto t0 = Clock::now();
    korvane::testing::WindowSink sink(page.list, progress);
    const korvane::ScanReport r = korvane::ScanBadBlocks(page.m_strWorkFile, sink);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r.end != korvane::ScanReport::End::kCompleted ||
        r.goodSteps != static_cast<int32_t>(r.stepCount)) {
      std::printf("korvane scan did not complete cleanly (%d of %llu good)%s%s\n", r.goodSteps,
                  static_cast<unsigned long long>(r.stepCount), page.list.lines.empty() ? "" : ": ",
                  page.list.lines.empty() ? "" : page.list.lines.back().c_str());
      return 0.0;
    }
    return static_cast<double>(r.stepCount) / s;
  };
  auto referenceScan = [&] {
    const auto t0 = Clock::now();
    int status = 0;
    const std::string out = Run(badblocks + " -n -b 4096 -c 256 " + drive.view, &status);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (status != 0 || !out.empty()) {
      std::printf("badblocks: status %d: %s\n", status, out.c_str());
      return 0.0;
    }
    return static_cast<double>(kImageMiB) / s;
  };

  std::printf(
      "device %s (%llu MiB, unthrottled simulated stick, unmounted view of a mounted btrfs)\n",
      drive.view.c_str(), static_cast<unsigned long long>(kImageMiB));
  // The machine may be shared: each round's two runs are neighbours, and the ratio is the median
  // of the rounds' ratios. One unrecorded pass of each first.
  korvaneScan(false);
  referenceScan();
  std::vector<double> ours, theirs, scanRatios, freezeRatios;
  for (int round = 1; round <= kRounds; ++round) {
    // Which tool goes first changes every round, so a drift in the machine's load favours neither.
    if (round % 2 == 1) {
      ours.push_back(korvaneScan(false));
      theirs.push_back(referenceScan());
    } else {
      theirs.push_back(referenceScan());
      ours.push_back(korvaneScan(false));
    }
    scanRatios.push_back(theirs.back() > 0 ? ours.back() / theirs.back() : 0.0);
    std::printf("round %d: korvane %.1f MiB/s, badblocks -n %.1f MiB/s\n", round, ours.back(),
                theirs.back());
    std::fflush(stdout);
  }
  std::vector<double> frozen, unfrozen;
  for (int round = 1; round <= kRounds; ++round) {
    if (round % 2 == 1) {
      frozen.push_back(korvaneScan(true));
      unfrozen.push_back(korvaneScan(false));
    } else {
      unfrozen.push_back(korvaneScan(false));
      frozen.push_back(korvaneScan(true));
    }
    freezeRatios.push_back(unfrozen.back() > 0 ? frozen.back() / unfrozen.back() : 0.0);
    std::printf("round %d: korvane with freeze %.1f MiB/s, without %.1f MiB/s\n", round,
                frozen.back(), unfrozen.back());
    std::fflush(stdout);
  }
  const double x = Median(scanRatios);
  const double y = Median(freezeRatios);
  std::printf("medians: korvane %.1f, badblocks %.1f, with freeze %.1f, without %.1f MiB/s\n",
              Median(ours), Median(theirs), Median(frozen), Median(unfrozen));
  std::printf("scan/badblocks ratio: %.3f (fast drive, in-process, no record)\n", x);
  std::printf("freeze/nofreeze ratio: %.3f\n", y);
  RecordRatios(drive.mountPoint, drive.view, drive.dir, "fast drive", page);
  {
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = 64ull << 20;
    o.fsType = "ext4";
    auto slow = korvane::testing::SlowDrive::Make(o, &why);
    if (!slow) {
      std::printf("slow drive: %s; record/norecord not measured there\n", why.c_str());
    } else {
      const std::string view = slow->AttachRawView();
      BenchPage slowPage;
      slowPage.m_strWorkFile = slow->mountPoint() + "/.~DiverTestTemp$$$";
      std::ofstream(slowPage.m_strWorkFile) << "w";
      Run("sync");
      RecordRatios(slow->mountPoint(), view, drive.dir, "throttled 20/30 MB/s drive", slowPage);
      // What the read-back of every restore costs there, for comparison.
      RecordRatios(slow->mountPoint(), view, drive.dir, "throttled 20/30 MB/s drive", slowPage,
                   false);
      // The scan as a user runs it (korvane-raw, its record, every restore read back) against
      // badblocks -n, which keeps its saved data only in memory: four transfers a block to
      // Korvane's five, so 0.83 is the ceiling.
      std::vector<double> raw, reference, slowRatios;
      for (int round = 1; round <= kRounds; ++round) {
        auto ours = [&] { raw.push_back(HelperScan(slow->mountPoint(), view, drive.dir)); };
        auto theirs = [&] {
          const auto t0 = Clock::now();
          int status = 0;
          const std::string out = Run(badblocks + " -n -b 4096 -c 256 " + view, &status);
          const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
          reference.push_back(status == 0 && out.empty() ? 64.0 / sec : 0.0);
        };
        if (round % 2 == 1) {
          ours();
          theirs();
        } else {
          theirs();
          ours();
        }
        slowRatios.push_back(reference.back() > 0 ? raw.back() / reference.back() : 0.0);
        std::printf("round %d (throttled): korvane-raw %.1f MiB/s, badblocks -n %.1f MiB/s\n",
                    round, raw.back(), reference.back());
        std::fflush(stdout);
      }
      std::printf("scan/badblocks ratio: %.3f (throttled 20/30 MB/s drive; goal >= 0.80)\n",
                  Median(slowRatios));
    }
  }
  korvane::seam::Reset();
  korvane::scan_seam::Reset();
  korvane::raw_seam::Reset();
  korvane::theTestControls = korvane::TestControls{};
  AloneCost(drive.dir);
  MountedStickRows(badblocks, drive.dir, false);
  MountedStickRows(badblocks, drive.dir, true);
  return 0;
}
