// SPDX-License-Identifier: GPL-3.0-or-later
// Button 1013: the selected tests in bit order, the controls it disables and gives back, the scan
// on a worker; and ending the program (close box, 1014, SIGTERM) while the scan runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/drive/device_identity.h"
#include "engine/drive/services_seam.h"
#include "engine/drive/work_file.h"
#include "engine/i18n/language.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"
#include "engine/station/device_lock.h"
#include "engine/test_page_state.h"
#include "engine/verify/fill_folder.h"
#include "res/resource.h"
#include "tests/support/test_drive.h"
#include "tests/ui/ui_test_support.h"
#include "ui/language/language_setting.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_check.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"
#include "ui/main/stop_questions.h"
#include "ui/main/verify_confirm.h"
#include "ui/system/raw_helper.h"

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

// The scratch folder the test program keeps korvane-raw's records in (see main.cpp).
void UseTestRecordRoot() {
  if (const char* root = std::getenv("KORVANE_TEST_RECORD_ROOT"))
    korvane::raw_seam::SetRecordRoot(root);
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
    korvane::raw_seam::Reset();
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
    UseTestRecordRoot();
    // korvane-raw beside the program, as it is shipped; it is given the raw drive directly.
    PutHelper(KORVANE_TEST_RAW_HELPER);
    helper_seam::SetTarget(raw_->device());
    rawBefore_ = raw_->HashPerMiB();
  }
  std::string HelperPath() const { return drive_->mountPoint() + "/tools/korvane-raw"; }
  void PutHelper(const std::string& from) {
    std::filesystem::copy_file(from, HelperPath(),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(HelperPath(), std::filesystem::perms(0755));
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers());
    if (drive_) {
      EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint()));
    }
    korvane::raw_seam::Reset();
    UseTestRecordRoot();
    helper_seam::Reset();
    ClearStopRequest();
    theTestControls = TestControls{};
    raw_.reset();
    testing::DriveTest::TearDown();
  }

  std::unique_ptr<korvane::testing::TestDrive> raw_;
  std::vector<std::string> rawBefore_;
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

// Over a link that caps the speed the page says so before the speed tests, and a slow verdict
// names the link; a good verdict, or no cap, leaves the verdict as it always was.
TEST_F(RunSelected, ASlowLinkIsSaidBeforeTheSpeedTestsAndInASlowVerdict) {
  const std::string cap = "当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快";
  struct Case {
    bool capped;
    std::string threshold;  // szGMiniFiles, KB/s
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {true,
       "1e15",
       {cap, "小文件操作性能不好。（可能是连接所限：当前以 USB 2.0 连接，速度上限约 38 MiB/s）"}},
      {true, "0", {cap, "小文件操作性能不错。"}},
      {false, "1e15", {"小文件操作性能不好。"}},
  };
  korvane::seam::SetConfigDirectory(drive_->mountPoint());
  ClickIndicator(Box(1006));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold + (c.capped ? ", capped" : ""));
    std::ofstream(drive_->mountPoint() + "/Korvane.ini", std::ios::trunc)
        << "[DiskInfo]\nszGMiniFiles=" << c.threshold << "\n";
    if (c.capped)
      page_->m_linkCap = LinkCap{"USB 2.0", "38 MiB/s", "USB 3"};
    else
      page_->m_linkCap.reset();
    EXPECT_TRUE(PressRun().empty());
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(RunSelected, TheScanRunsInKorvaneRawAndThePageComesBackAtItsEnd) {
  ClickIndicator(Box(1010));
  EXPECT_TRUE(PressRun().empty());
  // Before the interface thread serves anything: the worker waits on its first window call.
  EXPECT_EQ(Lines(), (std::vector<std::string>{kNotice1, kNotice2}));
  // 1013 is the check's Stop while it runs.
  EXPECT_EQ(Text(IDC_BTN_RUN), "停止");
  auto expected = DisabledFirst();
  expected.emplace_back(1013, true);
  expected.emplace_back(1014, true);
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(Enabled(), (std::vector<int>{1013, 1014}));

  // The helper's progress reaches 1020 while it runs, and its share done the bar (1026), which
  // empties at the end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Text(IDC_PROGRESS).startsWith("测试u盘的"); }, 60'000));
  auto* bar = qobject_cast<QProgressBar*>(page_->GetDlgItem(IDC_PROGRESS_BAR)->GetSafeHwnd());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 60'000));
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(bar->value(), bar->minimum() - 1) << "emptied";
  EXPECT_EQ(Lines(), (std::vector<std::string>{kNotice1, kNotice2, "完好的磁盘容量256M"}));
  EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
  EXPECT_EQ(Text(IDC_PROGRESS), "");
  EXPECT_EQ(TakeLog(), Events({1010, 1011}, true));
  EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
  EXPECT_EQ(page_->m_bBusy.load(), 0);
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
}

