// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the UI tests on real widgets with Qt's offscreen platform (unless a platform is given).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "engine/raw/raw_seam.h"

namespace {

// A folder of the run's own from `top` (a mkdtemp template). A test program started by a test
// makes its folder inside its parent's, named in `inherit`: a child may be killed before it
// could remove its own, and the parent removes the lot.
std::string MakeScratch(const char* inherit, std::string top) {
  const char* parent = getenv(inherit);
  const bool child = parent != nullptr && *parent != '\0';
  std::string dir = child ? std::string(parent) + "/child-XXXXXX" : std::move(top);
  if (mkdtemp(dir.data()) == nullptr) return "";
  if (!child) setenv(inherit, dir.c_str(), 1);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A fresh private runtime directory keeps Qt from warning about a missing or shared one.
  const std::string runtime =
      MakeScratch("KORVANE_TEST_RUNTIME_PARENT", "/tmp/korvane-ui-tests-XXXXXX");
  if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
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
  const std::string data =
      MakeScratch("KORVANE_TEST_DATA_PARENT", "/var/tmp/korvane-ui-data-XXXXXX");
  if (!data.empty()) setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!runtime.empty()) std::filesystem::remove_all(runtime);
  if (!records.empty()) std::filesystem::remove_all(records);
  if (!data.empty()) std::filesystem::remove_all(data);
  return result;
}
