// SPDX-License-Identifier: GPL-3.0-or-later
// The test page: selection rules, spinner, wait cursor, the control record.
#include "ui/main/disk_check.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/main/korvane_app.h"

namespace korvane::ui {
namespace {

using testing::EnableLog;

using testing::ClickIndicator;

// Drives the test page through its real widgets with simulated clicks, keys, accessibility actions
// and timer messages, then checks the selection mask, enabled states, captions, clipboard and
// cursor. The fixture builds and shows a fresh page for each test and installs one event filter on
// the controls listed here. Disabled reads the state as it is now, while TakeLog hands over the
// ordered enable changes since its last call and empties them, so a test drains the log before the
// step it wants to judge. The worker tests run a second thread against the page while the
// interface thread keeps serving events.
const std::vector<int> kControls = {1006, 1007, 1008, 1009, 1010, 1011, 1013, 1014, 1015};

class TestPage : public ::testing::Test {
 protected:
  // The log filter goes on after the page has been created and shown, so enable changes made
  // during creation stay out of the log and each test starts with it empty.
  void SetUp() override {
    ASSERT_TRUE(page_.Create(IDD_DISKCHECK, nullptr));
    page_.GetSafeHwnd()->show();
    for (int id : kControls) Widget(id)->installEventFilter(&log_);
  }
  // The record is a global that points into page_. It is reset here, before the fixture's members
  // are destroyed, so that no pointer to a dead page is left for the next test.
  void TearDown() override { theTestControls = TestControls{}; }

  // The id must be one the page has: the result of GetDlgItem is used without a null check.
  QWidget* Widget(int id) { return page_.GetDlgItem(id)->GetSafeHwnd(); }
  QCheckBox* Box(int id) { return qobject_cast<QCheckBox*>(Widget(id)); }
  // Ids come out in the order of kControls, which is ascending, so expected lists must be
  // ascending too. Control 1016 is not in that list and has to be checked on its own.
  std::vector<int> Disabled() {
    std::vector<int> ids;
    for (int id : kControls)
      if (!Widget(id)->isEnabled()) ids.push_back(id);
    return ids;
  }
  // Returns the events and leaves the log empty in one step, so a second call straight afterwards
  // returns nothing.
  std::vector<std::pair<int, bool>> TakeLog() { return std::exchange(log_.events, {}); }

