// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, its tabs and pages, the about box, and how the program ends.
#include "ui/main/korvane_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <fstream>

#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_info.h"
#include "ui/main/korvane_app.h"

namespace korvane::ui {
namespace {

using testing::CloseModalsDuring;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(AboutCommand, OpensForSixteenToThirtyOneOnly) {
  CKorvaneDlg dlg;
  std::vector<UINT> about;
  for (UINT id = 16; id <= 31; ++id) about.push_back(id);
  about.push_back(0x10010);  // bits above the low word are masked off as well
  for (UINT id : about) {
    const auto seen = CloseModalsDuring([&] { dlg.SendMessage(WM_SYSCOMMAND, id); });
    ASSERT_EQ(seen.size(), 1u) << id;
    EXPECT_EQ(seen[0].title, QStringLiteral("About Korvane"));
  }
  for (UINT id : {0u, 15u, 32u, 33u, 48u, 0xF010u, 0xF120u}) {
    const auto seen = CloseModalsDuring([&] { dlg.SendMessage(WM_SYSCOMMAND, id); });
    EXPECT_TRUE(seen.empty()) << id;
  }
}

TEST(AboutBox, ShowsIconTextAndEndsWithOk) {
  CAboutDlg about;
  bool inspected = false;
  QTimer::singleShot(0, [&] {
    QWidget* w = about.GetSafeHwnd();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("About Korvane"));
    EXPECT_EQ(w->size(), QSize(411, 96));
    auto* icon = qobject_cast<QLabel*>(about.GetTemplateItem(0)->GetSafeHwnd());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(about.GetTemplateItem(1)->GetWindowText(), "Korvane Version 1.0");
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK)->GetSafeHwnd());
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    inspected = true;
    QTest::keyClick(w, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(about.DoModal(), IDOK);
  EXPECT_TRUE(inspected);
}

class MainWindow : public testing::DriveTest {
 protected:
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    theTestControls = TestControls{};
    testing::DriveTest::TearDown();
  }
};

TEST_F(MainWindow, TabsSwitchPagesAndKeepTheResultList) {
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
  QWidget* window = dlg.GetSafeHwnd();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Korvane"));
  EXPECT_EQ(window->size(), QSize(390, 516));
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_TRUE(Exists(WorkFile())) << "the drive page made the work file";

  QTabBar* bar = dlg.m_tabCtrl.TabBar();
  ASSERT_EQ(bar->count(), 3);
  EXPECT_EQ(bar->tabText(0), QStringLiteral("u盘信息"));
  EXPECT_EQ(bar->tabText(1), QStringLiteral("u盘测试"));
  EXPECT_EQ(bar->tabText(2), QStringLiteral("磁盘图"));
  EXPECT_EQ(dlg.m_tabCtrl.GetCurSel(), 0);
  EXPECT_TRUE(dlg.m_pageInfo.IsWindowVisible());
  EXPECT_FALSE(dlg.m_pageCheck.IsWindowVisible());
  EXPECT_FALSE(dlg.m_pageMap.IsWindowVisible());

  const CRect pageRect = CKorvaneDlg::PageRect(dlg.m_tabCtrl.GetClientRect());
  for (CDialog* page :
       {static_cast<CDialog*>(&dlg.m_pageInfo), static_cast<CDialog*>(&dlg.m_pageCheck),
        static_cast<CDialog*>(&dlg.m_pageMap)}) {
    const QRect g = page->GetSafeHwnd()->geometry();
    EXPECT_EQ((CRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}), pageRect);
  }

  dlg.m_pageCheck.m_listResult.AddString("第一行");
  dlg.m_pageCheck.m_listResult.AddString("second line");
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  EXPECT_EQ(dlg.m_tabCtrl.GetCurSel(), 1);
  EXPECT_FALSE(dlg.m_pageInfo.IsWindowVisible());
  EXPECT_TRUE(dlg.m_pageCheck.IsWindowVisible());
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
  EXPECT_TRUE(dlg.m_pageInfo.IsWindowVisible());
  EXPECT_FALSE(dlg.m_pageCheck.IsWindowVisible());
  // The third page, the picture of the drive, takes the place of the other two.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
  EXPECT_EQ(dlg.m_tabCtrl.GetCurSel(), 2);
  EXPECT_FALSE(dlg.m_pageInfo.IsWindowVisible());
  EXPECT_FALSE(dlg.m_pageCheck.IsWindowVisible());
  EXPECT_TRUE(dlg.m_pageMap.IsWindowVisible());
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  EXPECT_FALSE(dlg.m_pageMap.IsWindowVisible());
  ASSERT_EQ(dlg.m_pageCheck.m_listResult.GetCount(), 2);
  EXPECT_EQ(dlg.m_pageCheck.m_listResult.GetText(0), "第一行");
  EXPECT_EQ(dlg.m_pageCheck.m_listResult.GetText(1), "second line");
}

TEST_F(MainWindow, PagesFillTheTabAreaLessTheInsets) {
  EXPECT_EQ(CKorvaneDlg::PageRect(CRect{0, 0, 400, 500}), (CRect{4, 25, 396, 496}));
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
  dlg.m_tabCtrl.MoveWindow(CRect{12, 12, 412, 512});
  dlg.PlacePages();
  EXPECT_EQ(dlg.m_pageInfo.GetSafeHwnd()->geometry(), QRect(4, 25, 392, 471));
  EXPECT_EQ(dlg.m_pageCheck.GetSafeHwnd()->geometry(), QRect(4, 25, 392, 471));
  EXPECT_EQ(dlg.m_pageMap.GetSafeHwnd()->geometry(), QRect(4, 25, 392, 471));
}

