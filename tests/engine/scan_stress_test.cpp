// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping a running scan at random moments, many times over: by a stop request and by SIGTERM.
// Long, so outside the default suite: runs only with KORVANE_STRESS=1 (rounds:
// KORVANE_STRESS_ROUNDS, 20 by default).
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "engine/run/stop_request.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_report.h"
#include "tests/engine/scan_fixture.h"

namespace korvane {
namespace {

int Rounds() {
  const char* rounds = std::getenv("KORVANE_STRESS_ROUNDS");
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 20;
}

std::atomic<int> g_stressSignals{0};
void OnStressSignal(int) {
  ++g_stressSignals;
  RequestStop();
}

class ScanStressThreadedTest : public ThreadedScanTest {
 protected:
  void SetUp() override {
    const char* on = std::getenv("KORVANE_STRESS");
    if (on == nullptr || std::string(on) != "1")
      GTEST_SKIP() << "stress test: set KORVANE_STRESS=1";
    ThreadedScanTest::SetUp();
    // Stops land inside batches of steps, as the product runs them.
    scan_seam::SetMaxStepsPerBatch(16);
  }

  // Starts a scan, lets it run for a random while, stops it with `stop`, and checks the scan
  // ended within a step of what it showed when stopped, thawed, with every byte in place.
  void StopAtRandomMoments(const std::function<void()>& stop) {
    MakeDrive("btrfs", 384 * kMiB);
    if (HasFatalFailure()) return;
    const auto before = drive_->HashPerMiB();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 250'000);
    for (int round = 0; round < Rounds(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ClearStopRequest();
      RecordingControls controls;
      controls.page.m_strWorkFile = workFile_;
      std::thread worker([] { ScanNow(); });
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      stop();
      // Read after the stop: the scan may only finish the steps it shows (or begin the next
      // one if it had just passed its check).
      const std::string shown = controls.progress.text();
      worker.join();
      stopped += controls.page.list.GetCount() == 1 &&
                 controls.page.list.lines()[0].rfind("检测已中止", 0) == 0;
      const auto lines = controls.page.list.lines();
      ASSERT_EQ(lines.size(), 1u);
      unsigned long long tested = 0, good = 0;
      if (std::sscanf(lines[0].c_str(), "检测已中止：已测试%lluM，其中完好%lluM", &tested, &good) ==
          2) {
        const std::string prefix = "测试u盘的";
        const uint64_t shownStep =
            shown.size() > prefix.size() ? std::stoull(shown.substr(prefix.size())) : 0;
        EXPECT_LE(tested, shownStep + 1) << shown;
        EXPECT_EQ(good, tested);
      } else {
        EXPECT_EQ(lines[0], Total(steps_)) << "the scan ended before the stop";
      }
      EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint()));
      EXPECT_EQ(drive_->HashPerMiB(), before);
      if (HasFailure()) return;
    }
    ExpectFilesVerify();
    // Most stops must land inside the scan, or this tests nothing.
    EXPECT_GE(stopped * 4, Rounds() * 3);
  }
  int stopped = 0;
};

TEST_F(ScanStressThreadedTest, StopRequestsAtRandomMoments) {
  StopAtRandomMoments([] { RequestStop(); });
}

TEST_F(ScanStressThreadedTest, TermSignalsAtRandomMoments) {
  struct sigaction action {
  }, old{};
  action.sa_handler = OnStressSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &action, &old), 0);
  g_stressSignals = 0;
  int sent = 0;
  StopAtRandomMoments([&] {
    ::kill(::getpid(), SIGTERM);
    ++sent;
    while (g_stressSignals < sent) std::this_thread::yield();
  });
  ::sigaction(SIGTERM, &old, nullptr);
}

}  // namespace
}  // namespace korvane