  // Members are destroyed in reverse order, so log_ goes before the page. Qt drops a destroyed
  // filter object from the widgets it was watching.
  CDiskCheck page_;
  EnableLog log_;
};

struct Selection {
  int box;
  uint8_t value;
  std::vector<int> otherSide;  // disabled on set, enabled on the group's last clear, in order
};
// The value is 1 shifted left by the id minus 1006: box 1010 gives 1 << 4 = 0x10. The other side
// starts with 1015 because the lists hold the order in which the page changes the controls, not
// numeric order.
const std::vector<Selection> kSelections = {
    {1006, 0x01, {1015, 1010, 1011}},
    {1007, 0x02, {1015, 1010, 1011}},
    {1008, 0x04, {1015, 1010, 1011}},
    {1009, 0x08, {1015, 1010, 1011}},
    {1010, 0x10, {1015, 1006, 1007, 1008, 1009}},
    {1011, 0x20, {1015, 1006, 1007, 1008, 1009}},
};

// Builds a list of the same shape as TakeLog's result, so one comparison checks the ids, the flag,
// the order and that nothing extra happened. Events({1015, 1010}, false) gives (1015, false),
// (1010, false).
std::vector<std::pair<int, bool>> Events(const std::vector<int>& ids, bool enabled) {
  std::vector<std::pair<int, bool>> out;
  for (int id : ids) out.emplace_back(id, enabled);
  return out;
}

// Each round ends with its box cleared again, so the next one starts from mask 0 with the listed
// controls enabled.
TEST_F(TestPage, EachBoxSetsItsBitAndLocksTheOtherSide) {
  for (const Selection& s : kSelections) {
    SCOPED_TRACE("box " + std::to_string(s.box));
    ClickIndicator(Box(s.box));
    EXPECT_TRUE(Box(s.box)->isChecked());
    EXPECT_EQ(page_.m_nTestMask, s.value);
    EXPECT_EQ(TakeLog(), Events(s.otherSide, false));
    // The table keeps the order of change, but Disabled answers in ascending order: {1015, 1010,
    // 1011} has to become {1010, 1011, 1015} before the two can be compared.
    std::vector<int> sorted = s.otherSide;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Disabled(), sorted);

    ClickIndicator(Box(s.box));
    EXPECT_FALSE(Box(s.box)->isChecked());
    EXPECT_EQ(page_.m_nTestMask, 0);
    EXPECT_EQ(TakeLog(), Events(s.otherSide, true));
    EXPECT_TRUE(Disabled().empty());
  }
}

// Clearing one box while another of its group stays ticked changes nothing; clearing the last
// one enables the other side again.
TEST_F(TestPage, TheOtherSideComesBackOnlyWithTheGroupsLastClear) {
  // Every ordered pair of boxes of one group.
  std::vector<std::pair<int, int>> pairs;
  // Both orders of a pair are tried, so the result cannot depend on which box was ticked first: 4
  // * 3 pairs from the first group and 2 * 1 from the second, 14 in all.
  for (const auto& group : {std::vector<int>{1006, 1007, 1008, 1009}, std::vector<int>{1010, 1011}})
    for (int a : group)
      for (int b : group)
        if (a != b) pairs.emplace_back(a, b);
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE("boxes " + std::to_string(first) + ", " + std::to_string(second));
    const bool fileGroup = first < 1010;
    const std::vector<int> otherSide = fileGroup ? std::vector<int>{1015, 1010, 1011}
                                                 : std::vector<int>{1015, 1006, 1007, 1008, 1009};
    ClickIndicator(Box(first));
    ClickIndicator(Box(second));
    EXPECT_TRUE(Widget(second)->isEnabled()) << "a box never disables its own group";
    // Throws away the events of the two setup clicks, so that the empty log expected below speaks
    // for the first clear alone.
    TakeLog();
    ClickIndicator(Box(first));
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(Disabled().size(), otherSide.size());
    ClickIndicator(Box(second));
    EXPECT_EQ(TakeLog(), Events(otherSide, true));
    EXPECT_EQ(page_.m_nTestMask, 0);
  }
}

// The fill-and-verify box (1016, bit 6) is one of the block-test group: it locks the file tests
// and 1015 like 1010 and 1011, never them, and is locked by any file test.
TEST_F(TestPage, TheFillAndVerifyBoxJoinsTheBlockTestGroup) {
  // Neither Disabled nor the log covers this box, so the test keeps its own pointers and asks for
  // its enabled state directly.
  QWidget* verify = page_.GetDlgItem(IDC_CHK_VERIFY)->GetSafeHwnd();
  auto* verifyBox = qobject_cast<QCheckBox*>(verify);
  ClickIndicator(verifyBox);
  EXPECT_EQ(page_.m_nTestMask, 0x40);
  EXPECT_EQ(Disabled(), (std::vector<int>{1006, 1007, 1008, 1009, 1015}));
  ClickIndicator(Box(1010));
  // Both bits are held together: 0x40 | 0x10 = 0x50. Clearing the verify box next leaves 0x10, so
  // the group still has a tick and the lock must stay.
  EXPECT_EQ(page_.m_nTestMask, 0x50);
  ClickIndicator(verifyBox);
  EXPECT_EQ(Disabled(), (std::vector<int>{1006, 1007, 1008, 1009, 1015})) << "1010 still ticked";
  ClickIndicator(Box(1010));
  EXPECT_TRUE(Disabled().empty());
  EXPECT_TRUE(verify->isEnabled());
  ClickIndicator(Box(1008));
  EXPECT_FALSE(verify->isEnabled());
  ClickIndicator(Box(1008));
  EXPECT_TRUE(verify->isEnabled());
  EXPECT_EQ(page_.m_nTestMask, 0);
  EXPECT_EQ(theTestControls.pChkVerify, page_.GetDlgItem(IDC_CHK_VERIFY));
}