// 1013 is the scan's Stop: the helper finishes and restores the step in hand, every MiB is as it
// was, and the page comes back as after any end, ready for a run that goes to its end.
TEST_F(RunSelected, StopEndsTheScanAfterItsStepAndThePageComesBack) {
  ClickIndicator(Box(1010));
  EXPECT_TRUE(PressRun().empty());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString text = Text(IDC_PROGRESS);
        return text.startsWith("测试u盘的") && text.mid(5).chopped(1).toInt() >= 12;
      },
      60'000));
  QTest::mouseClick(Widget(IDC_BTN_RUN), Qt::LeftButton);
  EXPECT_EQ(Text(IDC_BTN_RUN), "正在停止…");
  EXPECT_FALSE(Widget(IDC_BTN_RUN)->isEnabled()) << "a second press has nothing to stop";
  ASSERT_TRUE(WaitForWorkers());
  QTest::qWait(0);
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "正在停止：先做完手头的一步（写过的数据先恢复），然后结束"),
            lines.end());
  EXPECT_EQ(lines.back().rfind("检测已中止：已测试", 0), 0u) << lines.back();
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
  EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
  EXPECT_EQ(Text(IDC_PROGRESS), "");
  EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
  EXPECT_FALSE(StopRequested()) << "the page's stop ends with its run";

  EXPECT_TRUE(PressRun().empty());
  ASSERT_TRUE(WaitForWorkers());
  QTest::qWait(0);
  EXPECT_EQ(Lines().back(), "完好的磁盘容量256M");
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
}

