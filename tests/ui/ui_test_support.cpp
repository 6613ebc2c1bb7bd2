// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/ui_test_support.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "engine/drive/services_seam.h"
#include "engine/drive/work_file.h"

namespace korvane::ui::testing {

// Supports UI tests with real clicks, modal windows closed on sight and a fixture that runs on a
// temporary drive. The click goes to the indicator's own rectangle as the style computes it, so it
// lands whatever the caption's length. The modal watcher works only while the action runs an event
// loop. The fixture points the module path into the drive before a test and resets it afterwards.
void ClickIndicator(QCheckBox* box) {
  ASSERT_TRUE(box->isVisible()) << "a click on a hidden box would still toggle it";
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

std::vector<ModalSeen> CloseModalsDuring(const std::function<void()>& action) {
  std::vector<ModalSeen> seen;
  QTimer watcher;
  watcher.setInterval(5);
  // A modal exec() inside the action blocks it but still serves timers, so this fires there. A
  // window still open at the next tick is recorded again.
  QObject::connect(&watcher, &QTimer::timeout, [&seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    ModalSeen s{modal->windowTitle(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) s.text = box->text();
    seen.push_back(s);
    // reject() takes the Esc path, which a dialog may handle differently from its close box.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  watcher.start();
  action();
  watcher.stop();
  return seen;
}

void DriveTest::SetUp() {
  std::string why = korvane::testing::WhyNoDrives();
  if (!why.empty()) GTEST_SKIP() << "needs a throwaway drive: " << why;
  drive_ = korvane::testing::TestDrive::Make({}, &why);
  if (!drive_) GTEST_SKIP() << "no throwaway drive could be made: " << why;
  const std::string folder = drive_->mountPoint() + "/tools";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The program's path must exist: its drive is found from the file itself.
  const std::string program = folder + "/Korvane";
  std::FILE* f = std::fopen(program.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  korvane::seam::SetModulePath(program);
  // Anything else would put a work file (and a failure box) outside the throwaway drive.
  ASSERT_EQ(korvane::GetWorkFilePath(), WorkFile());
}

void DriveTest::TearDown() {
  // Reset while the drive still exists, because the module path lies on it. This also runs after a
  // skipped SetUp, when drive_ is null.
  korvane::seam::Reset();
  drive_.reset();
}

std::string DriveTest::WorkFile() const {
  return drive_->mountPoint() + "/" + korvane::kWorkFileName;
}

}  // namespace korvane::ui::testing