// The three states are nothing ticked, the file group ticked and the block group ticked. Four file
// bits add up to 0x01 + 0x02 + 0x04 + 0x08 = 0x0F, the two block bits to 0x30.
TEST_F(TestPage, ThreeEnablementStates) {
  for (int id : {1006, 1007, 1008, 1009}) ClickIndicator(Box(id));
  EXPECT_EQ(page_.m_nTestMask, 0x0F);
  EXPECT_EQ(Disabled(), (std::vector<int>{1010, 1011, 1015}));
  for (int id : {1006, 1007, 1008, 1009}) ClickIndicator(Box(id));
  EXPECT_TRUE(Disabled().empty());

  for (int id : {1010, 1011}) ClickIndicator(Box(id));
  EXPECT_EQ(page_.m_nTestMask, 0x30);
  EXPECT_EQ(Disabled(), (std::vector<int>{1006, 1007, 1008, 1009, 1015}));
  EXPECT_TRUE(Widget(1013)->isEnabled() && Widget(1014)->isEnabled());
}

// The selection rules follow every way a user changes a box: the mouse, the keyboard and
// assistive technology (a screen reader's toggle or press action); a change the program makes
// itself runs no rule.
TEST_F(TestPage, RulesFollowEveryWayTheUserChangesABox) {
  // Takes the route a screen reader takes, and checks the role and name it would announce. A
  // failed ASSERT leaves only this lambda, so the calling loop goes on to its own checks.
  auto accessibleAction = [](QCheckBox* box, const QString& action) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(action));
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface->text(QAccessible::Name), box->text());
    iface->actionInterface()->doAction(action);
  };
  // Each entry changes the box once, so the loop calls it twice: first to tick, then to clear. The
  // last two capture accessibleAction by reference and must not outlive this test.
  const std::vector<std::pair<std::string, std::function<void(QCheckBox*)>>> ways = {
      {"mouse", [](QCheckBox* box) { ClickIndicator(box); }},
      {"keyboard",
       [](QCheckBox* box) {
         box->setFocus();
         QTest::keyClick(box, Qt::Key_Space);
       }},
      {"toggle action",
       [&](QCheckBox* box) { accessibleAction(box, QAccessibleActionInterface::toggleAction()); }},
      {"press action",
       [&](QCheckBox* box) { accessibleAction(box, QAccessibleActionInterface::pressAction()); }},
  };
  for (const auto& [name, change] : ways) {
    SCOPED_TRACE(name);
    change(Box(1010));
    EXPECT_TRUE(Box(1010)->isChecked());
    EXPECT_EQ(page_.m_nTestMask, 0x10);
    EXPECT_EQ(TakeLog(), Events({1015, 1006, 1007, 1008, 1009}, false));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Box(1010));
    EXPECT_TRUE(iface->state().checkable && iface->state().checked);
    change(Box(1010));
    EXPECT_FALSE(Box(1010)->isChecked());
    EXPECT_EQ(page_.m_nTestMask, 0);
    EXPECT_EQ(TakeLog(), Events({1015, 1006, 1007, 1008, 1009}, true));
  }

  // Qt's setChecked emits toggled but not clicked, which is what separates a change by the program
  // from one by the user.
  Box(1006)->setChecked(true);
  EXPECT_EQ(page_.m_nTestMask, 0) << "a change by the program runs no rule";
  EXPECT_TRUE(TakeLog().empty());
  // The box was ticked while the mask stayed 0. Clearing it the same way brings the two back in
  // step; otherwise the click below would untick the box instead of ticking it.
  Box(1006)->setChecked(false);

  // A disabled box offers no action and ignores one.
  ClickIndicator(Box(1006));
  TakeLog();
  QAccessibleInterface* locked = QAccessible::queryAccessibleInterface(Box(1010));
  EXPECT_FALSE(locked->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::toggleAction()));
  // The action is called although it is not offered, since a client can ask for it anyway. The
  // mask must keep just the 0x01 of box 1006.
  locked->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(Box(1010)->isChecked());
  EXPECT_EQ(page_.m_nTestMask, 0x01);
}

