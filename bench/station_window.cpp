// SPDX-License-Identifier: GPL-3.0-or-later
// How the station window (多盘测试) holds up while eight sticks report at once: the real window
// (offscreen unless a platform is given) with eight rows, all ticked and started, and a stand-in
// korvane-raw that speaks for eight 8 GiB sticks' scans at once, tagged per stick, far faster
// than sticks go (KORVANE_BENCH_STATION_SECONDS, 30 by default): for every MiB of every stick
// its progress, its fraction and its region. Measured: how late a 10 ms timer on the interface
// thread comes meanwhile, and the window's peak resident memory; the goals beside them.
// Needs root (as a user the helper goes through pkexec).
// Last line: station latency p99_ms=<x> max_ms=<y> peak_rss_mb=<m> rows=8 regions=<n>
#include "ui/station/station_window.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/lateness.h"
#include "engine/drive/services_seam.h"

using namespace korvane;
using namespace korvane::ui;

namespace {

constexpr int kSticks = 8;
constexpr int kStepsPerStick = 8192;  // an 8 GiB stick, a MiB a step

void WriteStandInHelper(const std::string& path, double seconds) {
  std::ofstream f(path);
  f << "#!/usr/bin/python3\n"
       "import sys, time, random\n"
       "sticks, steps, seconds = "
    << kSticks << ", " << kStepsPerStick << ", " << seconds
    << "\n"
       "out = sys.stdout\n"
       "for n in range(sticks):\n"
       "    out.write('@%d D scan %d 512\\n' % (n, steps << 20))\n"
       "start = time.monotonic()\n"
       "for i in range(steps):\n"
       "    for n in range(sticks):\n"
       "        mbps = 18 + 14 * random.random()\n"
       "        ns = int(1e9 / mbps)\n"
       "        out.write('@%d P 测试u盘的%dM\\n' % (n, i + 1))\n"
       "        out.write('@%d F scan %d\\n' % (n, (i + 1) * 1000 // steps))\n"
       "        out.write('@%d R scan %d 1048576 %d %d %s\\n' % (n, i << 20, ns, int(ns * 0.7),\n"
       "                  'bad' if i % 4099 == 7 + n else 'good'))\n"
       "    if i % 16 == 15:\n"
       "        out.flush()\n"
       "        late = start + seconds * (i + 1) / steps - time.monotonic()\n"
       "        if late > 0: time.sleep(late)\n"
       "for n in range(sticks):\n"
       "    out.write('@%d L 完好的磁盘容量%dM\\n' % (n, steps - 2))\n"
       "    out.write('@%d V scan 完好的磁盘容量%dM\\n' % (n, steps - 2))\n"
       "    out.write('@%d X 1\\n' % n)\n"
       "out.flush()\n";
  f.close();
  chmod(path.c_str(), 0755);
}

std::vector<StationStick> EightSticks() {
  std::vector<StationStick> sticks;
  for (int i = 0; i < kSticks; ++i) {
    StationStick s;
    s.drive.mountPoint = "/media/bench/STICK" + std::to_string(i);
    s.drive.device = "/dev/bench" + std::to_string(i);
    s.drive.label = "STICK" + std::to_string(i);
    s.drive.fileSystem = "exFAT";
    s.drive.sizeBytes = static_cast<uint64_t>(kStepsPerStick) << 20;
    s.drive.what = "Bench Stick " + std::to_string(i);
    s.facts.busPath = "1-" + std::to_string(i + 1);
    s.facts.serial = "BENCH" + std::to_string(i);
    s.facts.linkSpeed = "480";
    sticks.push_back(s);
  }
  return sticks;
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::printf(
        "station: needs root (as a user the helper goes through pkexec); nothing measured\n");
    return 0;
  }
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char dir[] = "/tmp/korvane-bench-station-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string folder = dir;
  setenv("XDG_DATA_HOME", folder.c_str(), 1);  // the runs' history: a scratch file
  const char* given = getenv("KORVANE_BENCH_STATION_SECONDS");
  const double seconds = given != nullptr ? std::max(1.0, std::atof(given)) : 30.0;
  WriteStandInHelper(folder + "/korvane-raw", seconds);
  std::ofstream(folder + "/Korvane") << "";
  seam::SetModulePath(folder + "/Korvane");

  QApplication app(argc, argv);
  int result = 0;
  {
    CStationWindow window(EightSticks);
    window.resize(1024, 768);
    window.show();
    bench::Lateness late;
    QTimer::singleShot(0, [&] {
      // The scan, which the stand-in speaks.
      window.findChild<QCheckBox*>(QStringLiteral("capacity"))->setChecked(false);
      window.findChild<QCheckBox*>(QStringLiteral("scan"))->setChecked(true);
      for (int r = 0; r < window.table()->rowCount(); ++r)
        window.table()->item(r, 0)->setCheckState(Qt::Checked);
      late.Start([&] { QApplication::exit(0); });
      window.StartTicked();
      late.Started();
      if (!late.started()) QApplication::exit(1);
    });
    result = QApplication::exec();
    window.TakeFeed();
    std::size_t regions = 0, ended = 0;
    for (const auto& row : window.model().rows()) {
      regions += row->map->totals(RawCheck::kScan).regions;
      ended += row->state == RowState::kEnded && row->status == 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "station: %d sticks x %d MiB reported over %.1f s (3 messages a MiB each); %zu of %d rows "
        "ended with their verdict; %zu ticks observed\n",
        kSticks, kStepsPerStick, late.seconds(), ended, kSticks, late.lateMs().size());
    std::printf("goals: timer lateness p99 < 50 ms, peak RSS <= 120 MB with eight rows live\n");
    std::printf("station latency p99_ms=%.2f max_ms=%.2f peak_rss_mb=%.1f rows=%d regions=%zu\n",
                bench::Percentile(late.lateMs(), 99.0), bench::Percentile(late.lateMs(), 100.0),
                usage.ru_maxrss / 1024.0, kSticks, regions);
    if (result != 0 || ended != static_cast<std::size_t>(kSticks)) result = 1;
  }
  seam::Reset();
  std::filesystem::remove_all(folder);
  return result;
}
