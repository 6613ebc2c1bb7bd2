// Button 1013: the selected tests in bit order, the controls it disables and gives back, the scan
// on a worker; and ending the program (close box, 1014, SIGTERM) while the scan runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/scan/scan_seam.h"
#include "engine/drive/services_seam.h"
#include "engine/test_page_state.h"
#include "engine/drive/work_file.h"
#include "res/resource.h"
#include "tests/support/test_drive.h"
#include "tests/ui/ui_test_support.h"
#include "ui/afx_app.h"
#include "ui/disk_check.h"
#include "ui/korvane_app.h"
#include "ui/korvane_dlg.h"

namespace korvane::ui {
namespace {

using testing::EnableLog;

using testing::ClickIndicator;
using testing::CloseModalsDuring;

const std::vector<int> kControls = {1006, 1007, 1008, 1009, 1010, 1011, 1013, 1014, 1015};
const char kNotice1[] = "测试过程会比较慢请耐心等候";
const char kNotice2[] = "同时不要按其它按钮，避免中断....";

std::vector<std::pair<int, bool>> Events(const std::vector<int>& ids, bool enabled) {
  std::vector<std::pair<int, bool>> out;
  for (int id : ids) out.emplace_back(id, enabled);
  return out;
}

bool ThawWasNeeded(const std::string& mountPoint) {
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool wasFrozen = ::ioctl(fd, FITHAW, 0) == 0;
  ::close(fd);
  return wasFrozen;
}

bool WaitForWorkers() {
  return QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 120'000);
}

// A drive to start from, and a second, raw one that the scan reads and writes (the mounted
// drive's own device is guarded by this kernel). Nothing but the scan touches the raw drive, so
// its bytes must come out exactly as they went in.
class ScanDrives : public testing::DriveTest {
 protected:
  void SetUp() override {
    testing::DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    korvane::scan_seam::Reset();
    char tmpl[] = "/var/tmp/korvane-records-XXXXXX";
    recordRoot_ = ::mkdtemp(tmpl);
    korvane::scan_seam::SetRecordRoot(recordRoot_ + "/state");
    ClearStopRequest();
    std::string why;
    korvane::testing::TestDrive::Options o;
    o.fsType = "";
    o.mount = false;
    o.sizeBytes = 256ull << 20;
    raw_ = korvane::testing::TestDrive::Make(o, &why);
    ASSERT_TRUE(raw_) << why;
    ASSERT_EQ(korvane::testing::RunCommand("dd if=/dev/urandom of='" + raw_->device() +
                                           "' bs=1M count=256 oflag=direct status=none"),
              0);
    korvane::seam::SetRawVolumePath(raw_->device());
    rawBefore_ = raw_->HashPerMiB();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers());
    if (drive_) {
      EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint()));
    }
    korvane::scan_seam::Reset();
    if (!recordRoot_.empty()) std::filesystem::remove_all(recordRoot_);
    ClearStopRequest();
    theTestControls = TestControls{};
    raw_.reset();
    testing::DriveTest::TearDown();
  }

  std::unique_ptr<korvane::testing::TestDrive> raw_;
  std::vector<std::string> rawBefore_;
  std::string recordRoot_;
};

// The page on its own, over a drive with its work file.
class RunSelected : public ScanDrives {
 protected:
  void SetUp() override {
    ScanDrives::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateWorkFile(nullptr);
    page_ = std::make_unique<CDiskCheck>();
    ASSERT_TRUE(page_->Create(IDD_DISKCHECK, nullptr));
    page_->GetSafeHwnd()->show();
    for (int id : kControls) Widget(id)->installEventFilter(&log_);
    page_->m_listResult.AddString("a line of the run before");
  }
  void TearDown() override {
    ScanDrives::TearDown();
    page_.reset();
  }

  QWidget* Widget(int id) { return page_->GetDlgItem(id)->GetSafeHwnd(); }
  QCheckBox* Box(int id) { return qobject_cast<QCheckBox*>(Widget(id)); }
  QString Text(int id) {
    if (auto* b = qobject_cast<QAbstractButton*>(Widget(id))) return b->text();
    return qobject_cast<QLabel*>(Widget(id))->text();
  }
  std::vector<int> Enabled() {
    std::vector<int> ids;
    for (int id : kControls)
      if (Widget(id)->isEnabled()) ids.push_back(id);
    return ids;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    auto* list = qobject_cast<QListWidget*>(page_->m_listResult.GetSafeHwnd());
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
  }
  std::vector<testing::ModalSeen> PressRun() {
    log_.events.clear();
    enabledBefore_ = Enabled();
    return CloseModalsDuring([&] { QTest::mouseClick(Widget(IDC_BTN_RUN), Qt::LeftButton); });
  }
  std::vector<std::pair<int, bool>> TakeLog() { return std::exchange(log_.events, {}); }
  // The command disables nine controls first, in its order; those the selection had already
  // disabled do not change.
  std::vector<std::pair<int, bool>> DisabledFirst() const {
    std::vector<int> ids;
    for (int id : {1013, 1014, 1015, 1006, 1007, 1008, 1009, 1010, 1011})
      if (std::find(enabledBefore_.begin(), enabledBefore_.end(), id) != enabledBefore_.end())
        ids.push_back(id);
    return Events(ids, false);
  }
  std::vector<int> enabledBefore_;