// The stick itself, kernel-mounted, held by a terminal in one of its folders: the helper names the
// terminal and writes nothing; the window offers to try again, and once the terminal has gone the
// stick is unmounted for the scan and mounted back where it was.
TEST_F(RunSelected, AStickAProgramHoldsIsNamedAndTriedAgainOnceItIsClosed) {
  const std::string mnt = drive_->mountPoint();
  helper_seam::SetTarget(mnt);
  pid_t holder = ::fork();
  if (holder == 0) {
    if (::chdir(mnt.c_str()) == 0)
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        char cwd[4096] = {};
        const ssize_t n =
            ::readlink(("/proc/" + std::to_string(holder) + "/cwd").c_str(), cwd, sizeof cwd - 1);
        return n > 0 && std::string(cwd, static_cast<std::size_t>(n)) == mnt;
      },
      5000));
  std::vector<std::string> asked;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->button(QMessageBox::Retry) == nullptr) return;
    asked.push_back(box->text().toStdString());
    // The user closes the terminal, then presses Retry.
    if (holder > 0) ::kill(holder, SIGKILL), ::waitpid(holder, nullptr, 0), holder = -1;
    box->button(QMessageBox::Retry)->click();
  });
  answer.start();
  ClickIndicator(Box(1010));
  QTest::mouseClick(Widget(IDC_BTN_RUN), Qt::LeftButton);
  ASSERT_TRUE(WaitForWorkers());
  answer.stop();
  if (holder > 0) ::kill(holder, SIGKILL), ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("重试"), std::string::npos) << asked[0];
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "正在使用 U 盘 " + drive_->device() + " 的程序：");
  EXPECT_EQ(lines[3].rfind("sleep（进程号 ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("U 盘 " + drive_->device() + " 正被这些程序使用", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("检测期间 U 盘从 " + mnt + " 卸载", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6].rfind("完好的磁盘容量", 0), 0u) << lines[6];
  EXPECT_EQ(lines.back(), "U 盘已在 " + mnt + " 重新挂载");
  EXPECT_TRUE(std::filesystem::exists(WorkFile())) << "the work file is there again";
  EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
}

// Bit 5 starts korvane-raw's black-block check, before the scan when both are ticked (the scan
// then covers the real capacity it found). Both bits make one helper run, so a window that is not
// root asks for the password once; its lines are the check's, then the scan's. The stand-in
// pkexec notes each run and passes it on.
TEST_F(RunSelected, TheBlackBlockCheckFollowsTheScanOnTheSameWorker) {
  const std::string log = drive_->mountPoint() + "/../pkexec.log";
  const std::string fake = drive_->mountPoint() + "/../pkexec";
  std::ofstream(fake) << "#!/bin/sh\necho \"$2 $3 $4 $5\" >> '" << log << "'\nexec \"$@\"\n";
  std::filesystem::permissions(fake, std::filesystem::perms(0755));
  helper_seam::SetPkexec(fake);
  for (const bool withScan : {true, false}) {
    SCOPED_TRACE(withScan ? "bits 4 and 5" : "bit 5 alone");
    std::filesystem::remove(log);
    if (withScan) ClickIndicator(Box(1010));
    ClickIndicator(Box(1011));
    EXPECT_TRUE(PressRun().empty()) << "no message box any more";
    EXPECT_EQ(Lines(), (std::vector<std::string>{kNotice1, kNotice2}));
    EXPECT_EQ(Text(IDC_BTN_RUN), "停止");
    EXPECT_EQ(Enabled(), (std::vector<int>{1013, 1014}));
    ASSERT_TRUE(WaitForWorkers());
    // The verdict ends with the time taken, which varies.
    const std::string verdict = "未发现虚标容量的迹象（标称256M）";
    std::vector<std::string> got = Lines();
    ASSERT_EQ(got.size(), withScan ? 4u : 3u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[2].rfind(verdict, 0), 0u) << got[2];
    if (withScan) {
      EXPECT_EQ(got[3], "完好的磁盘容量256M");
    }
    got.resize(2);
    EXPECT_EQ(got, (std::vector<std::string>{kNotice1, kNotice2}));
    EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
    EXPECT_EQ(Text(IDC_PROGRESS), "");
    EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
    EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
    std::vector<std::string> runs;
    std::ifstream runLog(log);
    for (std::string run; std::getline(runLog, run);) runs.push_back(run);
    // The window's language goes along.
    EXPECT_EQ(runs, std::vector<std::string>{(withScan ? "--lang zh --gui scan+capacity"
                                                       : "--lang zh --gui capacity")})
        << "one elevation";
    // Untick for the next round.
    ClickIndicator(Box(1011));
    if (withScan) ClickIndicator(Box(1010));
  }
}

// Bit 6, the fill-and-verify check: its box comes first with the free space and an estimate, and
// what the user chose travels to korvane-raw in the same run as the black-block check (one
// elevation). Cancelling the box runs nothing and gives the page back.
TEST_F(RunSelected, TheFillAndVerifyCheckAsksFirstThenRunsInTheSameHelperRun) {
  const std::string log = drive_->mountPoint() + "/../pkexec.log";
  const std::string fake = drive_->mountPoint() + "/../pkexec";
  // Logs what the helper is asked, then runs it as pkexec would.
  std::ofstream(fake) << "#!/bin/sh\nhelper=$1\nshift\necho \"$*\" >> '" << log
                      << "'\nexec \"$helper\" \"$@\"\n";
  std::filesystem::permissions(fake, std::filesystem::perms(0755));
  helper_seam::SetPkexec(fake);
  VerifyFacts shown;
  bool confirm = false;
  verify_confirm_seam::SetAnswer([&](const VerifyFacts& facts, VerifyChoice* choice) {
    shown = facts;
    choice->limitMB = 16;
    return confirm;
  });
  // The check fills a mounted file system: the page's own drive, unmounted for the black-block
  // check and mounted back before the fill.
  helper_seam::SetTarget(drive_->mountPoint());
  ClickIndicator(Box(1011));
  ClickIndicator(Box(IDC_CHK_VERIFY));
  EXPECT_EQ(page_->m_nTestMask, 0x60);
  EXPECT_FALSE(Widget(1006)->isEnabled());

  // The trial runs beside the window. Slowed here to a second or so, the window meanwhile shows
  // its note, once: its timers fire while the trial runs.
  seam::SetClock([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return std::chrono::steady_clock::now().time_since_epoch();
  });
  const auto seen = PressRun();
  seam::SetClock(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("全盘写满校验"));
  EXPECT_GT(shown.freeBytes, 0u);
  EXPECT_TRUE(shown.pace.known()) << "the estimate comes from a trial on the work file";
  // Cancelled: the black-block check still runs on its own.
  ASSERT_TRUE(WaitForWorkers());
  std::vector<std::string> runs;
  {
    std::ifstream in(log);
    for (std::string run; std::getline(in, run);) runs.push_back(run);
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("--gui capacity " + drive_->mountPoint()), std::string::npos) << runs[0];
  EXPECT_TRUE(Widget(IDC_CHK_VERIFY)->isEnabled());

  confirm = true;
  std::filesystem::remove(log);
  EXPECT_TRUE(PressRun().empty());
  ASSERT_TRUE(WaitForWorkers());
  runs.clear();
  {
    std::ifstream in(log);
    for (std::string run; std::getline(in, run);) runs.push_back(run);
  }
  ASSERT_EQ(runs.size(), 1u) << "one elevation for both";
  // The trial's speeds go along, for the fill's time left.
  EXPECT_NE(runs[0].find("--gui capacity+verify --limit 16 --pace "), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find(" " + drive_->mountPoint()), std::string::npos) << runs[0];
  const auto lines = Lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("全盘写满校验通过", 0) == 0; }),
            lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(std::filesystem::exists(drive_->mountPoint() + "/.korvane-fill"));
  EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
  EXPECT_TRUE(Widget(IDC_CHK_VERIFY)->isEnabled());
  verify_confirm_seam::SetAnswer(nullptr);
}