// The result list: long lines wrap to its width (a run with no spaces too) and are read whole
// without scrolling sideways; when the list widens they take fewer rows. Its text is copied with
// Ctrl+C or the context menu: the selected lines in list order, or all of them.
TEST_F(TestPage, ResultListWrapsAndCopies) {
  auto* list = qobject_cast<QListWidget*>(page_.m_listResult.GetSafeHwnd());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->accessibleName(), QStringLiteral("测试结果"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->text(QAccessible::Name),
            QStringLiteral("测试结果"));

  // The 200 letters have no space to break at, so wrapping at words alone would not be enough. The
  // tail after them makes a cut-off copy show up in the clipboard checks.
  const std::string longLine = "写入速度 1024 KB 块：12345.6 KB/s，读取速度：23456.7 KB/s，" +
                               std::string(200, 'x') + "|end";
  page_.m_listResult.AddString("第一行");
  page_.m_listResult.AddString(longLine);
  page_.m_listResult.AddString("third line");
  page_.GetSafeHwnd()->show();
  // Lets the pending layout run, so the sizes read below belong to the new rows.
  QApplication::processEvents();
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "scrolls sideways";
  const QFontMetrics fm = list->fontMetrics();
  // The width the text would take on a single line. Integer division by the viewport width gives a
  // lower bound on the rows: 1900 pixels in a 500 pixel view means at least 3 line spacings of
  // height.
  const int advance = fm.horizontalAdvance(QString::fromStdString(longLine));
  const QRect narrow = list->visualItemRect(list->item(1));
  EXPECT_LE(narrow.width(), list->viewport()->width());
  // Every part of the line has a row: as many rows as its length needs at this width.
  EXPECT_GE(narrow.height(), advance / list->viewport()->width() * fm.lineSpacing());
  EXPECT_LT(list->visualItemRect(list->item(0)).height(), 2 * fm.lineSpacing()) << "short: 1 row";
  list->resize(list->width() * 2, list->height());
  QApplication::processEvents();
  EXPECT_LT(list->visualItemRect(list->item(1)).height(), narrow.height());

  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString all =
      QStringLiteral("第一行\n") + QString::fromStdString(longLine) + "\nthird line";
  // Emptied first, so text left over from earlier cannot pass the check.
  clipboard->clear();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), all) << "nothing selected: every line";

  // Selected from the bottom up on purpose: the copy must follow list order, not the order of
  // selection.
  list->item(2)->setSelected(true);
  list->item(0)->setSelected(true);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("第一行\nthird line"));

  // The context menu's entry.
  list->clearSelection();
  list->item(1)->setSelected(true);
  clipboard->clear();
  QStringList entries;
  // Queued before the event is sent, because an open menu can hold up sendEvent until it closes;
  // the callback then runs while the menu is up. If no menu appears, entries stays empty and the
  // check below fails.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) entries << action->text();
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("复制")) action->trigger();
    // Triggering an action from code does not close the popup, so it is closed here.
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(list->viewport(), &event);
  EXPECT_EQ(entries, QStringList{QStringLiteral("复制")});
  EXPECT_EQ(clipboard->text(), QString::fromStdString(longLine));
}

TEST_F(TestPage, SpinnerTurnsOnEachTimerMessage) {
  ASSERT_EQ(page_.m_nTick, 0);
  // Four frames repeat, and six messages are enough to see the wrap: the fifth shows the first
  // frame again. The tick itself keeps counting and does not wrap, hence 6 at the end.
  const std::vector<std::string> expected = {"wait(-)",  "wait(/)", "wait(|)",
                                             "wait(\\)", "wait(-)", "wait(/)"};
  CWnd* run = page_.GetDlgItem(IDC_BTN_RUN);
  for (size_t i = 0; i < expected.size(); ++i) {
    page_.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(run->GetWindowText(), expected[i]);
  }
  EXPECT_EQ(page_.m_nTick, 6);

  // Timer 1 on the page's window delivers the same messages.
  page_.SetTimer(1, 10);
  // The tick stands at 6, so reaching 8 takes two messages from the real timer. The long limit
  // only matters on a slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page_.m_nTick >= 8; }, 10000));
  page_.KillTimer(1);
  const int after = page_.m_nTick;
  // At a 10 ms interval a timer still running would have ticked several times in this span.
  QTest::qWait(50);
  EXPECT_EQ(page_.m_nTick, after) << "a killed timer sends no more messages";
}

