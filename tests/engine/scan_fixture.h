// SPDX-License-Identifier: GPL-3.0-or-later
// A mounted throwaway drive whose image the bad-block scan reads and writes through an unmounted
// loop view (this kernel refuses writes to the mounted device), and checks that it changed no byte.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/raw/raw_seam.h"
#include "engine/run/stop_request.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/scan/scan_seam.h"
#include "engine/test_page_state.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {

using testing::RecordingControls;
using testing::RecordingWindow;
using testing::RunCommand;
using testing::TestDrive;
using testing::WindowSink;

inline constexpr uint64_t kMiB = 1ull << 20;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Thaws `mountPoint` if it is frozen; tells whether it was. Tests end with it, so a fault in the
// scan can never leave the machine's test drive hanging every writer.
inline bool ThawWasNeeded(const std::string& mountPoint) {
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool wasFrozen = ::ioctl(fd, FITHAW, 0) == 0;
  ::close(fd);
  return wasFrozen;
}

// Freezes a file system for as long as it lives (so not even the file system itself writes).
class HeldFreeze {
 public:
  explicit HeldFreeze(const std::string& mountPoint)
      : fd_(::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    ok_ = fd_ >= 0 && ::ioctl(fd_, FIFREEZE, 0) == 0;
  }
  ~HeldFreeze() {
    if (ok_) ::ioctl(fd_, FITHAW, 0);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

inline const std::string kPatternMiB(kMiB, '$');

class ThreadedScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
    seam::Reset();
    scan_seam::Reset();
    raw_seam::Reset();
    ClearStopRequest();
    scan_seam::SetRestorePauseMs(1);
    // Tests that count a step's transfers keep each step's together.
    scan_seam::SetMaxStepsPerBatch(1);
    // These tests are of the scan's own steps, with faults counted in transfers: the quick
    // capacity pass before them would take some (scan_real_capacity_test covers it).
    scan_seam::SetQuickCapacityPass(false);
    char tmpl[] = "/var/tmp/korvane-scantest-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    scan_seam::SetRescueDirectory(scratch_);
    raw_seam::SetRecordRoot(scratch_ + "/state");
  }
  void TearDown() override {
    if (drive_) {
      EXPECT_FALSE(ThawWasNeeded(drive_->mountPoint())) << "left frozen";
    }
    seam::Reset();
    scan_seam::Reset();
    raw_seam::Reset();
    ClearStopRequest();
    drive_.reset();
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }

  // A mounted drive with files on it; the scan's data path goes through an unmounted view.
  void MakeDrive(const std::string& fsType, uint64_t sizeBytes = 128 * kMiB, bool view = true) {
    std::string why;
    TestDrive::Options o;
    o.fsType = fsType;
    o.sizeBytes = sizeBytes;
    drive_ = TestDrive::Make(o, &why);
    ASSERT_TRUE(drive_) << why;
    ASSERT_EQ(RunCommand("cd '" + drive_->mountPoint() +
                         "' && for i in 1 2 3 4 5 6; do head -c $((i * 1500000)) /dev/urandom > "
                         "f$i; done && sha256sum f* > '" +
                         scratch_ + "/sums' && sync"),
              0);
    workFile_ = drive_->mountPoint() + "/.~DiverTestTemp$$$";
    std::ofstream(workFile_) << "w";
    ::sync();
    controls_.page.m_strWorkFile = workFile_;
    if (view) {
      view_ = drive_->AttachRawView();
      ASSERT_FALSE(view_.empty());
      seam::SetRawVolumePath(view_);
    }
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(drive_->mountPoint().c_str(), &vfs), 0);
    steps_ = uint64_t{vfs.f_blocks} * vfs.f_frsize / kMiB;
    ASSERT_GT(steps_, 8u);
  }

  void ExpectFilesVerify() {
    EXPECT_EQ(RunCommand("cd '" + drive_->mountPoint() + "' && sha256sum -c --quiet '" + scratch_ +
                         "/sums'"),
              0);
  }

  std::string ImageMiB(uint64_t index) const {
    std::ifstream in(drive_->image(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(index * kMiB));
    std::string data(kMiB, '\0');
    in.read(data.data(), kMiB);
    return data;
  }

  // The scan of the page's work file, as korvane-raw runs it, into the controls last made.
  static ScanReport ScanNow() {
    WindowSink sink(*theTestControls.pList, *theTestControls.pProgress);
    return ScanBadBlocks(theTestControls.pPage->m_strWorkFile, sink);
  }

  std::string Total(uint64_t good) { return "完好的磁盘容量" + std::to_string(good) + "M"; }

  RecordingControls controls_;
  std::unique_ptr<TestDrive> drive_;
  std::string scratch_, workFile_, view_;
  uint64_t steps_ = 0;
};

// A window that tells whether the file system is frozen whenever it is called: it tries to freeze
// it itself (and thaws at once); EBUSY means someone else holds it frozen.
class FreezeProbingWindow : public RecordingWindow {
 public:
  explicit FreezeProbingWindow(std::string mountPoint) : mountPoint_(std::move(mountPoint)) {}
  void AddString(const std::string& line) override {
    Probe();
    RecordingWindow::AddString(line);
  }
  void SetWindowText(const std::string& text) override {
    Probe();
    RecordingWindow::SetWindowText(text);
  }
  int callsWhileFrozen() const { return frozenCalls_; }
  int calls() const { return calls_; }

 private:
  void Probe() {
    ++calls_;
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::ioctl(fd, FIFREEZE, 0) == 0)
      ::ioctl(fd, FITHAW, 0);
    else if (errno == EBUSY)
      ++frozenCalls_;
    ::close(fd);
  }
  std::string mountPoint_;
  int calls_ = 0, frozenCalls_ = 0;
};

}  // namespace korvane