// A fill stopped with 1013 asks whether its files go or stay. Deleted, they are gone (by the
// window where they are its own, else by korvane-raw as root); kept, the next run finds them.
// The user's file stays as it was either way.
TEST_F(RunSelected, AStoppedFillAsksWhetherItsFilesGoOrStay) {
  struct Case {
    const char* name;
    bool remove;
    bool othersFiles;  // taken as not the window's own: only the helper may delete them
  };
  for (const Case& c :
       {Case{"deleted by the window", true, false}, Case{"deleted through korvane-raw", true, true},
        Case{"kept", false, false}}) {
    SCOPED_TRACE(c.name);
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = 160ull << 20;
    o.fsType = "exfat";
    o.writeMBps = 30;
    o.readMBps = 0;
    std::string why;
    auto stick = korvane::testing::SlowDrive::Make(o, &why);
    if (!stick) GTEST_SKIP() << "no simulated drive: " << why;
    const std::string mine = stick->mountPoint() + "/notes.txt";
    std::ofstream(mine) << "my notes";
    const std::string folder = stick->mountPoint() + "/.korvane-fill";
    helper_seam::SetTarget(stick->mountPoint());
    // Every helper run noted, to tell who deleted the files.
    const std::string log = drive_->mountPoint() + "/../pkexec.log";
    const std::string fake = drive_->mountPoint() + "/../pkexec";
    std::filesystem::remove(log);
    std::ofstream(fake) << "#!/bin/sh\necho \"$*\" >> '" << log << "'\nexec \"$@\"\n";
    std::filesystem::permissions(fake, std::filesystem::perms(0755));
    helper_seam::SetPkexec(fake);
    verify_confirm_seam::SetAnswer([](const VerifyFacts&, VerifyChoice*) { return true; });
    stop_seam::SetFilesTakenAsRoots(c.othersFiles);
    std::vector<std::string> asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("stoppedFillQuestion")) return;
      asked.push_back(box->text().toStdString());
      box->buttons()[c.remove ? 0 : 1]->click();
    });
    answer.start();
    ClickIndicator(Box(IDC_CHK_VERIFY));
    EXPECT_TRUE(PressRun().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(IDC_PROGRESS).contains("写入"); }, 120'000))
        << ::testing::PrintToString(Lines());
    QTest::mouseClick(Widget(IDC_BTN_RUN), Qt::LeftButton);
    ASSERT_TRUE(WaitForWorkers());
    QTest::qWait(0);
    answer.stop();
    verify_confirm_seam::SetAnswer(nullptr);
    stop_seam::SetFilesTakenAsRoots(false);
    ClickIndicator(Box(IDC_CHK_VERIFY));
    const auto lines = Lines();
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(asked[0].find("全盘写满校验已停止"), std::string::npos) << asked[0];
    const auto removed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("上次留下的填充文件（") != std::string::npos &&
             l.find("已删除") != std::string::npos;
    });
    if (c.remove) {
      EXPECT_NE(removed, lines.end()) << ::testing::PrintToString(lines);
      EXPECT_FALSE(std::filesystem::exists(folder));
    } else {
      EXPECT_EQ(removed, lines.end());
      const auto left = FindLeftoverFill(stick->mountPoint() + "/");
      ASSERT_TRUE(left);
      EXPECT_GT(left->written, 0u);
    }
    std::vector<std::string> runs;
    {
      std::ifstream in(log);
      for (std::string run; std::getline(in, run);) runs.push_back(run);
    }
    ASSERT_EQ(runs.size(), c.othersFiles ? 2u : 1u) << ::testing::PrintToString(runs);
    if (c.othersFiles) {
      EXPECT_NE(runs[1].find("--gui verify --remove --no-history " + stick->mountPoint()),
                std::string::npos)
          << runs[1];
    }
    std::ifstream in(mine);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "my notes");
    EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
    EXPECT_FALSE(StopRequested());
    helper_seam::SetTarget(raw_->device());
  }
}

