// SPDX-License-Identifier: GPL-3.0-or-later
// How responsive the interface stays while work runs: the real windows (offscreen unless a
// platform is given) on a throttled, USB-like drive, a 10 ms timer on the interface thread, and
// how late each of its ticks comes while a worker runs.
//   1. The block-size sweep (button 1015).
//   2. A scan of a simulated 64 GiB drive with the 磁盘图 page showing and its large view open:
//      korvane-raw's messages for 65536 steps, replayed by a stand-in helper far faster than a
//      stick goes (KORVANE_BENCH_MAP_SECONDS, 30 by default); the map's repaint times, how often
//      it redrew, and the window's peak resident memory.
//   3. The same stick's read-only scan from its box, the same pages showing: the stand-in speaks
//      the read-only scan's messages (a region a MiB, unreadable and slow-read ones among them,
//      the progress four times a second, the slow stretch read again at the end). Goal: p99
//      under 50 ms.
//   4. The 全盘写满校验 (fill-and-verify) check from the window: the real korvane-raw (its test
//      build, records kept in a scratch folder) filling and reading back a simulated 256 MiB
//      exFAT stick throttled like the page's drive, the map page and its large view showing. The
//      box's answer is given; its speed trial on the work file runs beside the interface before
//      the check starts, and the interface's lateness meanwhile is printed apart.
// Last lines: ui latency p99_ms=<x> max_ms=<y>
//             map latency p99_ms=<x> max_ms=<y> repaint_max_ms=<z> ... peak_rss_mb=<m>
//             readscan latency p99_ms=<x> max_ms=<y> ... (peak_rss_mb: the process's so far)
//             verify latency p99_ms=<x> max_ms=<y>
// With an argument (sweep, map, readscan or verify), only that run.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/lateness.h"
#include "engine/drive/services_seam.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/support/test_drive.h"
#include "ui/layer/afx_app.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"
#include "ui/main/verify_confirm.h"
#include "ui/system/raw_helper.h"

using namespace korvane;
using namespace korvane::ui;
using korvane::bench::kTickMs;
using korvane::bench::Lateness;
using korvane::bench::Percentile;