  std::unique_ptr<CDiskCheck> page_;
  EnableLog log_;
};

std::vector<std::string> Texts(const std::vector<testing::ModalSeen>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.text.toStdString());
  return out;
}

TEST_F(RunSelected, NothingTickedAsksForASelectionOnce) {
  const auto seen = PressRun();
  EXPECT_EQ(Texts(seen),
            std::vector<std::string>{"please Select Item or Select The all file check.."});
  EXPECT_TRUE(Lines().empty());
  auto expected = DisabledFirst();
  for (auto e : Events({1013, 1014, 1006, 1007, 1008, 1009}, true)) expected.push_back(e);
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(Enabled(), (std::vector<int>{1006, 1007, 1008, 1009, 1013, 1014}));
}

TEST_F(RunSelected, AllFourScenariosGiveTheirVerdictsInBitOrder) {
  for (int id : {1006, 1007, 1008, 1009}) ClickIndicator(Box(id));
  const auto seen = PressRun();
  EXPECT_TRUE(seen.empty());
  const std::vector<std::pair<std::string, std::string>> verdicts = {
      {"小文件操作性能不好。", "小文件操作性能不错。"},
      {"在u盘上运行Nubo等应用程序时，会不太流畅。", "在u盘上运行Nubo等应用程序时，流畅。"},
      {"普通文件操作性能不好。", "普通文件操作性能好。"},
      {"拷贝如媒体视频大文件操作性能不好。", "拷贝如媒体视频大文件操作性能优秀。"},
  };
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(lines[i] == verdicts[i].first || lines[i] == verdicts[i].second) << lines[i];
  auto expected = DisabledFirst();
  for (auto e : Events({1013, 1014, 1006, 1007, 1008, 1009}, true)) expected.push_back(e);
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(Enabled(), (std::vector<int>{1006, 1007, 1008, 1009, 1013, 1014}));
}

TEST_F(RunSelected, TheScanStartsOnAWorkerAndGivesThePageBackAtItsEnd) {
  ClickIndicator(Box(1010));
  const int tick = page_->m_nTick;
  EXPECT_TRUE(PressRun().empty());
  // Before the interface thread serves anything: the worker waits on its first window call.
  EXPECT_EQ(Lines(), (std::vector<std::string>{kNotice1, kNotice2}));
  EXPECT_EQ(Text(IDC_BTN_RUN), "wait(-)");
  EXPECT_EQ(page_->m_nTick, tick + 1);
  auto expected = DisabledFirst();
  expected.emplace_back(1014, true);
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(Enabled(), std::vector<int>{1014});

  ASSERT_TRUE(WaitForWorkers());
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kNotice1);
  EXPECT_EQ(lines[1], kNotice2);
  EXPECT_EQ(lines[2].rfind("完好的磁盘容量", 0), 0u) << lines[2];
  EXPECT_NE(lines[2], "完好的磁盘容量0M");
  EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
  EXPECT_EQ(Text(IDC_PROGRESS), "");
  EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
  EXPECT_EQ(page_->m_bBusy.load(), 0);
  // The spinner has stopped: timer messages would turn the text again.
  QTest::qWait(700);
  EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
}

TEST_F(RunSelected, WithTheBlackBlockBoxTheScanIsAlreadyRunningWhenTheMessageShows) {
  ClickIndicator(Box(1010));
  ClickIndicator(Box(1011));
  int workersAtMessage = -1;
  std::vector<std::string> linesAtMessage;
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (workersAtMessage < 0 && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      workersAtMessage = AfxGetRunningThreadCount();
      linesAtMessage = Lines();
    }
  });
  watcher.start();
  const auto seen = PressRun();
  watcher.stop();
  EXPECT_EQ(Texts(seen), std::vector<std::string>{"实现中..."});
  EXPECT_EQ(workersAtMessage, 1);
  EXPECT_EQ(linesAtMessage.size() >= 2 ? linesAtMessage[1] : "", kNotice2);
  EXPECT_EQ(Enabled(), std::vector<int>{1014});
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
}

TEST_F(RunSelected, TheBlackBlockBoxAloneLeavesOnlyCancel) {
  ClickIndicator(Box(1011));
  const auto seen = PressRun();
  EXPECT_EQ(Texts(seen), std::vector<std::string>{"实现中..."});
  EXPECT_TRUE(Lines().empty());
  auto expected = DisabledFirst();
  expected.emplace_back(1014, true);
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(Enabled(), std::vector<int>{1014});
  EXPECT_EQ(AfxGetRunningThreadCount(), 0);
}