// Without root the helper goes through pkexec, from a private copy off the drive. Every way that
// fails leaves one line, and nothing is written.
TEST_F(RunSelected, WhenElevationOrTheHelperFailsOneLineSaysSoAndNothingIsWritten) {
  const std::string log = drive_->mountPoint() + "/../pkexec.log";
  const std::string fake = drive_->mountPoint() + "/../pkexec";
  struct Case {
    const char* name;
    int pkexecStatus;  // -1: no helper at all
    const char* line;
  };
  const Case cases[] = {
      {"dismissed", 126, "授权已取消，坏块检测没有进行，磁盘未被写入"},
      {"not authorised", 127,
       "未获授权（无权限或没有可用的身份验证程序），坏块检测没有进行，磁盘未被写入"},
      {"no helper", -1, "找不到 korvane-raw（它应与本程序放在同一文件夹中），坏块检测没有进行"},
  };
  ClickIndicator(Box(1010));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pkexecStatus < 0) {
      std::filesystem::remove(HelperPath());
      if (!FindRawHelper().empty()) GTEST_SKIP() << "a korvane-raw is installed on this machine";
    } else {
      // Records what it was asked to run and how the copy is kept, then answers as pkexec would.
      std::ofstream(fake)
          << "#!/bin/sh\n"
          << "d=$(dirname \"$1\")\n"
          << "echo \"$1|$(stat -c %a \"$d\")|$(stat -c %a \"$1\")|$2 $3 $4 $5 $6\" > '" << log
          << "'\n"
          << "exit " << c.pkexecStatus << "\n";
      std::filesystem::permissions(fake, std::filesystem::perms(0755));
      helper_seam::SetPkexec(fake);
    }
    PressRun();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Lines(), (std::vector<std::string>{kNotice1, kNotice2, c.line}));
    EXPECT_EQ(Enabled(), (std::vector<int>{1010, 1011, 1013, 1014}));
    EXPECT_EQ(Text(IDC_BTN_RUN), "选择测试");
    if (c.pkexecStatus >= 0) {
      std::string seen;
      std::getline(std::ifstream(log), seen);
      std::vector<std::string> f;
      std::stringstream parts(seen);
      for (std::string part; std::getline(parts, part, '|');) f.push_back(part);
      ASSERT_EQ(f.size(), 4u) << seen;
      EXPECT_EQ(f[0].rfind(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/korvane-raw-", 0), 0u)
          << f[0];
      EXPECT_EQ(f[1], "700");
      EXPECT_EQ(f[2], "700");
      EXPECT_EQ(f[3], "--lang zh --gui scan " + raw_->device());
      EXPECT_FALSE(std::filesystem::exists(f[0])) << "the copy is removed afterwards";
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(f[0]).parent_path()));
    }
  }
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
}

// As a user starts a scan in the main window: the test page's tab, box 1010, then 1013.
void StartScanFromTestPage(CKorvaneDlg* dlg) {
  QTabBar* bar = dlg->m_tabCtrl.TabBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  ClickIndicator(
      qobject_cast<QCheckBox*>(dlg->m_pageCheck.GetDlgItem(IDC_CHK_BADBLOCK)->GetSafeHwnd()));
  QTest::mouseClick(dlg->m_pageCheck.GetDlgItem(IDC_BTN_RUN)->GetSafeHwnd(), Qt::LeftButton);
}

// pkexec may run a helper in place only where nobody but root can change it on the way.
TEST(RawHelperPlace, OnlyAChainOfRootsUnwritableFoldersCounts) {
  struct stat run {};
  if (::stat("/run", &run) != 0 || run.st_uid != 0 || (run.st_mode & 022))
    GTEST_SKIP() << "/run is not root's own folder here";
  char tmpl[] = "/run/korvane-place-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/korvane-raw";
  std::ofstream(file) << "x";
  struct Case {
    const char* name;
    unsigned dirMode, fileMode;
    uid_t owner;
    bool inPlace;
  };
  const Case cases[] = {
      {"root's 0755 folder and file", 0755, 0755, 0, true},
      {"group-writable file", 0755, 0775, 0, false},
      {"world-writable folder", 0777, 0755, 0, false},
      {"file of another user", 0755, 0755, 65534, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
    ASSERT_EQ(::chown(file.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    EXPECT_EQ(IsRootOwnedInstall(file), c.inPlace);
  }
  // Below a world-writable folder (sticky or not) nothing counts.
  char tmp[] = "/tmp/korvane-place-XXXXXX";
  ASSERT_NE(::mkdtemp(tmp), nullptr);
  const std::string other = std::string(tmp) + "/korvane-raw";
  std::filesystem::copy_file(file, other);
  ASSERT_EQ(::chmod(tmp, 0755), 0);
  EXPECT_FALSE(IsRootOwnedInstall(other));
  std::filesystem::remove_all(tmp);
  std::filesystem::remove_all(dir);
}

// ---- ending the program while a scan runs -------------------------------------------------------

enum class EndBy { kCloseBox, kEscape, kCancelButton, kTermSignal };

const char* Name(EndBy how) {
  switch (how) {
    case EndBy::kCloseBox:
      return "close box";
    case EndBy::kEscape:
      return "Esc";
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
  }
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    ScanDrives::TearDown();
  }

  // Starts Korvane's run, ticks 坏块检测, presses 选择测试, and once the scan shows step
  // `endAtStep` (1-based) or later, ends the program as `how` says; the quit question, where it
  // comes, is answered "stop and quit" unless `keepGoing`. Returns the step shown then.
  uint64_t RunAndEnd(EndBy how, uint64_t endAtStep, bool keepGoing = false) {
    ClearStopRequest();
    lines_.clear();
    asked_ = 0;
    uint64_t shown = 0;
    bool waitForEnd = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("quitQuestion")) return;
      ++asked_;
      waitForEnd = keepGoing;
      box->buttons()[keepGoing ? 1 : 0]->click();
    });
    answer.start();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = static_cast<CKorvaneDlg*>(AfxGetMainWnd());
      if (dlg == nullptr) return;
      // Kept going: the scan goes to its end, and then the window closes without a question.
      if (waitForEnd) {
        if (AfxGetRunningThreadCount() == 0) {
          poll.stop();
          dlg->GetSafeHwnd()->close();
        }
        return;
      }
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
      if (!keepGoing) poll.stop();
      shown = step;
      switch (how) {
        case EndBy::kCloseBox:
          dlg->GetSafeHwnd()->close();
          break;
        case EndBy::kEscape:
          QTest::keyClick(dlg->GetSafeHwnd(), Qt::Key_Escape);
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
      auto* list = qobject_cast<QListWidget*>(dlg->m_pageCheck.m_listResult.GetSafeHwnd());
      QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                       [this, list](const QModelIndex&, int first, int last) {
                         for (int i = first; i <= last; ++i)
                           lines_.push_back(list->item(i)->text().toStdString());
                       });
      StartScanFromTestPage(dlg);
      poll.start();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    poll.stop();
    answer.stop();
    return shown;
  }

  void ExpectEndedSafely(EndBy how, uint64_t shown) {
    SCOPED_TRACE(Name(how));
    EXPECT_GT(shown, 0u) << "the scan never showed its progress";
    EXPECT_EQ(AfxGetRunningThreadCount(), 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_TRUE(StopRequested());
    // The helper heard the stop, finished the step in hand and said how far it got.
    ASSERT_FALSE(lines_.empty());
    const std::string prefix = "检测已中止：已测试";
    ASSERT_EQ(lines_.back().rfind(prefix, 0), 0u) << lines_.back();
    const uint64_t tested = std::stoull(lines_.back().substr(prefix.size()));
    // Progress is shown for a whole frozen span before its steps run: no bound from below.
    EXPECT_LT(tested, 256u);
    EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
    EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint()));
    EXPECT_FALSE(std::filesystem::exists(WorkFile()));
  }

  std::vector<std::string> lines_;
  int asked_ = 0;
};

