// SPDX-License-Identifier: GPL-3.0-or-later
// A throwaway drive with the work file on it, a profile directory of our own, and a clock that
// makes a pass last exactly as long as a test says: for the scenario and sweep tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <fstream>
#include <memory>
#include <string>

#include "engine/drive/services_seam.h"
#include "engine/drive/work_file.h"
#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"

namespace korvane::testing::sweep_fixture {

// The test drive of one test: a mounted file system with the program "installed" in a folder of
// it (through the module path seam), the work file created the way the drive page creates it,
// and an empty configuration directory, so no profile on this machine leaks into a verdict.
class WorkDrive {
 public:
  static std::unique_ptr<WorkDrive> Make(const std::string& fsType, std::string* whyNot) {
    std::unique_ptr<WorkDrive> wd(new WorkDrive);
    TestDrive::Options options;
    options.fsType = fsType;
    options.sizeBytes = 160ull << 20;
    wd->drive_ = TestDrive::Make(options, whyNot);
    if (!wd->drive_) return nullptr;
    if (wd->config_.path().empty()) {
      *whyNot = "cannot make a scratch directory under /var/tmp";
      return nullptr;
    }
    // The drive is found from the program's own file, so there must be one.
    wd->modulePath_ = wd->drive_->mountPoint() + "/apps/korvane";
    if (RunCommand("mkdir -p '" + wd->drive_->mountPoint() + "/apps' && touch '" + wd->modulePath_ +
                   "'") != 0) {
      *whyNot = "cannot put a program file on the drive";
      return nullptr;
    }
    return wd;
  }

  // Arms the seams; call at the start of every test (seam::Reset clears them).
  void Arm() const {
    seam::SetModulePath(modulePath_);
    seam::SetConfigDirectory(config_.path());
  }

  // Creates the work file on the drive and points `page` at it.
  void CreateWorkFileFor(DiskCheckState* page) const {
    Arm();
    CreateWorkFile(page);
    page->m_strWorkFile = GetWorkFilePath();
  }

  const TestDrive& drive() const { return *drive_; }
  const ScratchDir& config() const { return config_; }
  const std::string& modulePath() const { return modulePath_; }
  std::string workFile() const { return drive_->mountPoint() + "/" + kWorkFileName; }

 private:
  WorkDrive() = default;
  ScratchDir config_;
  std::unique_ptr<TestDrive> drive_;
  std::string modulePath_;
};

// Tests that share one ext4 work drive per suite. Each test starts with the seams reset, no stop
// request and a freshly written work file for the page the suite names.
class WorkDriveSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    seam::Reset();
    drive_ = WorkDrive::Make("ext4", &whyNot_);
  }
  static void TearDownTestSuite() {
    seam::Reset();
    drive_.reset();
  }
  void SetUp() override {
    if (!drive_) GTEST_SKIP() << "no throwaway drive: " << whyNot_;
    seam::Reset();
    ClearStopRequest();
    drive_->CreateWorkFileFor(&Page());
  }
  void TearDown() override {
    seam::Reset();
    ClearStopRequest();
  }
  virtual DiskCheckState& Page() = 0;

  static inline std::unique_ptr<WorkDrive> drive_;
  static inline std::string whyNot_;
};

// Every reading of the clock is `step` later than the one before, so a pass (one reading before,
// one after) lasts exactly `step`.
inline void UseSteppingClock(std::chrono::nanoseconds step) {
  auto now = std::make_shared<std::atomic<int64_t>>(0);
  seam::SetClock([now, step] {
    return std::chrono::nanoseconds(now->fetch_add(step.count()) + step.count());
  });
}

// Switches the whole process to a German locale (decimal comma) for one scope, building the locale
// into a scratch directory when the machine has none installed. ok() is false when that fails.
class CommaLocale {
 public:
  CommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    if (dir_.path().empty()) return;
    if (RunCommand("localedef -i de_DE -f UTF-8 '" + dir_.path() +
                   "/de_DE.UTF-8' >/dev/null 2>&1") != 0) {
      return;
    }
    setenv("LOCPATH", dir_.path().c_str(), 1);
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",";
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    unsetenv("LOCPATH");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  ScratchDir dir_;
  std::string saved_;
  bool ok_ = false;
};

}  // namespace korvane::testing::sweep_fixture
