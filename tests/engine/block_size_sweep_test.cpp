// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/block_size_sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/work_file.h"
#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "tests/engine/work_drive_fixture.h"
#include "tests/support/recorder.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::RecordingPage;
using testing::RecordingWindow;
using testing::sweep_fixture::CommaLocale;
using testing::sweep_fixture::UseSteppingClock;
using testing::sweep_fixture::WorkDrive;
using testing::sweep_fixture::WorkDriveSuite;

constexpr char kWaitingLine[] = "正在测试中请耐心等候...";

struct SweepRow {
  int kb;  // block size in KiB: the printed number
  int count;
};
constexpr SweepRow kSweepTable[] = {{1, 200}, {2, 200},  {4, 150},  {8, 100},  {16, 80},  {32, 80},
                                    {64, 50}, {128, 50}, {256, 50}, {512, 30}, {1024, 20}};

// A row's line from its speeds in KiB/s: printed in MiB/s with one decimal.
std::string RowLine(int printed, double writeKBps, double readKBps) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d%s%.1f%s%.1fM/s", printed, "kFiles:WriteFile-",
                writeKBps / 1024, "M/s-ReadFile-", readKBps / 1024);
  return buf;
}

// One ordered record of everything the worker does to the windows, with the busy flag as it was
// at each step.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

class LoggedWindow : public RecordingWindow {
 public:
  LoggedWindow(std::string name, EventLog* log, const DiskCheckState* page)
      : RecordingWindow(std::move(name)), log_(log), page_(page) {}
  void AddString(const std::string& line) override {
    RecordingWindow::AddString(line);
    log_->Add(Busy() + "add");
    if (onAdd) onAdd(GetCount());
  }
  void EnableWindow(bool enable) override {
    RecordingWindow::EnableWindow(enable);
    log_->Add(Busy() + (enable ? "enable:" : "disable:") + name());
  }
  std::function<void(int)> onAdd;

 private:
  std::string Busy() const { return page_->m_bBusy.load() ? "busy " : "idle "; }
  EventLog* log_;
  const DiskCheckState* page_;
};

// The page and its nine controls, wired into theTestControls, each logging into one sequence.
struct SweepControls {
  EventLog log;
  RecordingPage page;
  LoggedWindow list{"1012", &log, &page}, btnRun{"1013", &log, &page},
      btnCancel{"1014", &log, &page}, btnDetail{"1015", &log, &page}, chkTiny{"1006", &log, &page},
      chkApp{"1007", &log, &page}, chkCopy{"1008", &log, &page}, chkMedia{"1009", &log, &page},
      chkBadBlock{"1010", &log, &page}, chkBlackBlock{"1011", &log, &page};
  RecordingWindow progress{"1020"};
  SweepControls() {
    theTestControls =
        TestControls{&list,    &btnRun,   &page,        &progress,      &btnCancel, &chkApp,
                     &chkCopy, &chkMedia, &chkBadBlock, &chkBlackBlock, &chkTiny,   &btnDetail};
  }
  ~SweepControls() { theTestControls = TestControls{}; }

  // Runs the worker body on a thread of its own, as the page does, and waits for it.
  unsigned RunSweep() {
    unsigned exitCode = 99;
    std::thread worker([&exitCode] { exitCode = SweepThreadProc(&theTestControls); });
    worker.join();
    return exitCode;
  }
};

// The nine enables, in order, with the busy flag still set, and nothing after them.
std::vector<std::string> ClosingEvents() {
  std::vector<std::string> events;
  for (const char* id : {"1013", "1014", "1015", "1006", "1007", "1008", "1009", "1010", "1011"}) {
    events.push_back(std::string("busy enable:") + id);
  }
  return events;
}

void ExpectClosedProperly(const SweepControls& c, std::size_t rowLines) {
  const std::vector<std::string> events = c.log.events();
  ASSERT_EQ(events.size(), 1 + rowLines + 9);
  for (std::size_t i = 0; i < 1 + rowLines; ++i) EXPECT_EQ(events[i], "busy add") << i;
  const std::vector<std::string> closing(events.begin() + 1 + rowLines, events.end());
  EXPECT_EQ(closing, ClosingEvents());
  EXPECT_EQ(c.page.m_bBusy.load(), 0);
  EXPECT_EQ(c.progress.texts().size(), 0u);  // the sweep has no progress text
}