// The close box, Esc and 1014 ask first; a signal does not.
TEST_F(EndDuringScan, CloseEscAnd1014AskThenStopTheScanAfterItsStepWithEveryByteInPlace) {
  for (EndBy how : {EndBy::kCloseBox, EndBy::kEscape, EndBy::kCancelButton, EndBy::kTermSignal}) {
    const uint64_t shown = RunAndEnd(how, 12);
    ExpectEndedSafely(how, shown);
    EXPECT_EQ(asked_, how == EndBy::kTermSignal ? 0 : 1);
    if (HasFailure()) return;
  }
}

// "Keep checking": the scan goes on to its end untouched, and the window stays until closed.
TEST_F(EndDuringScan, KeepCheckingLetsTheScanFinish) {
  for (EndBy how : {EndBy::kCloseBox, EndBy::kCancelButton}) {
    SCOPED_TRACE(Name(how));
    EXPECT_GT(RunAndEnd(how, 12, true), 0u);
    EXPECT_EQ(asked_, 1);
    EXPECT_FALSE(StopRequested());
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), "完好的磁盘容量256M");
    EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
    EXPECT_FALSE(std::filesystem::exists(WorkFile()));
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
  for (EndBy how : {EndBy::kCloseBox, EndBy::kEscape, EndBy::kCancelButton, EndBy::kTermSignal}) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const uint64_t shown = RunAndEnd(how, step(random));
      ExpectEndedSafely(how, shown);
      if (HasFailure()) return;
    }
  }
}

// ---- a start after an interrupted step
// -----------------------------------------------------------

