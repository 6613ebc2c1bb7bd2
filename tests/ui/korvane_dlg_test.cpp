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
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_info.h"
#include "ui/main/korvane_app.h"
#include "ui/map/drive_map_panel.h"

namespace korvane::ui {
namespace {

using testing::CloseModalsDuring;

// Follows symbolic links and takes a file of whatever kind. Every failure of stat reads as absent,
// so false does not tell a missing path from one that cannot be reached.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The dialog is never created here: the command goes straight to the object, so no window is
// needed to answer it.
TEST(AboutCommand, OpensForSixteenToThirtyOneOnly) {
  CKorvaneDlg dlg;
  std::vector<UINT> about;
  for (UINT id = 16; id <= 31; ++id) about.push_back(id);
  // Clearing the low four bits explains the range: 31 & 0xFFF0 is 16 and so is 0x10010 & 0xFFF0,
  // while 15 gives 0 and 32 stays 32.
  about.push_back(0x10010);  // bits above the low word are masked off as well
  for (UINT id : about) {
    const auto seen = CloseModalsDuring([&] { dlg.SendMessage(WM_SYSCOMMAND, id); });
    // An ASSERT, because seen[0] below must not be read from an empty list.
    ASSERT_EQ(seen.size(), 1u) << id;
    EXPECT_EQ(seen[0].title, QStringLiteral("关于 Korvane"));
  }
  // 15 and 32 are the nearest values outside the range and pin both of its ends.
  for (UINT id : {0u, 15u, 32u, 33u, 48u, 0xF010u, 0xF120u}) {
    const auto seen = CloseModalsDuring([&] { dlg.SendMessage(WM_SYSCOMMAND, id); });
    EXPECT_TRUE(seen.empty()) << id;
  }
}

// The about box, both programs' --version and the man pages' headers carry one version, the one
// CMake's project() gives.
TEST(AboutBox, SaysTheVersionBothProgramsAndTheManPagesSay) {
  std::string aboutLine;
  CAboutDlg about;
  // DoModal blocks until the box ends, so the reading is queued beforehand and runs inside its
  // loop, when the controls exist. The text is copied out before EndDialog, since the check comes
  // after the box is gone.
  QTimer::singleShot(0, [&] {
    aboutLine = about.GetTemplateItem(1)->GetWindowText();
    about.EndDialog(IDOK);
  });
  about.DoModal();
  // The version is what follows the last space: a line ending in " 1.2.3" gives "1.2.3". Without a
  // space find_last_of returns npos, npos + 1 wraps to 0, and the whole line is compared and
  // fails.
  const std::string version = aboutLine.substr(aboutLine.find_last_of(' ') + 1);
  EXPECT_EQ(version, KORVANE_VERSION);
  // Two empty strings would pass the comparison above; asking for a digit rules that out.
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << aboutLine;

  // A shell command and the text its first line must begin with. The offscreen platform lets the
  // Qt program start without a display, and the single quotes keep a path with spaces in one
  // piece.
  const std::vector<std::pair<std::string, std::string>> programs = {
      {std::string("QT_QPA_PLATFORM=offscreen '") + KORVANE_TEST_PROGRAM + "' --version",
       "Korvane "},
      {std::string("'") + KORVANE_TEST_RAW_HELPER + "' --version", "korvane-raw "},
      {std::string("head -n1 '") + KORVANE_TEST_MAN_PAGES + "/Korvane.1'", ".TH KORVANE 1 "},
      {std::string("head -n1 '") + KORVANE_TEST_MAN_PAGES + "/korvane-raw.1'",
       ".TH KORVANE-RAW 1 "},
  };
  for (const auto& [command, begins] : programs) {
    std::string out;
    // With 2>&1 a message on the error stream lands in the same output, so one printed ahead of
    // the version fails the check as well.
    ASSERT_EQ(korvane::testing::RunCommand(command + " 2>&1", &out), 0) << command;
    const std::string first = out.substr(0, out.find('\n'));
    // rfind with position 0 can match only at the start, which makes it a prefix test that does
    // not search the rest of the line.
    EXPECT_EQ(first.rfind(begins, 0), 0u) << first;
    // A man page header has further fields around the version, so the quoted field is searched
    // for; a program's line must be the name and the version and nothing more.
    if (begins[0] == '.')
      EXPECT_NE(first.find("\"Korvane " + version + "\""), std::string::npos) << first;
    else
      EXPECT_EQ(first, begins + version);
  }
}

TEST(AboutBox, ShowsIconTextAndEndsWithOk) {
  CAboutDlg about;
  bool inspected = false;
  QTimer::singleShot(0, [&] {
    QWidget* w = about.GetSafeHwnd();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("关于 Korvane"));
    EXPECT_EQ(w->size(), QSize(411, 96));
    auto* icon = qobject_cast<QLabel*>(about.GetTemplateItem(0)->GetSafeHwnd());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(about.GetTemplateItem(1)->GetWindowText(), "Korvane 版本 " KORVANE_VERSION);
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK)->GetSafeHwnd());
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    inspected = true;
    // The key goes to the box and not to the button, so it is the default button's role that has
    // to turn it into IDOK.
    QTest::keyClick(w, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(about.DoModal(), IDOK);
  // Shows that the checks in the timer ran to their end and the box did not close without them.
  EXPECT_TRUE(inspected);
}

class MainWindow : public testing::DriveTest {
 protected:
  // The tests keep their dialogs on the stack, so by now m_pMainWnd may hold the address of a dead
  // one. theTestControls carries pointers to a page and its controls and is emptied for the same
  // reason. The base class goes last, after what was built on top of it.
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    theTestControls = TestControls{};
    testing::DriveTest::TearDown();
  }
};

// The template's size is where the window starts and the least it takes; grown, the result list
// and the map take the room, the commands stay below them, and the next start opens as large.
TEST_F(MainWindow, GrowsFromTheTemplateSizeAndKeepsTheSizeItWasLeftAt) {
  // A fresh directory keeps the saved size out of the user's own settings and makes the first
  // start find none, so it opens at the template's size. The path must be set before the dialog is
  // created, because QSettings applies it only to objects made afterwards.
  QTemporaryDir settings;
  ASSERT_TRUE(settings.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  const QSize grown(700, 820);
  // The growth the checks below count with: 700 - 390 = 310 wide and 820 - 516 = 304 high.
  const QSize by = grown - QSize(390, 516);
  QRect grownList;
  {
    CKorvaneDlg dlg;
    theApp.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
    QWidget* window = dlg.GetSafeHwnd();
    EXPECT_EQ(window->size(), QSize(390, 516));
    EXPECT_EQ(window->minimumSize(), QSize(390, 516));
    EXPECT_GT(window->maximumWidth(), 2000);
    QWidget* list = dlg.m_pageCheck.m_listResult.GetSafeHwnd();
    QWidget* run = dlg.m_pageCheck.GetDlgItem(IDC_BTN_RUN)->GetSafeHwnd();
    QWidget* group = dlg.m_pageCheck.GetDlgItem(IDC_CHK_TINY)->GetSafeHwnd();
    QWidget* save = dlg.m_pageMap.GetDlgItem(IDC_BTN_SAVE_REPORT)->GetSafeHwnd();
    // Places at the template's size, taken before the resize; the later ones are compared with
    // these plus the growth.
    const QRect list0 = list->geometry(), run0 = run->geometry(), box0 = group->geometry();
    const QRect panel0 = dlg.m_pageMap.Panel()->geometry(), save0 = save->geometry();

    window->resize(grown);
    QApplication::processEvents();
    // A hidden page is placed when it shows.
    QTabBar* bar = dlg.m_tabCtrl.TabBar();
    // The last click returns to the check page, which has to be the visible one for the answer
    // band further down.
    for (int tab : {1, 2, 1}) {
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
      QApplication::processEvents();
    }
    const CRect pageRect = CKorvaneDlg::PageRect(dlg.m_tabCtrl.GetClientRect());
    EXPECT_EQ(pageRect.Width(), dlg.m_pageCheck.GetSafeHwnd()->width());
    EXPECT_EQ(pageRect.Height(), dlg.m_pageMap.GetSafeHwnd()->height());
    // Only the right and bottom edges move, by 310 and 304. The button below keeps its size and
    // shifts by the same amounts.
    EXPECT_EQ(list->geometry(), list0.adjusted(0, 0, by.width(), by.height()));
    EXPECT_EQ(run->geometry(), run0.translated(by.width(), by.height()));
    EXPECT_EQ(group->geometry(), box0) << "the choices stay where they were";
    EXPECT_EQ(dlg.m_pageMap.Panel()->geometry(), panel0.adjusted(0, 0, by.width(), by.height()));
    EXPECT_EQ(save->geometry(), save0.translated(by.width(), by.height()));
    auto* about = dlg.m_tabCtrl.GetSafeHwnd()->findChild<QToolButton*>(QStringLiteral("about"));
    ASSERT_NE(about, nullptr);
    // QRect::right() is left + width - 1, so width - 3 leaves two free pixels between the button
    // and the edge.
    EXPECT_EQ(about->geometry().right(), dlg.m_tabCtrl.GetSafeHwnd()->width() - 3);

    // With an answer, the band takes the list's top and the list the rest, down to the same bottom.
    dlg.m_pageCheck.ShowAnswer({map::Answer::Tone::kGood, "正品：全部 512 MiB 完好", "", {}});
    QApplication::processEvents();
    const QRect band = dlg.m_pageCheck.Band()->geometry();
    EXPECT_EQ(band.top(), list0.top());
    EXPECT_EQ(band.width(), list->width());
    EXPECT_GT(list->geometry().top(), band.bottom());
    // The band pushes down the top edge alone; the bottom stays where the growth put it.
    EXPECT_EQ(list->geometry().bottom(), list0.bottom() + by.height());
    // An empty answer takes the band away and gives the list its old top back. This is the
    // geometry the second window has to reproduce.
    dlg.m_pageCheck.ShowAnswer({});
    QApplication::processEvents();
    grownList = list->geometry();
    EXPECT_EQ(grownList.top(), list0.top());

    // Never smaller than the template.
    window->resize(200, 200);
    EXPECT_EQ(window->size(), QSize(390, 516));
    // Grown once more so that the last size before the window goes is 700 by 820 and not the 390
    // by 516 it was just held at.
    window->resize(grown);
    theApp.m_pMainWnd = nullptr;
  }
  // Read after the block has destroyed the first dialog; the test itself makes no call to save.
  EXPECT_EQ(CKorvaneDlg::SavedSize(), grown);
  CKorvaneDlg again;
  theApp.m_pMainWnd = &again;
  ASSERT_TRUE(again.Create(IDD_KORVANE_DIALOG));
  QApplication::processEvents();
  EXPECT_EQ(again.GetSafeHwnd()->size(), grown);
  QTabBar* bar = again.m_tabCtrl.TabBar();
  // The page starts hidden and gets its place on being shown, so it is brought up before its list
  // is measured.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  QApplication::processEvents();
  EXPECT_EQ(again.m_pageCheck.m_listResult.GetSafeHwnd()->geometry(), grownList);
  theApp.m_pMainWnd = nullptr;
}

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
    // CRect's right and bottom lie one past the last pixel, hence left + width: with left 4 and
    // width 392 that is 396, where g.right() would give 395.
    EXPECT_EQ((CRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}), pageRect);
  }

  // Added while the page is still hidden, then looked for again after four tab changes; a page
  // rebuilt on showing would lose them.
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
  // The insets are 4 at the left, right and bottom and 25 at the top: 400 - 4 = 396 and 500 - 4 =
  // 496.
  EXPECT_EQ(CKorvaneDlg::PageRect(CRect{0, 0, 400, 500}), (CRect{4, 25, 396, 496}));
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
  // The control is 400 by 500 at an offset of 12. Pages are placed relative to the control, so the
  // 12 does not show up in their geometry; 396 - 4 = 392 and 496 - 25 = 471.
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
  // The click does not return while the box is open, so it runs inside the helper that closes the
  // box and reports it.
  auto seen = CloseModalsDuring([&] { QTest::mouseClick(help, Qt::LeftButton); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("关于 Korvane"));

  const QList<QAction*> actions = dlg.GetSafeHwnd()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("关于 Korvane(&A)..."));
  // Under this policy Qt builds the context menu from the widget's actions, so triggering the
  // action equals picking the entry, without opening a menu.
  EXPECT_EQ(dlg.GetSafeHwnd()->contextMenuPolicy(), Qt::ActionsContextMenu);
  seen = CloseModalsDuring([&] { actions[0]->trigger(); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("关于 Korvane"));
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
    // Return is tried on a control inside the page and Enter on the page itself, since either
    // could otherwise reach a dialog's default handling.
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(dlg.m_pageCheck.GetSafeHwnd(), Qt::Key_Enter);
    EXPECT_TRUE(dlg.m_pageCheck.IsWindowVisible());
    EXPECT_TRUE(dlg.IsWindowVisible());
    // A window can stay visible after its loop was told to end, so the loop is checked too.
    EXPECT_TRUE(dlg.InModalLoop());
    checked = true;
    // Sent to the list, so the key has to pass from the control through the page to the main
    // window.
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
    // Seeing the file during the loop makes its absence afterwards mean deletion and not that it
    // was never made.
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
    // InitInstance makes the window itself, so the test has no dialog of its own and asks for the
    // main window.
    AfxGetMainWnd()->GetSafeHwnd()->close();
  });
  // Returns only when the window has closed, so the checks below see the state after the clean-up.
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_TRUE(sawWorkFile);
  EXPECT_FALSE(Exists(WorkFile()));
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

