// SPDX-License-Identifier: GPL-3.0-or-later
// The history's figures against their goals: adding a run (goal <= 5 ms), opening the history
// window over 100 000 runs of 10 000 sticks, generated (goal <= 300 ms to its first paint), and
// the file's size per run without the map (goal <= 2 KiB). Prints; never fails.
//   bench_history [STICKS RUNS_PER_STICK]      (10000 10 by default)
//   bench_history --seed PATH FILE             adds a few made-up runs for the stick that holds
//                                              PATH to FILE (for looking at the windows)
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/drive/volume_services.h"
#include "engine/helper/history_cli.h"
#include "engine/history/history_record.h"
#include "engine/history/history_store.h"
#include "engine/raw/raw_opening.h"
#include "ui/history/history_keeper.h"
#include "ui/history/history_window.h"
#include "ui/layer/afx_app.h"

using namespace korvane;
using namespace korvane::history;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5))];
}

// A run as a real check leaves it: full verdict words, eleven block sizes, a map summary (a
// speed curve with a cache edge and noise, a few bad cells) where `withMap`.
RunRecord MadeUp(std::mt19937& rng, int stick, int run, bool withMap) {
  std::uniform_real_distribution<double> noise(0.85, 1.15);
  RunRecord r;
  r.when = 1700000000 + stick * 37 + run * 86400;
  r.serial = "SN" + std::to_string(100000000 + stick * 7919);
  r.vidPid = stick % 3 == 0 ? "0781:5567" : stick % 3 == 1 ? "090c:1000" : "346d:5678";
  r.vendor = stick % 3 == 0 ? "SanDisk Corp." : stick % 3 == 1 ? "Silicon Motion, Inc." : "Netac";
  r.model = stick % 3 == 0 ? "Cruzer Blade" : stick % 3 == 1 ? "Flash Drive" : "U903";
  r.claimedBytes = (16ull << 30) << (stick % 3);
  r.realBytes = stick % 50 == 0 ? r.claimedBytes / 4 : r.claimedBytes;
  r.fileSystem = "exfat";
  r.port = "2-1." + std::to_string(stick % 4 + 1);
  r.check = "scan+capacity";
  r.verdict = stick % 50 == 0 ? kVerdictCounterfeit : kVerdictOk;
  r.verdictWords =
      "坏块扫描完成：共检测 15258 MiB，全部正常\n容量检测：实际容量与标称相符（抽查 4096 处）";
  const double base = 12 + stick % 40;
  r.writeMBps = base * noise(rng);
  r.readMBps = base * 2.1 * noise(rng);
  r.sustainedWriteMBps = r.writeMBps * 0.7;
  r.sustainedReadMBps = r.readMBps;
  for (uint32_t b = 1024; b <= (1u << 20); b *= 2)
    r.blocks.push_back({b, b / 1024.0 * 300 * noise(rng), b / 1024.0 * 700 * noise(rng)});
  if (withMap) {
    MapSummary s;
    s.deviceBytes = r.claimedBytes;
    for (std::size_t i = 0; i < kSummaryCells; ++i)
      s.cells.push_back(static_cast<uint8_t>(i == 77 && run % 4 == 0 ? 8 : 5));
    for (std::size_t i = 0; i < kSummaryPoints; ++i) {
      const double cache = i < 12 ? 2.5 : 1.0;
      s.curve.emplace_back(static_cast<float>(r.writeMBps * cache * noise(rng)),
                           static_cast<float>(r.readMBps * noise(rng)));
    }
    r.mapSummary = EncodeMapSummary(s);
  }
  return r;
}

bool Generate(const std::string& path, int sticks, int runsPerStick, bool withMap) {
  fs::remove(path);
  Store store;
  if (!store.Open(path).ok()) return false;
  std::mt19937 rng(24);
  std::vector<RunRecord> batch;
  for (int run = 0; run < runsPerStick; ++run) {
    for (int stick = 0; stick < sticks; ++stick) {
      batch.push_back(MadeUp(rng, stick, run, withMap));
      if (batch.size() == 5000) {
        if (!store.AddMany(batch).ok()) return false;
        batch.clear();
      }
    }
  }
  return batch.empty() || store.AddMany(batch).ok();
}

uintmax_t FileBytes(const std::string& path) {
  std::error_code ec;
  uintmax_t n = fs::file_size(path, ec);
  const uintmax_t wal = fs::file_size(path + "-wal", ec);
  return n + (ec ? 0 : wal);
}

// Time from the window's construction to the sticks table's first paint, and to the end of
// the event processing that drew it.
struct PaintTimes {
  double firstPaintMs = -1;
  double drawnMs = -1;
};

class PaintWatch : public QObject {
 public:
  QElapsedTimer timer;
  double at = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && at < 0) at = timer.nsecsElapsed() / 1e6;
    return QObject::eventFilter(o, e);
  }
};

