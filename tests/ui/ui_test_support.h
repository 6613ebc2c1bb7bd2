// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the UI tests: clicks as a user makes them, modal boxes watched and closed, a
// throwaway drive to start the windows from.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_drive.h"

namespace korvane::ui::testing {

// Records, in order, each enable or disable of the controls it is installed on (by their id).
class EnableLog : public QObject {
 public:
  std::vector<std::pair<int, bool>> events;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) {
      auto* w = static_cast<QWidget*>(o);
      events.emplace_back(w->property("korvaneId").toInt(), w->isEnabled());
    }
    return false;
  }
};

// Clicks the box's indicator (its centre may lie beyond a short caption).
void ClickIndicator(QCheckBox* box);

// Runs `action`; every modal window that opens meanwhile is recorded (its title and its text,
// for message boxes) and closed as Esc would close it.
struct ModalSeen {
  QString title;
  QString text;
};
std::vector<ModalSeen> CloseModalsDuring(const std::function<void()>& action);

// A mounted throwaway drive with the program's path pointed into a folder on it. Skips the test
// (with the reason) where this machine cannot make one.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string WorkFile() const;
  std::unique_ptr<korvane::testing::TestDrive> drive_;
};

}  // namespace korvane::ui::testing