TEST_F(TestPage, InitialisationFillsTheControlRecord) {
  const TestControls& tc = theTestControls;
  EXPECT_EQ(tc.pList, &page_.m_listResult);
  EXPECT_EQ(page_.GetDlgItem(IDC_LIST_RESULT), &page_.m_listResult);
  // The record holds the page's base-class pointer, so the page is converted to that type before
  // comparing.
  EXPECT_EQ(tc.pPage, static_cast<DiskCheckState*>(&page_));
  // Pairs each pointer in the record with the control id it must stand for, so two swapped fields
  // fail under their own id.
  const std::vector<std::pair<WindowOps*, int>> fields = {
      {tc.pBtnRun, 1013},      {tc.pProgress, 1020},      {tc.pBtnCancel, 1014},
      {tc.pChkApp, 1007},      {tc.pChkCopy, 1008},       {tc.pChkMedia, 1009},
      {tc.pChkBadBlock, 1010}, {tc.pChkBlackBlock, 1011}, {tc.pChkTiny, 1006},
      {tc.pBtnDetail, 1015},   {tc.pProgressBar, 1026}};
  for (const auto& [field, id] : fields) {
    SCOPED_TRACE(id);
    EXPECT_EQ(field, page_.GetDlgItem(id));
  }
  EXPECT_FALSE(page_.m_strWorkFile.empty());
}

// Delivers the move straight to the widget before returning, so the result does not depend on
// where the real pointer is.
void SendMouseMove(QWidget* w) {
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

// The two flags form a handshake: the worker raises g_started once it is busy, and stays busy
// until the test raises g_release.
std::atomic<bool> g_release{false};
std::atomic<bool> g_started{false};

// The argument must have been passed as a DiskCheckState pointer. A void pointer converts back
// correctly only to the type it came from, and a base part need not share the page's address.
unsigned BusyWorker(void* param) {
  auto* state = static_cast<DiskCheckState*>(param);
  state->m_bBusy.store(1, std::memory_order_relaxed);
  // Stored after the busy mark, with the default strong ordering, so a thread that sees g_started
  // true also sees m_bBusy as 1 despite its relaxed store.
  g_started.store(true);
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state->m_bBusy.store(0, std::memory_order_relaxed);
  return 0;
}

// The wait cursor shows over the page while a worker runs and goes once it has ended.
TEST_F(TestPage, WaitCursorWhileAWorkerRuns) {
  QWidget* w = page_.GetSafeHwnd();
  SendMouseMove(w);
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << "no worker: the cursor is left alone";

  // Both flags are reset before the thread starts, because globals keep their values when the test
  // is repeated in one process.
  g_release = false;
  g_started = false;
  AfxBeginThread(BusyWorker, static_cast<DiskCheckState*>(&page_));
  ASSERT_TRUE(QTest::qWaitFor([] { return g_started.load(); }, 10000));
  SendMouseMove(w);
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);

  // Release comes before the wait, or the worker would never end. No mouse move follows, so the
  // arrow must come back without one.
  g_release = true;
  AfxWaitForThreadsServingEvents();
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << "the normal cursor once the worker ended";
}

// What the engine calls on the page from a worker is done on the interface thread: a message box
// shown and closed before the call returns, timer 1 stopped, the wait cursor set and taken back.
TEST_F(TestPage, EngineCallsFromAWorker) {
  page_.SetTimer(1, 10);
  // Waits for a tick to prove the timer is running; otherwise its being stopped later would show
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page_.m_nTick > 0; }, 10000));
  std::atomic<bool> done{false};
  // A plain bool is enough: the worker writes it before setting done, and the test reads it after
  // joining the thread.
  bool cursorDuring = false;
  std::thread worker;
  const auto seen = testing::CloseModalsDuring([&] {
    worker = std::thread([&] {
      page_.MessageBox("实现中...");
      page_.KillTimer(1);
      page_.BeginWaitCursor();
      // The override cursor belongs to the interface thread, so the worker has it read there and
      // gets the answer back.
      cursorDuring = RunOnInterfaceThread([] {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      });
      page_.EndWaitCursor();
      done = true;
    });
    // Keeps serving events while the worker runs. Joining here instead would deadlock, since the
    // worker's calls wait for this thread to carry them out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  });
  worker.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, QStringLiteral("实现中..."));
  EXPECT_TRUE(cursorDuring);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const int after = page_.m_nTick;
  QTest::qWait(50);
  EXPECT_EQ(page_.m_nTick, after) << "timer 1 was stopped";
  page_.EndWaitCursor();  // an unmatched end takes nothing away
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace korvane::ui