PaintTimes OpenWindowOnce() {
  PaintWatch watch;
  watch.timer.start();
  ui::HistoryWindow* window = ui::OpenHistoryWindow(nullptr, "", {});
  window->sticksView()->viewport()->installEventFilter(&watch);
  while (watch.at < 0 && watch.timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  PaintTimes t;
  t.firstPaintMs = watch.at;
  t.drawnMs = watch.timer.nsecsElapsed() / 1e6;
  window->sticksView()->viewport()->removeEventFilter(&watch);
  window->close();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return t;
}

int Seed(const std::string& target, const std::string& file) {
  const std::string device = ResolveScanTarget(target).device;
  const auto facts = device.empty() ? std::nullopt : ReadDriveFacts(device);
  if (!facts) {
    std::fprintf(stderr, "no block device holds %s\n", target.c_str());
    return 1;
  }
  std::string fileSystem;
  if (const auto mount = FindMountOfDevice(device)) fileSystem = mount->fsType;
  Store store;
  if (const Outcome o = store.Open(file); !o.ok()) return 1;
  std::mt19937 rng(7);
  const RunRecord stick = StickOf(*facts, fileSystem);
  const double writes[] = {21.0, 20.4, 14.8};
  for (int i = 0; i < 3; ++i) {
    RunRecord r = MadeUp(rng, 3, i, true);
    r.serial = stick.serial;
    r.vidPid = stick.vidPid;
    r.vendor = stick.vendor;
    r.model = stick.model;
    r.claimedBytes = r.realBytes = stick.claimedBytes;
    r.fileSystem = fileSystem;
    r.port = stick.port;
    r.when = static_cast<int64_t>(std::time(nullptr)) - (3 - i) * 86400 * 9;
    r.writeMBps = writes[i];
    r.readMBps = 38.5 - i;
    r.badMiB = i == 2 ? 3 : 0;
    r.verdict = i == 2 ? kVerdictBadBlocks : kVerdictOk;
    MapSummary s;
    s.deviceBytes = r.claimedBytes;
    s.cells.assign(kSummaryCells, 5);
    for (std::size_t p = 0; p < kSummaryPoints; ++p)
      s.curve.emplace_back(static_cast<float>(r.writeMBps * (p < 12 ? 2.0 : 1.0)),
                           static_cast<float>(r.readMBps));
    r.mapSummary = EncodeMapSummary(s);
    if (!store.Add(r).ok()) return 1;
  }
  // Other sticks for the table, one sharing a serial with another size.
  for (int i = 0; i < 12; ++i) {
    RunRecord r = MadeUp(rng, i, 0, false);
    if (i == 5) {
      RunRecord twin = r;
      twin.vidPid = "1234:5678";
      twin.claimedBytes = 128ull << 30;
      twin.when += 3600;
      store.Add(twin);
    }
    store.Add(r);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--seed") return Seed(argv[2], argv[3]);
  const int sticks = argc >= 3 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int perStick = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 10;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  char dirTemplate[] = "/var/tmp/korvane-history-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return 0;
  const std::string dir = dirTemplate;
  const std::string big = dir + "/big.sqlite3", bare = dir + "/bare.sqlite3";

  // Size per run without the map: 20 000 runs of 2 000 sticks, as a real check words them.
  auto t0 = Clock::now();
  if (!Generate(bare, 2000, 10, false)) std::printf("could not generate %s\n", bare.c_str());
  {
    Store s;  // the last connection's close folds the journal into the file
    s.Open(bare);
  }
  const double bareBytes = static_cast<double>(FileBytes(bare)) / 20000.0;

  t0 = Clock::now();
  if (!Generate(big, sticks, perStick, true)) std::printf("could not generate %s\n", big.c_str());
  const double generateMs = Ms(Clock::now() - t0);
  const int runs = sticks * perStick;
  {
    Store s;
    s.Open(big);
  }
  const double bigBytes = static_cast<double>(FileBytes(big)) / runs;
  std::printf("generated %d runs of %d sticks in %.0f ms (%.1f MB)\n", runs, sticks, generateMs,
              static_cast<double>(FileBytes(big)) / 1e6);

  // Adding a run to the big history: the window's way (the file open already) and the
  // helper's (open, check, add, close).
  std::mt19937 rng(5);
  std::vector<double> add, cli;
  {
    Store store;
    t0 = Clock::now();
    const Outcome opened = store.Open(big);
    const double openMs = Ms(Clock::now() - t0);
    std::printf("opening the history (with its quick check): %.1f ms%s\n", openMs,
                opened.ok() ? "" : " FAILED");
    for (int i = 0; i < 200; ++i) {
      const RunRecord r = MadeUp(rng, i * 13 % sticks, perStick + i, true);
      t0 = Clock::now();
      store.Add(r);
      add.push_back(Ms(Clock::now() - t0));
    }
  }
  for (int i = 0; i < 20; ++i) {
    const RunRecord r = MadeUp(rng, i * 17 % sticks, perStick + 300 + i, true);
    t0 = Clock::now();
    RecordRun(r, big);
    cli.push_back(Ms(Clock::now() - t0));
  }

  // The window over the big history.
  int qargc = 1;
  char name[] = "bench_history";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  ui::HistoryKeeper::Instance().SetPath(big);
  const PaintTimes cold = OpenWindowOnce();  // the window opens the file itself
  const PaintTimes warm = OpenWindowOnce();  // the file already open (as the drive page leaves it)

  std::printf(
      "add a run (file open):        median %.2f ms  p99 %.2f ms  max %.2f ms  goal <= 5 ms\n",
      Percentile(add, 50), Percentile(add, 99), Percentile(add, 100));
  std::printf("record a run (open+check+add): median %.1f ms  max %.1f ms  (korvane-raw's way)\n",
              Percentile(cli, 50), Percentile(cli, 100));
  std::printf(
      "history window, %d runs of %d sticks: first paint %.1f ms (drawn %.1f ms) with the"
      " file opened by the window; %.1f ms (drawn %.1f ms) already open  goal <= 300 ms\n",
      runs, sticks, cold.firstPaintMs, cold.drawnMs, warm.firstPaintMs, warm.drawnMs);
  std::printf("size per run without the map: %.0f bytes  goal <= 2048 bytes\n", bareBytes);
  std::printf("size per run with the map summary: %.0f bytes\n", bigBytes);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
