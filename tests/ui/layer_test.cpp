// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog layer: templates to widgets, window operations across threads, worker threads,
// message boxes and the end signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "engine/run/stop_request.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/layer/afx_dialog.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"

namespace korvane::ui {
namespace {

using testing::CloseModalsDuring;

TEST(DialogLayer, LaysOutInTheDialogFontsUnits) {
  // Checked first because the base units come from the font; with another family the pixel figures
  // below would shift.
  EXPECT_EQ(QFontInfo(AfxDialogFont()).family(), QStringLiteral("WenQuanYi Micro Hei"));
  const QSize base = AfxDialogBaseUnits();
  EXPECT_EQ(base, QSize(7, 14));

  // x * base.x / 4 and y * base.y / 8, rounded half away from zero.
  EXPECT_EQ(CDialog::MapDialogRect(CRect{0, 0, 223, 295}), (CRect{0, 0, 390, 516}));
  // 10 * 7 / 4 = 17.5 becomes 18 and 114 * 14 / 8 = 199.5 becomes 200, the two halves that show
  // the rounding; 337.75 becomes 338 and 413 is exact.
  EXPECT_EQ(CDialog::MapDialogRect(CRect{10, 114, 193, 236}), (CRect{18, 200, 338, 413}));
}

// Template 130 made into widgets: each control with its kind, text, place and state, and the tab
// order of the template.
TEST(DialogLayer, BuildsEveryControlOfATemplate) {
  CDialog dlg(IDD_DISKCHECK);
  ASSERT_TRUE(dlg.Create(IDD_DISKCHECK, nullptr));
  QWidget* surface = dlg.GetSafeHwnd();
  ASSERT_NE(surface, nullptr);
  EXPECT_FALSE(surface->isVisible()) << "the page's template is not visible at creation";
  EXPECT_EQ(surface->size(), QSize(357, 459));

  const res::DialogTemplate* tmpl = res::FindDialogTemplate(IDD_DISKCHECK);
  ASSERT_EQ(tmpl->controls.size(), 16u);
  for (size_t i = 0; i < tmpl->controls.size(); ++i) {
    const res::ControlTemplate& c = tmpl->controls[i];
    SCOPED_TRACE(std::string("control ") + std::to_string(c.id) + " " + c.text);
    CWnd* item = dlg.GetTemplateItem(i);
    ASSERT_NE(item, nullptr);
    QWidget* w = item->GetSafeHwnd();
    ASSERT_NE(w, nullptr);
    // IDC_STATIC does not single out a control, so those are reached by their index in the
    // template only.
    if (c.id != IDC_STATIC) {
      EXPECT_EQ(dlg.GetDlgItem(c.id), item);
    }
    // Both corners are mapped and the size is their difference. For y 114 and height 122 that is
    // 413 - 200 = 213, where mapping the height alone would round 213.5 up to 214.
    const CRect r = CDialog::MapDialogRect(CRect{c.x, c.y, c.x + c.cx, c.y + c.cy});
    EXPECT_EQ(w->geometry(), QRect(r.left, r.top, r.Width(), r.Height()));
    EXPECT_TRUE(w->isEnabled());
    const QString text = QString::fromUtf8(c.text);
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      EXPECT_EQ(box->text(), text);
      EXPECT_FALSE(box->isChecked());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(group->title(), text);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(button->text(), text);
      EXPECT_FALSE(button->isDefault()) << "the page has no default button";
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(label->text(), text);
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
      EXPECT_EQ(bar->maximum(), 1000) << "thousandths, as the helper sends them";
      // One below the minimum is the state of a QProgressBar that has been reset, distinct from a
      // check that stands at 0.
      EXPECT_EQ(bar->value(), bar->minimum() - 1) << "empty until a check says how far it is";
    } else {
      EXPECT_NE(qobject_cast<QListWidget*>(w), nullptr);
    }
  }

  // Tab order: the template's tab stops, in template order.
  const std::vector<int> expected = {1006, 1007, 1008, 1009, 1027, 1011,
                                     1010, 1016, 1012, 1013, 1014, 1015};
  std::vector<int> chain;
  QWidget* first = dlg.GetDlgItem(1006)->GetSafeHwnd();
  QWidget* w = first;
  // Qt's focus chain is a ring that also holds widgets Tab skips, so those are filtered out. The
  // body runs once before the test because w starts out equal to first; the limit of 20 leaves
  // room above the 12 ids expected.
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w->property("korvaneId").toInt());
    w = w->nextInFocusChain();
  } while (w != first && chain.size() < 20);
  EXPECT_EQ(chain, expected);
}