namespace {

// korvane-raw as it would speak for a 64 GiB stick, paced to end in `seconds`, in the check the
// window asks for. Both see the same stick: speeds that wander, a slow stretch (MiBs 30000 to
// 30399) and a few bad MiBs.
//   scan: a D, then for every MiB its progress and its region, the closing line and its verdict.
//   read-scan: a D, every MiB's region (the bad ones unreadable, each named on the list), its
//     progress and fraction every 250 ms as the real check gives them, then the slow stretch
//     read again (a progress line and a slow-read region a MiB), its line, and the closing lines
//     with their verdicts; exit 1, as for any unreadable MiB.
void WriteStandInHelper(const std::string& path, double seconds) {
  std::ofstream f(path);
  f << "#!/usr/bin/python3\n"
    << "seconds = " << seconds << "\n"
    << R"PY(import sys, time, random
steps = 65536
check = 'read-scan' if 'read-scan' in sys.argv else 'scan'
out = sys.stdout
out.write('D %s %d 512\n' % (check, steps << 20))
start = time.monotonic()

def mbps_of(i):
    return 18 + 14 * random.random() if not 30000 <= i < 30400 else 2.0

def bad(i):
    return i % 9973 == 7

def pace(i):
    if i % 64 == 63:
        out.flush()
        late = start + seconds * (i + 1) / steps - time.monotonic()
        if late > 0: time.sleep(late)

if check == 'scan':
    good = 0
    for i in range(steps):
        ns = int(1e9 / mbps_of(i))
        good += not bad(i)
        out.write('P 测试u盘的%dM\n' % (i + 1))
        out.write('R scan %d 1048576 %d %d %s\n' % (i << 20, ns, int(ns * 0.7),
                  'bad' if bad(i) else 'good'))
        pace(i)
    out.write('P \n')
    out.write('L 完好的磁盘容量%dM\n' % good)
    out.write('V scan 完好的磁盘容量%dM\n' % good)
    out.flush()
    sys.exit(0)

read_bytes = read_ns = 0
def progress(done):
    mbps = read_bytes * 1e3 / read_ns if read_ns else 0.0
    out.write('P 只读扫描：已读 %d / %d MiB，%s MB/s\n'
              % (done, steps, ('%.2f' if mbps < 10 else '%.1f') % mbps))
    out.write('F read-scan %d\n' % (done * 1000 // steps))
progress(0)
said = time.monotonic()
unreadable = []
speeds = []
for i in range(steps):
    if bad(i):
        unreadable.append(i)
        out.write('L 第 %d MiB（偏移 %d 字节）读不出：Input/output error\n' % (i, i << 20))
        out.write('R read-scan %d 1048576 0 0 unreadable\n' % (i << 20))
    else:
        mbps = mbps_of(i)
        speeds.append(mbps)
        ns = int(1e9 / mbps)
        read_bytes += 1 << 20
        read_ns += ns
        out.write('R read-scan %d 1048576 0 %d good\n' % (i << 20, ns))
    if time.monotonic() - said >= 0.25:
        progress(i + 1)
        said = time.monotonic()
    pace(i)
progress(steps)
speeds.sort()
median = speeds[len(speeds) // 2] * 1.048576
slow = range(30000, 30400)
for k, i in enumerate(slow):
    out.write('P 只读扫描：再读一遍慢的地方（%d / %d MiB）\n' % (k, len(slow)))
    out.write('R read-scan %d 1048576 0 0 slow-read\n' % (i << 20))
out.write('L 第 %d–%d MiB 读得特别慢：最慢 2.10 MB/s（整个 U 盘的中位数 %.1f MB/s）\n'
          % (slow[0], slow[-1], median))
out.write('P \n')
closing = [
    '只读扫描：%d MiB 中有 %d MiB 读不出（第一个是第 %d MiB：Input/output error）；'
    '那里的文件已经损坏，请尽快把其余文件复制出来' % (steps, len(unreadable), unreadable[0]),
    '只读扫描：1 处读得特别慢（第一处从第 %d MiB 起），共 %d MiB，最慢 2.10 MB/s'
    '（中位数 %.1f MB/s）；U 盘变慢常是快要损坏的先兆，请备份重要文件'
    % (slow[0], len(slow), median)]
for line in closing:
    out.write('L %s\n' % line)
    out.write('V read-scan %s\n' % line)
out.flush()
sys.exit(1)
)PY";
  f.close();
  chmod(path.c_str(), 0755);
}

bool SweepBench() {
  Lateness late;
  int lines = 0;
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CKorvaneDlg*>(AfxGetMainWnd());
    if (dlg == nullptr) {
      QApplication::exit(1);
      return;
    }
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(1);  // the test page, as a click on its tab
    auto* detail =
        qobject_cast<QPushButton*>(dlg->m_pageCheck.GetDlgItem(IDC_BTN_DETAIL)->GetSafeHwnd());
    late.Start([&, dlg] {
      // The sweep has ended: the figures are in; end the run as a user would.
      lines = dlg->m_pageCheck.m_listResult.GetCount();
      std::printf("sweep: %d lines in %.2f s; %zu ticks observed\n", lines, late.seconds(),
                  late.lateMs().size());
      for (int i = 0; i < lines; ++i)
        std::printf("  %s\n", dlg->m_pageCheck.m_listResult.GetText(i).c_str());
      dlg->GetSafeHwnd()->close();
    });
    detail->click();
    late.Started();
    if (!late.started()) dlg->GetSafeHwnd()->close();
  });
  theApp.InitInstance();
  theTestControls = TestControls{};
  if (!late.started() || lines != 12) {
    std::printf("ui latency: the sweep did not run through (%d lines); nothing measured\n", lines);
    return false;
  }
  std::printf("ui latency p99_ms=%.2f max_ms=%.2f\n", Percentile(late.lateMs(), 99.0),
              Percentile(late.lateMs(), 100.0));
  return true;
}

// What one replay of a 64 GiB stick's check through the map is: its box on the test page, how
// the list's last line begins when the check ran through, and the name its figures print under.
struct MapRun {
  int box;
  const char* lastLine;
  const char* name;   // "map", "readscan"
  const char* check;  // for the summary line
};
constexpr MapRun kScanRun{IDC_CHK_BADBLOCK, "完好的磁盘容量", "map", "scan"};
constexpr MapRun kReadScanRun{IDC_CHK_READSCAN, "只读扫描：", "readscan", "read-only scan"};

void MapBench(const std::string& folder, const MapRun& run) {
  const char* given = getenv("KORVANE_BENCH_MAP_SECONDS");
  const double seconds = given != nullptr ? std::max(1.0, std::atof(given)) : 30.0;
  WriteStandInHelper(folder + "/korvane-raw", seconds);
  helper_seam::SetTarget("/dev/simulated-64G");
  Lateness late;
  std::string lastLine;
  int64_t pagePaints = 0, pageLongest = 0, pageTotal = 0, pageCpu = 0, pageSlow = 0;
  int64_t largePaints = 0, largeLongest = 0, largeTotal = 0, largeCpu = 0, largeSlow = 0;
  int64_t freshLongest = 0;
  double ranSeconds = 0;
  std::size_t largeCells = 0, untested = 0, bad = 0, slow = 0;
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CKorvaneDlg*>(AfxGetMainWnd());
    if (dlg == nullptr) {
      QApplication::exit(1);
      return;
    }
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(dlg->m_pageCheck.GetDlgItem(run.box)->GetSafeHwnd())->click();
    late.Start([&, dlg] {
      ranSeconds = late.seconds();
      // The page takes what came last on its next refresh: the figures once it has.
      QTimer::singleShot(3 * CDiskMap::kRefreshMs, dlg->GetSafeHwnd(), [&, dlg] {
        CListBox& list = dlg->m_pageCheck.m_listResult;
        lastLine = list.GetText(list.GetCount() - 1);
        const MapGrid* page = dlg->m_pageMap.Panel()->grid();
        pagePaints = page->paintCount();
        pageLongest = page->longestPaintNs();
        pageTotal = page->totalPaintNs();
        pageCpu = page->longestPaintCpuNs();
        pageSlow = page->slowPaints();
        freshLongest = page->longestFreshPaintNs();
        if (DriveMapPanel* large = dlg->m_pageMap.LargePanel()) {
          largePaints = large->grid()->paintCount();
          largeLongest = large->grid()->longestPaintNs();
          largeTotal = large->grid()->totalPaintNs();
          largeCpu = large->grid()->longestPaintCpuNs();
          largeSlow = large->grid()->slowPaints();
          freshLongest = std::max(freshLongest, large->grid()->longestFreshPaintNs());
          largeCells = large->grid()->cells().size();
          // What the map shows at the end: the replay reached it.
          for (const map::CellView& cell : large->grid()->cells()) {
            untested += cell.cls == map::CellClass::kUntested;
            bad += cell.cls == map::CellClass::kBad;
            slow += cell.cls == map::CellClass::kSlow;
          }
        }
        dlg->GetSafeHwnd()->close();
      });
    });
    qobject_cast<QPushButton*>(dlg->m_pageCheck.GetDlgItem(IDC_BTN_RUN)->GetSafeHwnd())->click();
    late.Started();
    // The map page in front, and its large view open beside it, as a person watching would.
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(2);
    dlg->m_pageMap.OnMapLarge();
    if (QWidget* large = dlg->m_pageMap.LargeWindow()) large->resize(1920, 1080);
    if (!late.started()) dlg->GetSafeHwnd()->close();
  });
  theApp.InitInstance();
  theTestControls = TestControls{};
  helper_seam::Reset();
  if (!late.started() || lastLine.rfind(run.lastLine, 0) != 0) {
    std::printf("%s latency: the simulated %s did not run through (last line: %s)\n", run.name,
                run.check, lastLine.c_str());
    return;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](int64_t ns) { return ns / 1e6; };
  std::printf("%s: 65536 steps of a simulated 64 GiB %s in %.1f s; %s\n", run.name, run.check,
              ranSeconds, lastLine.c_str());
  auto report = [&](const char* what, int64_t paints, int64_t longest, int64_t cpu, int64_t total,
                    int64_t slow) {
    std::printf(
        "  %s: %lld repaints (%.1f a second), longest %.2f ms (%.2f ms of processor time), "
        "mean %.2f ms, over 8 ms: %lld\n",
        what, static_cast<long long>(paints), paints / ranSeconds, ms(longest), ms(cpu),
        paints > 0 ? ms(total) / paints : 0.0, static_cast<long long>(slow));
  };
  report("page", pagePaints, pageLongest, pageCpu, pageTotal, pageSlow);
  const std::string large = "large view 1920x1080, " + std::to_string(largeCells) + " cells";
  report(large.c_str(), largePaints, largeLongest, largeCpu, largeTotal, largeSlow);
  std::printf("  the large view's cells at the end: %zu untested, %zu bad, %zu slow\n", untested,
              bad, slow);
  std::printf(
      "  first paint at a new size (the window's new pixel buffer is touched for the first "
      "time): longest %.2f ms\n",
      ms(freshLongest));
  std::printf(
      "%s latency p99_ms=%.2f max_ms=%.2f repaint_max_ms=%.2f repaint_max_cpu_ms=%.2f "
      "repaints_per_s=%.1f peak_rss_mb=%.1f\n",
      run.name, Percentile(late.lateMs(), 99.0), Percentile(late.lateMs(), 100.0),
      ms(std::max(pageLongest, largeLongest)), ms(std::max(pageCpu, largeCpu)),
      pagePaints / ranSeconds, usage.ru_maxrss / 1024.0);
}

