// SPDX-License-Identifier: GPL-3.0-or-later
// The detailed file test from the real test page: button 1015, the worker, the lines, the
// controls, the cursor, and closing the main window while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/drive/work_file.h"
#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_check.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"

namespace korvane::ui {
namespace {

using testing::EnableLog;

constexpr int kSweepMs = 180000;  // upper bound for one sweep on a loaded machine
const std::vector<int> kNine = {1013, 1014, 1015, 1006, 1007, 1008, 1009, 1010, 1011};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void SendMouseMove(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() - 2.0);
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

class SweepPage : public testing::DriveTest {
 protected:
  void SetUp() override {
    testing::DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ClearStopRequest();
    CreateWorkFile(nullptr);
    ASSERT_TRUE(page_.Create(IDD_DISKCHECK, nullptr));
    page_.GetSafeHwnd()->show();
    for (int id : kNine) Widget(id)->installEventFilter(&log_);
  }
  void TearDown() override {
    if (AfxGetRunningThreadCount() > 0) {
      RequestStop();
      AfxWaitForThreadsServingEvents();
    }
    ClearStopRequest();
    theTestControls = TestControls{};
    testing::DriveTest::TearDown();
  }
  QWidget* Widget(int id) { return page_.GetDlgItem(id)->GetSafeHwnd(); }

  CDiskCheck page_;
  EnableLog log_;
};

std::vector<std::pair<int, bool>> Events(bool enabled) {
  std::vector<std::pair<int, bool>> out;
  for (int id : kNine) out.emplace_back(id, enabled);
  return out;
}

TEST_F(SweepPage, Button1015RunsTheSweepOnAWorker) {
  page_.m_listResult.AddString("旧的一行");
  page_.m_listResult.AddString("an older line");
  const std::string runText = page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText();

  QTest::mouseClick(Widget(IDC_BTN_DETAIL), Qt::LeftButton);
  // The click returns at once: the old lines are gone, the nine controls disabled in order, and
  // the worker's calls wait for this thread.
  EXPECT_EQ(page_.m_listResult.GetCount(), 0);
  // 1013 comes back at once as the sweep's Stop.
  auto disabled = Events(false);
  disabled.emplace_back(IDC_BTN_RUN, true);
  EXPECT_EQ(std::exchange(log_.events, {}), disabled);
  EXPECT_EQ(page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText(), "停止");
  EXPECT_EQ(AfxGetRunningThreadCount(), 1);

  // While it runs, the page serves events and shows the wait cursor.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page_.m_bBusy.load() != 0; }, kSweepMs));
  QWidget* surface = page_.GetSafeHwnd();
  SendMouseMove(surface);
  EXPECT_EQ(surface->cursor().shape(), Qt::WaitCursor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page_.m_listResult.GetCount() >= 2; }, kSweepMs));
  EXPECT_EQ(page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText(), "停止") << "no spinner";

  ASSERT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, kSweepMs));

  ASSERT_EQ(page_.m_listResult.GetCount(), 12);
  EXPECT_EQ(page_.m_listResult.GetText(0), "正在测试中请耐心等候...");
  const std::regex format(R"(^(\d+)kFiles:WriteFile-\d+\.\dM/s-ReadFile-\d+\.\dM/s$)");
  int printed = 1;
  for (int i = 1; i < 12; ++i, printed *= 2) {
    const std::string line = page_.m_listResult.GetText(i);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << line;
    EXPECT_EQ(std::stoi(m[1]), printed) << line;
  }

  auto enabled = Events(true);
  enabled.erase(enabled.begin());  // 1013 was enabled all along
  EXPECT_EQ(log_.events, enabled);
  for (int id : kNine) EXPECT_TRUE(Widget(id)->isEnabled()) << id;
  for (int id : {1006, 1007, 1008, 1009, 1010, 1011}) {
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Widget(id))->isChecked()) << id;
  }
  EXPECT_EQ(page_.m_nTestMask, 0);
  EXPECT_EQ(page_.m_bBusy.load(), 0);
  // The normal cursor once it has ended (a top-level page keeps an explicit arrow).
  EXPECT_NE(surface->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText(), runText);
}

