// Helpers of the UI tests: clicks as a user makes them, modal boxes watched and closed, a
// throwaway drive to start the windows from.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_drive.h"

namespace korvane::ui::testing {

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
