// How responsive the interface stays while the block-size sweep runs: the real windows
// (offscreen unless a platform is given) on a throttled, USB-like drive; a 10 ms timer on the
// interface thread, and how late each of its ticks comes while the worker runs.
// Last line: ui latency p99_ms=<x> max_ms=<y>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/support/test_drive.h"
#include "ui/afx_app.h"
#include "ui/korvane_app.h"
#include "ui/korvane_dlg.h"

using namespace korvane;
using namespace korvane::ui;

namespace {

constexpr double kTickMs = 10.0;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5);
  return v[std::min(rank, v.size() - 1)];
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
  std::vector<double> lateMs;
  QElapsedTimer clock;
  QElapsedTimer sweepClock;
  qint64 lastNs = -1;
  bool started = false;
  int lines = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(static_cast<int>(kTickMs));

  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CKorvaneDlg*>(AfxGetMainWnd());
    if (dlg == nullptr) {
      QApplication::exit(1);
      return;
    }
    dlg->m_tabCtrl.TabBar()->setCurrentIndex(1);  // the test page, as a click on its tab
    auto* detail =
        qobject_cast<QPushButton*>(dlg->m_pageCheck.GetDlgItem(IDC_BTN_DETAIL)->GetSafeHwnd());
    clock.start();
    QObject::connect(&tick, &QTimer::timeout, [&, dlg] {
      const qint64 now = clock.nsecsElapsed();
      if (AfxGetRunningThreadCount() > 0) {
        if (lastNs >= 0) lateMs.push_back(std::max(0.0, (now - lastNs) / 1e6 - kTickMs));
      } else if (started) {
        // The sweep has ended: the figures are in; end the run as a user would.
        tick.stop();
        lines = dlg->m_pageCheck.m_listResult.GetCount();
        std::printf("sweep: %d lines in %.2f s; %zu ticks observed\n", lines,
                    sweepClock.nsecsElapsed() / 1e9, lateMs.size());
        for (int i = 0; i < lines; ++i) {
          std::printf("  %s\n", dlg->m_pageCheck.m_listResult.GetText(i).c_str());
        }
        dlg->GetSafeHwnd()->close();
      }
      lastNs = now;
    });
    tick.start();
    sweepClock.start();
    detail->click();
    started = AfxGetRunningThreadCount() > 0;
    if (!started) dlg->GetSafeHwnd()->close();
  });
  theApp.InitInstance();
  theTestControls = TestControls{};
  drive.reset();
  rmdir(runtime);

  if (!started || lines != 12) {
    std::printf("ui latency: the sweep did not run through (%d lines); nothing measured\n", lines);
    return 0;
  }
  std::printf("ui latency p99_ms=%.2f max_ms=%.2f\n", Percentile(lateMs, 99.0),
              Percentile(lateMs, 100.0));
  return 0;
}
