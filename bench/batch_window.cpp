// SPDX-License-Identifier: GPL-3.0-or-later
// The station window's side of many sticks at once: the real window (offscreen unless a platform
// is given) with eight rows live, the capacity check and the scan ticked, all eight throttled
// sticks of bench/batch_sticks.h through one korvane-raw run (its test build, records and history
// in a scratch folder). A 10 ms timer on the interface thread and how late each of its ticks
// comes while the sticks report; the window's peak resident memory. Needs root; prints figures,
// never fails. bench/station-window loads the same window far harder, with a stand-in helper.
// Last line: station window latency p99_ms=<x> max_ms=<y> peak_rss_mb=<m>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_sticks.h"
#include "bench/lateness.h"
#include "engine/drive/services_seam.h"
#include "ui/history/history_keeper.h"
#include "ui/station/station_window.h"

using namespace korvane;
using namespace korvane::bench;

namespace {

constexpr double kGoalP99Ms = 50.0;
constexpr double kGoalRssMB = 120.0;

ui::StationStick RowStick(const Stick& s, std::size_t i) {
  ui::StationStick st;
  st.drive.mountPoint = s.device;  // what the row gives the helper: the device itself
  st.drive.device = s.device;
  st.drive.label = "bench" + std::to_string(i);
  st.drive.sizeBytes = s.plan->claimedMiB * kMiB;
  st.drive.what = s.plan->name;
  st.facts.busPath = "9-" + std::to_string(i + 1);
  st.facts.serial = "BENCH" + std::to_string(i);
  st.facts.linkSpeed = "480";
  st.hasFacts = true;
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::puts("batch window: needs root (loop devices, FUSE, cgroups); nothing measured");
    return 0;
  }
#ifndef KORVANE_RAW_TESTHELPER
  std::puts("batch window: built without the test helper; nothing measured");
  return 0;
#else
  if (const std::string why = Throttle::WhyMissing(); !why.empty()) {
    std::printf("batch window: %s; nothing measured\n", why.c_str());
    return 0;
  }
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setpriority(PRIO_PROCESS, 0, -10);
  char scratch[] = "/var/tmp/korvane-batchwin-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 0;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{scratch};
  const std::string dir = scratch;
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  Throttle throttle;
  std::string why;
  if (!throttle.Make(&why)) {
    std::printf("batch window: %s; nothing measured\n", why.c_str());
    return 0;
  }
  std::vector<Stick> sticks = MakeSticks(throttle, &why);
  if (sticks.empty()) {
    std::printf("batch window: %s; nothing measured\n", why.c_str());
    return 0;
  }
  // The window finds korvane-raw beside the program; the test build keeps its records here.
  std::filesystem::create_directory(dir + "/tools");
  std::ofstream(dir + "/tools/Korvane") << "";
  std::filesystem::copy_file(KORVANE_RAW_TESTHELPER, dir + "/tools/korvane-raw");
  std::filesystem::permissions(dir + "/tools/korvane-raw", std::filesystem::perms(0755));
  seam::SetModulePath(dir + "/tools/Korvane");
  setenv("KORVANE_TEST_RECORD_ROOT", (dir + "/state").c_str(), 1);
  ui::HistoryKeeper::Instance().SetPath(dir + "/history.db");
  // The helper the window starts is throttled with this process: only the sticks' I/O is.
  if (!throttle.Join(::getpid())) {
    std::puts("batch window: cannot join the cgroup; nothing measured");
    return 0;
  }

  std::vector<ui::StationStick> rowSticks;
  for (std::size_t i = 0; i < sticks.size(); ++i) rowSticks.push_back(RowStick(sticks[i], i));
  std::vector<double> lateMs;
  double seconds = 0;
  int right = 0;
  std::vector<std::string> verdicts;
  bool started = false;
  {
    QApplication app(argc, argv);
    ui::CStationWindow w([&] { return rowSticks; });
    w.resize(1280, 720);
    w.show();
    QTableWidget* table = w.table();
    for (int r = 0; r < table->rowCount(); ++r) table->item(r, 0)->setCheckState(Qt::Checked);
    // The two raw checks, each stick throttled all through; nothing that needs a file system.
    for (const char* name : {"capacity", "scan", "verify", "sweep"})
      if (auto* box = w.findChild<QCheckBox*>(QString::fromLatin1(name)))
        box->setChecked(std::string(name) == "capacity" || std::string(name) == "scan");
    bench::Lateness late;
    QTimer::singleShot(0, [&] {
      late.Start([] { QApplication::quit(); });
      w.StartTicked();
      late.Started();
      if (!late.started()) QApplication::quit();
    });
    app.exec();
    started = late.started();
    seconds = late.seconds();
    lateMs = late.lateMs();
    w.TakeFeed();
    for (std::size_t i = 0; i < sticks.size(); ++i) {
      const ui::StationRow* row = w.model().Find(ui::RowKey(rowSticks[i]));
      const int want = sticks[i].plan->fake == Fake::kHonest ? 0 : 1;
      const bool ok = row != nullptr && row->state == ui::RowState::kEnded && row->status == want;
      right += ok;
      verdicts.push_back(row == nullptr ? "(no row)"
                                        : "exit " + std::to_string(row->status) + " " +
                                              ui::VerdictText(*row) + (ok ? "" : "  WRONG"));
    }
    w.close();
  }
  throttle.Leave();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const double rssMiB = usage.ru_maxrss / 1024.0, rssMB = usage.ru_maxrss * 1024.0 / 1e6;
  sticks.clear();
  ui::HistoryKeeper::Instance().SetPath({});
  if (!started) {
    std::puts("batch window: the batch did not start; nothing measured");
    return 0;
  }
  std::printf(
      "station window: %zu rows live, capacity check and scan, one korvane-raw run in %.1f s; %zu "
      "ticks observed\n",
      verdicts.size(), seconds, lateMs.size());
  for (std::size_t i = 0; i < verdicts.size(); ++i)
    std::printf("  %-18s %s\n", kSticks[i].name, verdicts[i].c_str());
  std::printf("verdicts right: %d/%zu\n", right, verdicts.size());
  const double p99 = Percentile(lateMs, 99.0);
  std::printf(
      "timer lateness p99 %.2f ms (goal < %.0f ms), peak rss %.1f MB = %.1f MiB (goal <= %.0f "
      "MB)\n",
      p99, kGoalP99Ms, rssMB, rssMiB, kGoalRssMB);
  std::printf("station window latency p99_ms=%.2f max_ms=%.2f peak_rss_mb=%.1f\n", p99,
              Percentile(lateMs, 100.0), rssMB);
  return 0;
#endif
}