// ---- ending the program while a scan runs -------------------------------------------------------

enum class EndBy { kCloseBox, kCancelButton, kTermSignal };

const char* Name(EndBy how) {
  switch (how) {
    case EndBy::kCloseBox:
      return "close box";
    case EndBy::kCancelButton:
      return "button 1014";
    case EndBy::kTermSignal:
      return "SIGTERM";
  }
  return "";
}

class EndDuringScan : public ScanDrives {
 protected:
  void SetUp() override {
    ScanDrives::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static bool signalsServed = false;
    CatchEndSignals();
    if (!signalsServed) ServeEndSignals();
    signalsServed = true;
    korvane::scan_seam::SetStepHook([this](uint64_t step, korvane::scan_seam::StepPoint) {
      uint64_t seen = lastStep_.load();
      while (step + 1 > seen && !lastStep_.compare_exchange_weak(seen, step + 1)) {
      }
    });
  }
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    ScanDrives::TearDown();
  }

  // Starts Korvane's run, ticks 坏块检测, presses 选择测试, and once the scan shows step
  // `endAtStep` (1-based) or later, ends the program as `how` says. Returns the step shown then.
  uint64_t RunAndEnd(EndBy how, uint64_t endAtStep) {
    ClearStopRequest();
    lastStep_ = 0;
    uint64_t shown = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = static_cast<CKorvaneDlg*>(AfxGetMainWnd());
      if (dlg == nullptr) return;
      auto* progress =
          qobject_cast<QLabel*>(dlg->m_pageCheck.GetDlgItem(IDC_PROGRESS)->GetSafeHwnd());
      const std::string text = progress->text().toStdString();
      const std::string prefix = "测试u盘的";
      if (text.rfind(prefix, 0) != 0) {
        // Never hang on a scan that ended before its moment came: close, and let the checks
        // say so.
        if (AfxGetRunningThreadCount() == 0) {
          poll.stop();
          dlg->GetSafeHwnd()->close();
        }
        return;
      }
      const uint64_t step = std::stoull(text.substr(prefix.size()));
      if (step < endAtStep) return;
      poll.stop();
      shown = step;
      switch (how) {
        case EndBy::kCloseBox:
          dlg->GetSafeHwnd()->close();
          break;
        case EndBy::kCancelButton:
          QTest::mouseClick(dlg->m_pageCheck.GetDlgItem(IDC_BTN_CANCEL)->GetSafeHwnd(),
                            Qt::LeftButton);
          break;
        case EndBy::kTermSignal:
          ::kill(::getpid(), SIGTERM);
          break;
      }
    });
    QTimer::singleShot(0, [&] {
      auto* dlg = static_cast<CKorvaneDlg*>(AfxGetMainWnd());
      QTabBar* bar = dlg->m_tabCtrl.TabBar();
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
      ClickIndicator(
          qobject_cast<QCheckBox*>(dlg->m_pageCheck.GetDlgItem(IDC_CHK_BADBLOCK)->GetSafeHwnd()));
      QTest::mouseClick(dlg->m_pageCheck.GetDlgItem(IDC_BTN_RUN)->GetSafeHwnd(), Qt::LeftButton);
      poll.start();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    poll.stop();
    return shown;
  }

  void ExpectEndedSafely(EndBy how, uint64_t shown) {
    SCOPED_TRACE(Name(how));
    EXPECT_GT(shown, 0u) << "the scan never showed its progress";
    EXPECT_EQ(AfxGetRunningThreadCount(), 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_TRUE(StopRequested());
    // Within about one step: the step under way when the end came, and at most the next.
    EXPECT_LE(lastStep_.load(), shown + 2);
    EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
    EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint()));
    EXPECT_FALSE(std::filesystem::exists(WorkFile()));
  }

  std::atomic<uint64_t> lastStep_{0};
};

TEST_F(EndDuringScan, CloseBox1014AndSigtermEachStopTheScanAfterItsStepWithEveryByteInPlace) {
  for (EndBy how : {EndBy::kCloseBox, EndBy::kCancelButton, EndBy::kTermSignal}) {
    const uint64_t shown = RunAndEnd(how, 12);
    ExpectEndedSafely(how, shown);
    if (HasFailure()) return;
  }
}

// Many ends at random moments; outside the default suite (KORVANE_STRESS=1).
TEST_F(EndDuringScan, StressEndsAtRandomMoments) {
  const char* on = std::getenv("KORVANE_STRESS");
  if (on == nullptr || std::string(on) != "1") GTEST_SKIP() << "stress test: set KORVANE_STRESS=1";
  const char* roundsText = std::getenv("KORVANE_STRESS_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 20;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<uint64_t> step(1, 120);
  for (EndBy how : {EndBy::kCloseBox, EndBy::kCancelButton, EndBy::kTermSignal}) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const uint64_t shown = RunAndEnd(how, step(random));
      ExpectEndedSafely(how, shown);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace korvane::ui