class SweepThreaded : public WorkDriveSuite {
 protected:
  DiskCheckState& Page() override { return controls_.page; }
  SweepControls controls_;
};

TEST_F(SweepThreaded, TwelveLinesOnARealDrive) {
  EXPECT_EQ(controls_.RunSweep(), 0u);

  const std::vector<std::string> lines = controls_.list.lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], kWaitingLine);
  const std::regex format(R"(^(\d+)kFiles:WriteFile-(\d+\.\d)M/s-ReadFile-(\d+\.\d)M/s$)");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
    EXPECT_EQ(std::stoi(m[1]), kSweepTable[i - 1].kb) << lines[i];
    // A real drive writes every row at some speed.
    EXPECT_GT(std::stod(m[2]), 0.0) << lines[i];
  }
  ExpectClosedProperly(controls_, 11);
  EXPECT_TRUE(controls_.page.messages().empty());
}

TEST_F(SweepThreaded, FiguresFollowTheTableAndTheEndOfTheWorkFile) {
  // Each pass lasts exactly one second, so a speed is the KiB its pass moved in full blocks.
  std::vector<std::string> expected{kWaitingLine};
  for (const SweepRow& row : kSweepTable) {
    // The last row writes 20 of the 32 MiB and can read only 12 whole blocks after them.
    const int readBlocks = row.kb == 1024 ? 12 : row.count;
    expected.push_back(RowLine(row.kb, row.kb * row.count, row.kb * readBlocks));
  }
  ASSERT_EQ(expected.back(), "1024kFiles:WriteFile-20.0M/s-ReadFile-12.0M/s");

  UseSteppingClock(1s);
  EXPECT_EQ(controls_.RunSweep(), 0u);
  EXPECT_EQ(controls_.list.lines(), expected);
  ExpectClosedProperly(controls_, 11);
}

TEST_F(SweepThreaded, ACommaLocaleDoesNotChangeTheLines) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "cannot make a German locale here (localedef de_DE)";
  UseSteppingClock(2s);  // 100 KiB/s, 0.1 MiB/s: a figure with a decimal point to print
  controls_.RunSweep();
  const std::vector<std::string> lines = controls_.list.lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "1kFiles:WriteFile-0.1M/s-ReadFile-0.1M/s");
  for (const std::string& line : lines) EXPECT_EQ(line.find(','), std::string::npos) << line;
}

TEST_F(SweepThreaded, FailedWritesPrintZero) {
  seam::Fault everyWrite;
  everyWrite.op = seam::Op::kWrite;
  everyWrite.times = 1000000;
  everyWrite.pathContains = kWorkFileName;
  seam::AddFault(everyWrite);
  UseSteppingClock(1s);
  controls_.RunSweep();
  // No write moved the position: every read pass reads from the start, all blocks in full.
  std::vector<std::string> expected{kWaitingLine};
  for (const SweepRow& row : kSweepTable) {
    expected.push_back(RowLine(row.kb, 0.0, row.kb * row.count));
  }
  ASSERT_EQ(expected[1], "1kFiles:WriteFile-0.0M/s-ReadFile-0.2M/s");
  EXPECT_EQ(controls_.list.lines(), expected);
  ExpectClosedProperly(controls_, 11);
}

TEST_F(SweepThreaded, StopRequestEndsAtARowBoundary) {
  // Asked to stop while row 2 is being appended: row 3 never starts.
  controls_.list.onAdd = [](int lines) {
    if (lines == 3) RequestStop();
  };
  EXPECT_EQ(controls_.RunSweep(), 0u);
  const std::vector<std::string> lines = controls_.list.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kWaitingLine);
  EXPECT_EQ(lines[2].rfind("2kFiles:WriteFile-", 0), 0u) << lines[2];
  ExpectClosedProperly(controls_, 2);
}

TEST_F(SweepThreaded, StopRequestedBeforeTheFirstRow) {
  RequestStop();
  const uint64_t writesBefore = seam::CallCount(seam::Op::kWrite);
  EXPECT_EQ(controls_.RunSweep(), 0u);
  EXPECT_EQ(controls_.list.lines(), std::vector<std::string>{kWaitingLine});
  EXPECT_EQ(seam::CallCount(seam::Op::kWrite), writesBefore);  // no probe ran
  ExpectClosedProperly(controls_, 0);
}

}  // namespace
}  // namespace korvane