// A worker's call returns only once the interface thread has carried it out; on the interface
// thread the call acts at once.
TEST(DialogLayer, WindowCallsFromAWorkerAreDoneBeforeTheyReturn) {
  CDialog dlg(IDD_DISKCHECK);
  ASSERT_TRUE(dlg.Create(IDD_DISKCHECK, nullptr));
  CWnd* list = dlg.GetDlgItem(IDC_LIST_RESULT);
  auto* widget = qobject_cast<QListWidget*>(list->GetSafeHwnd());
  ASSERT_NE(widget, nullptr);

  list->AddString("direct");
  EXPECT_EQ(widget->count(), 1) << "on the interface thread the line is there at once";

  // Starts at 1 for the line "direct".
  std::atomic<int> shown{1};  // lines the interface thread has put on the list
  // With no context object the lambda runs in the thread that emits the signal, so shown changes
  // exactly when the interface thread inserts a row.
  QObject::connect(widget->model(), &QAbstractItemModel::rowsInserted,
                   [&] { shown.store(widget->count()); });
  std::atomic<bool> done{false};
  std::vector<int> seenAfterReturn;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      list->AddString("line " + std::to_string(i));
      // If AddString returned early, shown could lag behind. The five rounds must therefore record
      // 2, 3, 4, 5 and 6.
      seenAfterReturn.push_back(shown.load());
    }
    list->SetWindowText("ignored by a list");
    list->EnableWindow(false);
    done.store(true);
  });
  // Events have to be served before the join: the worker's calls wait for this thread, and joining
  // first would block both for good.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  worker.join();
  EXPECT_EQ(seenAfterReturn, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_FALSE(widget->isEnabled());
  EXPECT_EQ(list->GetText(5), "line 4");
}

unsigned AppendThree(void* param) {
  auto* list = static_cast<CWnd*>(param);
  for (int i = 0; i < 3; ++i) list->AddString("worker line");
  return 0;
}

TEST(DialogLayer, WaitingForWorkersServesTheirWindowCalls) {
  CDialog dlg(IDD_DISKCHECK);
  ASSERT_TRUE(dlg.Create(IDD_DISKCHECK, nullptr));
  CWnd* list = dlg.GetDlgItem(IDC_LIST_RESULT);
  int ended = 0;
  // Captures ended by reference, so the listener is removed again before that variable goes out of
  // scope.
  const int key = AfxAddThreadEndedListener([&] { ++ended; });
  AfxBeginThread(AppendThree, list);
  // The count is certain even if the worker is fast: its first AddString cannot return until this
  // thread serves events, which starts only with the wait below.
  EXPECT_EQ(AfxGetRunningThreadCount(), 1);
  AfxWaitForThreadsServingEvents();
  AfxRemoveThreadEndedListener(key);
  EXPECT_EQ(AfxGetRunningThreadCount(), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(list->GetCount(), 3);
}

TEST(DialogLayer, MessageBoxWithoutCaptionShowsTheApplicationsName) {
  EXPECT_EQ(AfxGetAppName(), "korvane_ui_tests");
  // Without a caption the title falls back to the name checked above, here that of the test
  // program.
  const auto seen = CloseModalsDuring([] { AfxMessageBox("实现中..."); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QStringLiteral("korvane_ui_tests"));
  EXPECT_EQ(seen[0].text, QStringLiteral("实现中..."));
}

// SIGTERM (SIGINT, SIGHUP alike) ends the main window's loop, closing a box that is open over it
// first, and asks running tests to stop.
TEST(DialogLayer, EndSignalClosesBoxesAndTheMainWindow) {
  // The handlers must be in place before the raise, as SIGTERM's default action would end the test
  // process.
  CatchEndSignals();
  ServeEndSignals();
  ClearStopRequest();
  CAboutDlg mainWindow;
  theApp.m_pMainWnd = &mainWindow;
  bool boxReturned = false;
  QTimer::singleShot(0, [&] {
    // Queued before the box opens and fired 50 ms later from the box's own loop, so two loops are
    // nested when the signal arrives.
    QTimer::singleShot(50, [] { raise(SIGTERM); });
    AfxMessageBox("please Select Item or Select The all file check..");
    boxReturned = true;
  });
  // Nothing in the test ends this dialog, so its return is itself the result of the signal.
  mainWindow.DoModal();
  theApp.m_pMainWnd = nullptr;
  EXPECT_TRUE(boxReturned);
  EXPECT_TRUE(StopRequested());
  // The stop request is shared by the whole process and would otherwise reach the tests that
  // follow.
  ClearStopRequest();
}

}  // namespace
}  // namespace korvane::ui