// 1013 stops the sweep at the next row boundary; the page comes back as after a whole sweep.
TEST_F(SweepPage, StopEndsTheSweepAtARowAndThePageComesBack) {
  const std::string runText = page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText();
  QTest::mouseClick(Widget(IDC_BTN_DETAIL), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page_.m_listResult.GetCount() >= 2; }, kSweepMs));
  QTest::mouseClick(Widget(IDC_BTN_RUN), Qt::LeftButton);
  EXPECT_EQ(page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText(), "正在停止…");
  EXPECT_FALSE(Widget(IDC_BTN_RUN)->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, kSweepMs));
  QTest::qWait(0);
  // The notice, at least one row, the stopping line, and not all eleven rows.
  const int count = page_.m_listResult.GetCount();
  EXPECT_GE(count, 3);
  EXPECT_LT(count, 13);
  bool said = false;
  for (int i = 0; i < count; ++i)
    said = said || page_.m_listResult.GetText(i) ==
                       "正在停止：先做完手头的一步（写过的数据先恢复），然后结束";
  EXPECT_TRUE(said);
  EXPECT_EQ(page_.GetDlgItem(IDC_BTN_RUN)->GetWindowText(), runText);
  for (int id : kNine) EXPECT_TRUE(Widget(id)->isEnabled()) << id;
  EXPECT_EQ(page_.m_bBusy.load(), 0);
  EXPECT_FALSE(StopRequested()) << "the next run may start";
}

// Over a link that caps the speed, the page says so before the sweep's first line.
TEST_F(SweepPage, ASlowLinkIsSaidBeforeTheSweep) {
  page_.m_linkCap = LinkCap{"USB 2.0", "38 MiB/s", "USB 3"};
  QTest::mouseClick(Widget(IDC_BTN_DETAIL), Qt::LeftButton);
  ASSERT_GE(page_.m_listResult.GetCount(), 1);
  EXPECT_EQ(page_.m_listResult.GetText(0),
            "当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快");
  RequestStop();
  ASSERT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, kSweepMs));
  ASSERT_GE(page_.m_listResult.GetCount(), 2);
  EXPECT_EQ(page_.m_listResult.GetText(1), "正在测试中请耐心等候...");
}

// The whole program: closing the main window while the sweep runs lets the current row finish,
// then the run ends as usual with the work file deleted.
class SweepProgram : public testing::DriveTest {
 protected:
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    theTestControls = TestControls{};
    ClearStopRequest();
    testing::DriveTest::TearDown();
  }
};

TEST_F(SweepProgram, ClosingTheMainWindowDuringASweepEndsCleanly) {
  ClearStopRequest();
  int linesAdded = 0;
  bool clicked = false;
  bool closed = false;
  int asked = 0;
  QTimer poll;
  QTimer answer;  // a timer of its own: the box opens inside the poll's own tick
  auto closeMain = [&closed] {
    closed = true;
    AfxGetMainWnd()->GetSafeHwnd()->close();
  };
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CKorvaneDlg*>(AfxGetMainWnd());
    auto* list =
        dlg ? qobject_cast<QListWidget*>(dlg->m_pageCheck.m_listResult.GetSafeHwnd()) : nullptr;
    if (list == nullptr) {
      ADD_FAILURE() << "no main window with a result list";
      return closeMain();
    }
    QObject::connect(
        list->model(), &QAbstractItemModel::rowsInserted, list,
        [&](const QModelIndex&, int first, int last) { linesAdded += last - first + 1; });
    QTabBar* bar = dlg->m_tabCtrl.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QWidget* detail = dlg->m_pageCheck.GetDlgItem(IDC_BTN_DETAIL)->GetSafeHwnd();
    if (!detail->isVisible()) {
      ADD_FAILURE() << "the test page did not come up";
      return closeMain();
    }
    QTest::mouseClick(detail, Qt::LeftButton);
    clicked = AfxGetRunningThreadCount() == 1;
    // Close once the first row is in: mid-sweep; the quit question is answered "stop and quit".
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!closed && linesAdded >= 2) closeMain();
    });
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          box != nullptr && box->objectName() == QStringLiteral("quitQuestion")) {
        ++asked;
        box->buttons()[0]->click();
      }
    });
    answer.start(5);
    poll.start(5);
  });
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  poll.stop();
  answer.stop();

  EXPECT_TRUE(clicked);
  EXPECT_TRUE(closed);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(AfxGetRunningThreadCount(), 0);
  EXPECT_GE(linesAdded, 2);
  EXPECT_LT(linesAdded, 12) << "the sweep stopped at a row boundary";
  EXPECT_FALSE(Exists(WorkFile()));
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace
}  // namespace korvane::ui