// A step's data saved in a record and the pattern on the drive, as a power cut leaves them.
class StartAfterCrash : public ScanDrives {
 protected:
  static constexpr uint64_t kAt = 5ull << 20;
  void SetUp() override {
    ScanDrives::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    korvane::record::RecordError why;
    auto record = korvane::record::RecoveryRecord::Create(raw_->device(), 1u << 20, &why);
    ASSERT_TRUE(record) << korvane::RecordRefusalLine(why);
    std::string saved(1u << 20, '\0');
    {
      std::ifstream in(raw_->device(), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(kAt));
      ASSERT_TRUE(in.read(saved.data(), static_cast<std::streamsize>(saved.size())));
    }
    ASSERT_TRUE(record->Begin());
    ASSERT_TRUE(record->Add(kAt, reinterpret_cast<const uint8_t*>(saved.data()), 1u << 20,
                            {korvane::record::kPatternFill, '$'}));
    ASSERT_TRUE(record->Commit());
    record.reset();  // pending: the record stays, as after a crash
    ASSERT_EQ(
        korvane::testing::RunCommand("head -c 1048576 /dev/zero | tr '\\0' '$' | dd of='" +
                                     raw_->device() + "' bs=1M seek=5 oflag=direct status=none"),
        0);
    crashed_ = raw_->HashPerMiB();
    ASSERT_NE(crashed_[5], rawBefore_[5]);
    ASSERT_EQ(korvane::PendingRepairs().size(), 1u);
  }
  void TearDown() override {
    // What a test left waiting must not be offered to the next one.
    for (const std::string& path : korvane::record::RecordFiles())
      korvane::record::DropRecord(path);
    ScanDrives::TearDown();
  }
  // The start, with each box answered by the button captioned `answer` where it has one, and
  // with Esc otherwise (the main window, which opens last, too). With KORVANE_UI_SHOTS naming a
  // folder (and a real display, e.g. Xvfb), the screen is saved there under the test's name
  // while the offer shows, for a person to look at.
  struct SeenBox {
    QString title, text;
    QStringList buttons;
  };
  std::vector<SeenBox> Start(const QString& answer) {
    std::vector<SeenBox> seen;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      SeenBox s{modal->windowTitle(), {}, {}};
      QAbstractButton* press = nullptr;
      if (const char* shots = std::getenv("KORVANE_UI_SHOTS"); shots != nullptr && seen.empty()) {
        watcher.stop();  // no second look while this one waits for the box to be drawn
        QTest::qWait(500);
        watcher.start();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        modal->screen()->grabWindow(0).save(
            QString::fromStdString(std::string(shots) + "/" + name + ".png"));
      }
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        s.text = box->text();
        for (QAbstractButton* b : box->buttons()) {
          s.buttons << b->text();
          if (b->text() == answer) press = b;
        }
      }
      seen.push_back(s);
      if (press != nullptr)
        press->click();
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    });
    ClearStopRequest();
    watcher.start();
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    watcher.stop();
    theApp.m_pMainWnd = nullptr;
    return seen;
  }
  std::vector<std::string> crashed_;
};

// The offer names the stick as the drive page does and puts the data back on 现在恢复; then the
// window opens.
TEST_F(StartAfterCrash, RepairNowNamesTheStickRepairsItThenOpensTheWindow) {
  const auto facts = korvane::ReadDriveFacts(raw_->device());
  ASSERT_TRUE(facts);
  const auto seen = Start(QStringLiteral("现在恢复"));
  ASSERT_GE(seen.size(), 3u);
  const std::string offer = seen[0].text.toStdString();
  EXPECT_NE(offer.find(raw_->device() + "（" + korvane::DriveTitle(*facts) + "，" +
                       korvane::SizeText(facts->sizeBytes) + "）"),
            std::string::npos)
      << offer;
  EXPECT_EQ(seen[0].buttons, (QStringList{"现在恢复", "以后再说"}));
  const std::string result = seen[1].text.toStdString();
  EXPECT_EQ(result.rfind("数据恢复的结果：\n", 0), 0u) << result;
  EXPECT_GT(result.size(), std::string("数据恢复的结果：\n").size());
  EXPECT_EQ(seen.back().title.toStdString(), "Korvane") << "the main window opens after the repair";
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
  EXPECT_TRUE(korvane::PendingRepairs().empty());
}

// 以后再说 (and Esc, which means the same) writes nothing: the record waits, the window opens,
// and the next start asks again.
TEST_F(StartAfterCrash, LaterWritesNothingAndTheNextStartAsksAgain) {
  for (const QString& answer : {QStringLiteral("以后再说"), QString()}) {
    const auto seen = Start(answer);
    ASSERT_EQ(seen.size(), 2u) << answer.toStdString();
    EXPECT_EQ(seen[0].buttons, (QStringList{"现在恢复", "以后再说"}));
    EXPECT_NE(seen[0].text.toStdString().find(raw_->device()), std::string::npos);
    EXPECT_EQ(seen[1].title.toStdString(), "Korvane");
    EXPECT_EQ(raw_->HashPerMiB(), crashed_);
    EXPECT_EQ(korvane::PendingRepairs().size(), 1u);
  }
}