// The worker's path, set before the thread starts and left alone while it runs.
std::string g_fillPath;

// Writes 48 MiB, 50331648 bytes. The stream is closed first to flush its own buffer, then sync
// hands the data to the file system, so that the blocks are taken before the free space is read
// again.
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
    // qWaitFor keeps the event loop turning while the worker runs; the extra qWait(0) lets events
    // queued at the thread's end be handled before the text is read.
    EXPECT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 60'000));
    QTest::qWait(0);
    after = dlg.m_pageInfo.GetDlgItem(IDC_AVAILABLE)->GetWindowText();
    struct statvfs vfs {};
    struct stat work {};
    // st_blocks counts units of 512 bytes whatever the file system's block size. With 1000 free
    // blocks of 4096 bytes and a work file of 8 units, the sum is 4096000 + 4096. The widening to
    // 64 bits comes before the multiplication, so that cannot overflow in a narrower type.
    if (::statvfs(drive_->mountPoint().c_str(), &vfs) == 0 &&
        ::stat(WorkFile().c_str(), &work) == 0)
      expected = SizeText(uint64_t{vfs.f_bavail} * vfs.f_frsize +
                          static_cast<uint64_t>(work.st_blocks) * 512);
    dlg.GetSafeHwnd()->close();
  });
  dlg.DoModal();
  // Stays empty if either call failed, so two empty texts cannot pass as equal.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(after, expected);
  // Without this a page that never read again could pass if the fill had changed nothing.
  EXPECT_NE(after, before);
}

// -1 means the worker has not counted yet. Atomic, because the worker writes it and the test's
// thread reads it.
std::atomic<int> g_linesAfterStop{-1};

// The busy mark spans all the window calls and is cleared last. A worker's window call returns
// only when the interface thread has carried it out, so the closing side must keep serving events;
// a plain wait would leave both threads stuck.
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
  // The request outlives a test. A stale one would end the worker's loop before its first step.
  ClearStopRequest();
  g_linesAfterStop = -1;
  QTimer::singleShot(0, [&] {
    AfxBeginThread(WorkUntilStopped, &theTestControls);
    // The 20 ms give the worker time to add some lines before the window is asked to close.
    QTimer::singleShot(20, [] { AfxGetMainWnd()->GetSafeHwnd()->close(); });
  });
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_EQ(AfxGetRunningThreadCount(), 0);
  EXPECT_TRUE(StopRequested());
  // "restored" alone would make one line, so more than one proves that steps ran before the stop
  // and that the calls after it were still served.
  EXPECT_GT(g_linesAfterStop.load(), 1);
  EXPECT_FALSE(Exists(WorkFile()));
  ClearStopRequest();
}

}  // namespace
}  // namespace korvane::ui