TEST_F(MainWindow, AboutFromTheCornerButtonAndTheContextMenu) {
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
  auto* help = dlg.m_tabCtrl.GetSafeHwnd()->findChild<QToolButton*>(QStringLiteral("about"));
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  auto seen = CloseModalsDuring([&] { QTest::mouseClick(help, Qt::LeftButton); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("About Korvane"));

  const QList<QAction*> actions = dlg.GetSafeHwnd()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("&About Korvane..."));
  EXPECT_EQ(dlg.GetSafeHwnd()->contextMenuPolicy(), Qt::ActionsContextMenu);
  seen = CloseModalsDuring([&] { actions[0]->trigger(); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("About Korvane"));
}

// Enter does nothing on the main window and its pages; Esc ends it as Cancel does.
TEST_F(MainWindow, EnterKeepsThePagesEscEnds) {
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  bool checked = false;
  QTimer::singleShot(0, [&] {
    QTabBar* bar = dlg.m_tabCtrl.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QWidget* list = dlg.m_pageCheck.m_listResult.GetSafeHwnd();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(dlg.m_pageCheck.GetSafeHwnd(), Qt::Key_Enter);
    EXPECT_TRUE(dlg.m_pageCheck.IsWindowVisible());
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_TRUE(dlg.InModalLoop());
    checked = true;
    QTest::keyClick(list, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(checked);
}

TEST_F(MainWindow, CancelButtonDeletesTheWorkFileAndEndsTheLoop) {
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  bool workFileBefore = false;
  QTimer::singleShot(0, [&] {
    workFileBefore = Exists(WorkFile());
    QTabBar* bar = dlg.m_tabCtrl.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QTest::mouseClick(dlg.m_pageCheck.GetDlgItem(IDC_BTN_CANCEL)->GetSafeHwnd(), Qt::LeftButton);
  });
  dlg.DoModal();
  EXPECT_TRUE(workFileBefore);
  EXPECT_FALSE(Exists(WorkFile()));
}

// The whole run: the close box ends the main window, the clean-up deletes the work file.
TEST_F(MainWindow, CloseBoxEndsTheRunAndCleansUp) {
  bool sawWorkFile = false;
  QTimer::singleShot(0, [&] {
    sawWorkFile = Exists(WorkFile());
    AfxGetMainWnd()->GetSafeHwnd()->close();
  });
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_TRUE(sawWorkFile);
  EXPECT_FALSE(Exists(WorkFile()));
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

std::string g_fillPath;

unsigned WriteAFill(void*) {
  std::ofstream out(g_fillPath, std::ios::binary);
  const std::string mib(1 << 20, 'k');
  for (int i = 0; i < 48; ++i) out << mib;
  out.close();
  ::sync();
  return 0;
}

// What a run did to the drive shows on the drive page once the run is over: its free space
// (the work file counted as free, as at the start) and its size, read again.
TEST_F(MainWindow, TheDrivePageReadsTheFreeSpaceAgainAfterARun) {
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  g_fillPath = drive_->mountPoint() + "/fill.bin";
  std::string before, after, expected;
  QTimer::singleShot(0, [&] {
    before = dlg.m_pageInfo.GetDlgItem(IDC_AVAILABLE)->GetWindowText();
    AfxBeginThread(WriteAFill, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 60'000));
    QTest::qWait(0);
    after = dlg.m_pageInfo.GetDlgItem(IDC_AVAILABLE)->GetWindowText();
    struct statvfs vfs {};
    struct stat work {};
    if (::statvfs(drive_->mountPoint().c_str(), &vfs) == 0 &&
        ::stat(WorkFile().c_str(), &work) == 0)
      expected = FormatSize(uint64_t{vfs.f_bavail} * vfs.f_frsize +
                            static_cast<uint64_t>(work.st_blocks) * 512);
    dlg.GetSafeHwnd()->close();
  });
  dlg.DoModal();
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(after, expected);
  EXPECT_NE(after, before);
}

std::atomic<int> g_linesAfterStop{-1};

unsigned WorkUntilStopped(void* param) {
  auto* tc = static_cast<TestControls*>(param);
  tc->pPage->m_bBusy.store(1);
  while (!StopRequested()) tc->pList->AddString("step");
  // The window calls of the step that was running still get done.
  tc->pList->AddString("restored");
  tc->pBtnRun->SetWindowText("选择测试");
  g_linesAfterStop = static_cast<CWnd*>(tc->pList)->GetCount();
  tc->pPage->m_bBusy.store(0);
  return 0;
}

// Closing while a worker runs: it is asked to stop, its window calls are served until it has
// ended, then the run ends as usual.
TEST_F(MainWindow, ClosingDuringAWorkerWaitsForItsSafeStop) {
  ClearStopRequest();
  g_linesAfterStop = -1;
  QTimer::singleShot(0, [&] {
    AfxBeginThread(WorkUntilStopped, &theTestControls);
    QTimer::singleShot(20, [] { AfxGetMainWnd()->GetSafeHwnd()->close(); });
  });
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_EQ(AfxGetRunningThreadCount(), 0);
  EXPECT_TRUE(StopRequested());
  EXPECT_GT(g_linesAfterStop.load(), 1);
  EXPECT_FALSE(Exists(WorkFile()));
  ClearStopRequest();
}

}  // namespace
}  // namespace korvane::ui
