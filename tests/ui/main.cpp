// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the UI tests on real widgets with Qt's offscreen platform (unless a platform is given).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "engine/raw/raw_seam.h"

int main(int argc, char** argv) {
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A fresh private runtime directory keeps Qt from warning about a missing or shared one.
  std::string runtime = "/tmp/korvane-ui-tests-XXXXXX";
  if (mkdtemp(runtime.data()) != nullptr) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // korvane-raw's recovery records and markers, for the window and the helpers it starts: never
  // the machine's /var/lib/korvane.
  std::string records;
  if (const char* given = getenv("KORVANE_TEST_RECORD_ROOT"); given != nullptr && *given != '\0') {
    korvane::raw_seam::SetRecordRoot(given);  // a test program started by a test: its parent's
  } else if (records = "/var/tmp/korvane-ui-records-XXXXXX"; mkdtemp(records.data()) != nullptr) {
    setenv("KORVANE_TEST_RECORD_ROOT", records.c_str(), 1);
    korvane::raw_seam::SetRecordRoot(records);
  } else {
    records.clear();
  }
  // The window keeps every finished check in the user's history: the tests' go to a folder of
  // their own.
  std::string data = "/var/tmp/korvane-ui-data-XXXXXX";
  if (mkdtemp(data.data()) != nullptr)
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  else
    data.clear();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!runtime.empty()) rmdir(runtime.c_str());
  if (!records.empty()) std::filesystem::remove_all(records);
  if (!data.empty()) std::filesystem::remove_all(data);
  return result;
}