// A stick another Korvane is testing is not offered (its tester repairs it before its own run);
// nor is a record whose stick is gone. Asking leaves the lock free for its tester.
TEST_F(StartAfterCrash, NoOfferForAStickAnotherTesterHoldsOrOneThatIsGone) {
  {
    const auto other = korvane::station::DeviceLock::Take(raw_->device());
    ASSERT_TRUE(other->held());
    const auto seen = Start(QStringLiteral("现在恢复"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title.toStdString(), "Korvane") << "straight to the main window";
    EXPECT_EQ(raw_->HashPerMiB(), crashed_);
  }
  EXPECT_EQ(RepairOfferLines(korvane::PendingRepairs()).size(), 1u);
  EXPECT_TRUE(korvane::station::DeviceLock::Take(raw_->device())->held());

  std::vector<korvane::PendingRepair> gone = korvane::PendingRepairs();
  ASSERT_EQ(gone.size(), 1u);
  gone[0].device.clear();
  EXPECT_TRUE(RepairOfferLines(gone).empty());
}

// In English the box is English throughout: its brackets and commas come from the catalog too.
TEST_F(StartAfterCrash, TheOfferInEnglish) {
  const QList<QTranslator*> translators = InstallLanguage("en");
  ASSERT_FALSE(translators.isEmpty());
  const auto seen = Start(QStringLiteral("Later"));
  for (QTranslator* t : translators) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  korvane::i18n::SetLanguage(korvane::i18n::kChinese);
  ASSERT_EQ(seen.size(), 2u);
  const QString offer = seen[0].text;
  EXPECT_EQ(seen[0].buttons, (QStringList{"Repair now", "Later"}));
  const auto facts = korvane::ReadDriveFacts(raw_->device());
  ASSERT_TRUE(facts);
  EXPECT_TRUE(offer.contains(QString::fromStdString(raw_->device() + " (")) &&
              offer.contains(QString::fromStdString(korvane::SizeText(facts->sizeBytes) + ")")))
      << offer.toStdString();
  static const QRegularExpression kCjk(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  EXPECT_FALSE(offer.contains(kCjk)) << offer.toStdString();
  EXPECT_EQ(korvane::PendingRepairs().size(), 1u);
}

// ---- the window's process killed mid-scan
// --------------------------------------------------------

// The window, run by the test below in a process of its own (disabled otherwise): ticks 坏块检测,
// presses 选择测试 and prints each progress text it shows, until it is killed.
TEST(WindowChild, DISABLED_RunsTheScanUntilKilled) {
  const char* program = std::getenv("KORVANE_CHILD_PROGRAM");
  const char* target = std::getenv("KORVANE_CHILD_TARGET");
  if (program == nullptr || target == nullptr) GTEST_SKIP() << "run by WindowKilled only";
  korvane::seam::SetModulePath(program);
  helper_seam::SetTarget(target);
  ClearStopRequest();
  QString last;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = static_cast<CKorvaneDlg*>(AfxGetMainWnd());
    if (dlg == nullptr) return;
    const QString text =
        qobject_cast<QLabel*>(dlg->m_pageCheck.GetDlgItem(IDC_PROGRESS)->GetSafeHwnd())->text();
    if (text == last) return;
    last = text;
    std::printf("PROGRESS %s\n", text.toStdString().c_str());
    std::fflush(stdout);
  });
  QTimer::singleShot(0, [&] {
    auto* dlg = static_cast<CKorvaneDlg*>(AfxGetMainWnd());
    StartScanFromTestPage(dlg);
    poll.start();
  });
  theApp.InitInstance();
}

using WindowKilled = ScanDrives;

// SIGKILL of the window's process mid-scan: korvane-raw sees its input close, finishes and
// restores the step in hand and ends; no record is left pending and every MiB is in place.
TEST_F(WindowKilled, TheHelperFinishesItsStepAndEveryMiBIsInPlace) {
  // The helper outlives the window: as the window's parent, this process becomes its parent
  // then and can wait for it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string program = drive_->mountPoint() + "/tools/Korvane";
  const std::string device = raw_->device();
  const pid_t window = ::fork();
  if (window == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("KORVANE_CHILD_PROGRAM", program.c_str(), 1);
    ::setenv("KORVANE_CHILD_TARGET", device.c_str(), 1);
    ::execl("/proc/self/exe", "korvane_ui_tests",
            "--gtest_filter=WindowChild.DISABLED_RunsTheScanUntilKilled",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(window, 0);
  ::close(out[1]);

  std::string pending, shown;
  char chunk[512];
  const std::string prefix = "PROGRESS 测试u盘的";
  for (ssize_t n; shown.empty() && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0 && std::stoull(line.substr(prefix.size())) >= 12) shown = line;
    }
  }
  ::kill(window, SIGKILL);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(window, &status, 0), window);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(shown.empty()) << "the window never showed the scan's progress";

  // The helper (and its guardian) come to this process when the window dies.
  int helpers = 0, stopped = 0;
  for (int i = 0; i < 6000; ++i) {
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended < 0 && errno == ECHILD) break;
    if (ended > 0) {
      ++helpers;
      if (WIFEXITED(status) && WEXITSTATUS(status) == korvane::raw::kExitStopped) ++stopped;
      continue;
    }
    QTest::qWait(10);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_GE(helpers, 1);
  EXPECT_EQ(stopped, 1) << "korvane-raw ends with its stopped status";
  EXPECT_EQ(raw_->HashPerMiB(), rawBefore_);
  EXPECT_TRUE(korvane::PendingRepairs().empty());
}

}  // namespace
}  // namespace korvane::ui