void VerifyBench(const std::string& folder) {
  std::string why;
  testing::SlowDrive::Options o;
  o.fsType = "exfat";  // the kernel guards a mounted ext4's device: the capacity check needs FUSE
  auto stick = testing::SlowDrive::Make(o, &why);
  if (!stick) {
    std::printf("verify latency: no simulated stick (%s); nothing measured\n", why.c_str());
    return;
  }
  char records[] = "/var/tmp/korvane-bench-ui-records-XXXXXX";
  if (mkdtemp(records) == nullptr) return;
  setenv("KORVANE_TEST_RECORD_ROOT", records, 1);
  const std::string helper = folder + "/korvane-raw";
  std::filesystem::copy_file(KORVANE_RAW_TESTHELPER, helper,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(helper.c_str(), 0755);
  helper_seam::SetTarget(stick->mountPoint());
  verify_confirm_seam::SetAnswer([](const VerifyFacts&, VerifyChoice* choice) {
    choice->limitMB = 0;  // all the free space, as the box offers
    return true;
  });
  Lateness late;
  std::vector<std::string> lines;
  double trialSeconds = 0, trialGapMs = 0;
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CKorvaneDlg*>(AfxGetMainWnd());
    if (dlg == nullptr) {
      QApplication::exit(1);
      return;
    }
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(dlg->m_pageCheck.GetDlgItem(IDC_CHK_VERIFY)->GetSafeHwnd())->click();
    late.Start([&, dlg] {
      CListBox& list = dlg->m_pageCheck.m_listResult;
      for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetText(i));
      dlg->GetSafeHwnd()->close();
    });
    QElapsedTimer click;
    click.start();
    // The box's speed trial runs before the check; how long the interface waited between ticks
    // meanwhile.
    QTimer trialTick;
    trialTick.setTimerType(Qt::PreciseTimer);
    qint64 lastTickNs = 0;
    QObject::connect(&trialTick, &QTimer::timeout, [&] {
      const qint64 now = click.nsecsElapsed();
      trialGapMs = std::max(trialGapMs, (now - lastTickNs) / 1e6 - kTickMs);
      lastTickNs = now;
    });
    trialTick.start(static_cast<int>(kTickMs));
    qobject_cast<QPushButton*>(dlg->m_pageCheck.GetDlgItem(IDC_BTN_RUN)->GetSafeHwnd())->click();
    trialTick.stop();
    trialSeconds = click.nsecsElapsed() / 1e9;
    trialGapMs = std::max(trialGapMs, (click.nsecsElapsed() - lastTickNs) / 1e6 - kTickMs);
    late.Started();
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(2);
    dlg->m_pageMap.OnMapLarge();
    if (QWidget* large = dlg->m_pageMap.LargeWindow()) large->resize(1920, 1080);
    if (!late.started()) dlg->GetSafeHwnd()->close();
  });
  theApp.InitInstance();
  theTestControls = TestControls{};
  helper_seam::Reset();
  verify_confirm_seam::SetAnswer(nullptr);
  unsetenv("KORVANE_TEST_RECORD_ROOT");
  std::filesystem::remove_all(records);
  const bool passed = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("全盘写满校验通过", 0) == 0;
  });
  std::printf(
      "verify: korvane-raw verify (test build) of a simulated 256 MiB exFAT stick, 20 MB/s write, "
      "30 MB/s read, from the window in %.1f s; %zu ticks observed\n"
      "  the box's speed trial before it: %.2f s, the interface's timer at most %.2f ms late "
      "meanwhile (not in the figures below)\n",
      late.seconds(), late.lateMs().size(), trialSeconds, trialGapMs);
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  if (!late.started() || !passed) {
    std::printf("verify latency: the check did not run through; nothing measured\n");
    return;
  }
  std::printf("verify latency p99_ms=%.2f max_ms=%.2f\n", Percentile(late.lateMs(), 99.0),
              Percentile(late.lateMs(), 100.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char runtime[] = "/tmp/korvane-bench-xdg-XXXXXX";
  if (mkdtemp(runtime) != nullptr) setenv("XDG_RUNTIME_DIR", runtime, 1);

  std::string why = testing::WhyNoDrives();
  std::unique_ptr<testing::SlowDrive> drive;
  if (why.empty()) drive = testing::SlowDrive::Make({}, &why);  // 20 MB/s write, 30 MB/s read
  if (!drive) {
    std::printf("ui latency: no throttled drive here (%s); nothing measured\n", why.c_str());
    return 0;
  }
  const std::string folder = drive->mountPoint() + "/tools";
  mkdir(folder.c_str(), 0755);
  if (FILE* f = std::fopen((folder + "/Korvane").c_str(), "w")) std::fclose(f);
  seam::SetModulePath(folder + "/Korvane");

  QApplication app(argc, argv);
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "sweep") SweepBench();
  if (only.empty() || only == "map") MapBench(folder, kScanRun);
  if (only.empty() || only == "readscan") MapBench(folder, kReadScanRun);
  if (only.empty() || only == "verify") VerifyBench(folder);
  drive.reset();
  rmdir(runtime);
  return 0;
}
