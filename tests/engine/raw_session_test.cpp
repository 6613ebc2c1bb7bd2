// SPDX-License-Identifier: GPL-3.0-or-later
// One session per run: a stick swapped or pulled between two checks of one run ends the run with
// one line, and nothing is written to whatever now answers in its place.
#include "engine/raw/raw_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/drive/emulated_stick.h"
#include "engine/helper/run_checks.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/run/stop_request.h"
#include "engine/scan/scan_seam.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"

namespace korvane {
namespace {

using testing::EmulatedIdentity;

// The device node the session opened: it leads to whichever stick is plugged in now.
class DeviceNode : public BlockDevice {
 public:
  explicit DeviceNode(BlockDevice* stick) : stick_(stick) {}
  // Whoever holds the node gets no sign of the change: the next call simply reaches the other
  // stick.
  void Plug(BlockDevice* stick) { stick_ = stick; }
  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override {
    return stick_->Read(offset, buffer, length);
  }
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override {
    return stick_->Write(offset, buffer, length);
  }
  int Flush() override { return stick_->Flush(); }
  uint64_t Size() const override { return stick_->Size(); }
  uint32_t SectorSize() const override { return stick_->SectorSize(); }

 private:
  // Not owned: the stick plugged in must outlive its use through the node.
  BlockDevice* stick_;
};

// Keeps what a run says; after the first check's verdict it does what `afterFirst` says (the
// swap).
class RunSink : public RawSink {
 public:
  std::function<void()> afterFirst;
  std::vector<std::string> lines;
  std::vector<RawCheck> started;
  std::vector<std::pair<RawCheck, std::string>> verdicts;
  void Line(const std::string& text) override { lines.push_back(text); }
  void Progress(const std::string&) override {}
  // A Device message is taken as the sign that a check has begun; the sizes it brings are dropped.
  void Device(RawCheck check, uint64_t, uint32_t) override { started.push_back(check); }
  void Verdict(RawCheck check, const std::string& text) override {
    verdicts.emplace_back(check, text);
    // The hook is emptied before it is called, so it runs once and later verdicts leave the sticks
    // alone.
    if (afterFirst) std::exchange(afterFirst, nullptr)();
  }
};

class RawSessionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    // The seams and the stop request are shared by the whole process: what an earlier test left
    // there would steer this run.
    raw_seam::Reset();
    scan_seam::Reset();
    raw_seam::SetRecordRoot(dir_ / "state");
    scan_seam::SetRescueDirectory(dir_.path());
    ClearStopRequest();
  }
  void TearDown() override {
    // Done while dir_ still exists, so the seams do not go on pointing into a removed directory.
    raw_seam::Reset();
    scan_seam::Reset();
  }
  testing::ScratchDir dir_;
};

TEST_F(RawSessionRun, AStickSwappedOrPulledBetweenTwoChecksEndsTheRunWithOneLine) {
  enum class After { kSameStick, kAnotherStick, kPulled };
  for (const After after : {After::kSameStick, After::kAnotherStick, After::kPulled}) {
    SCOPED_TRACE(static_cast<int>(after));
    EmulatedStick::Options options;
    options.announcedBytes = 16ull << 20;
    EmulatedStick first(options);
    // The second stick announces the same size as the first, so the size cannot give the swap
    // away.
    options.seed = 2;
    EmulatedStick second(options);
    DeviceNode node(&first);
    const DeviceIdentity pinned = EmulatedIdentity(first);
    DeviceIdentity another = EmulatedIdentity(second);
    another.serial = "another";
    std::optional<DeviceIdentity> answering = pinned;
    // The lambda reads answering by reference at each call, so a change made in mid-run is seen;
    // an empty optional means that nothing answers.
    auto session =
        RawSession::ForDrive(node, pinned, testing::kEmulatedPath, "", [&] { return answering; });
    raw::Invocation run;
    // The scan is listed first, yet the run is expected to start with capacity: this list does not
    // set the order.
    run.checks = {RawCheck::kScan, RawCheck::kCapacity};
    run.targets = {testing::kEmulatedPath};
    RunSink sink;
    // Called from inside the first verdict, before the second check starts. In the pulled case the
    // second stick is plugged in as well, so a stray write would land where it is counted.
    sink.afterFirst = [&] {
      if (after == After::kSameStick) return;
      node.Plug(&second);
      answering = after == After::kAnotherStick ? std::optional(another) : std::nullopt;
    };
    const auto secondBefore = second.FingerprintPerMiB();

    const int status = raw::RunChecks(run, *session, sink);

    const std::string swapped = SwappedDriveLine(testing::kEmulatedPath);
    const auto said = std::count(sink.lines.begin(), sink.lines.end(), swapped);
    // The pass without a swap is the control: it shows that both checks do run with this set-up,
    // so the missing scan in the other two comes from the swap.
    if (after == After::kSameStick) {
      EXPECT_EQ(status, raw::kExitOk);
      EXPECT_EQ(said, 0);
      EXPECT_EQ(sink.started, (std::vector{RawCheck::kCapacity, RawCheck::kScan}));
      continue;
    }
    EXPECT_EQ(status, raw::kExitCannotRun);
    EXPECT_EQ(said, 1);
    EXPECT_EQ(sink.lines.back(), swapped);
    EXPECT_EQ(sink.started, std::vector{RawCheck::kCapacity}) << "the scan never began";
    // The check that never began still gets a verdict, with the swapped line as its text.
    EXPECT_EQ(sink.verdicts.back(), std::pair(RawCheck::kScan, swapped));
    // The count would catch even a write that left the same bytes; the fingerprint compares the
    // contents themselves.
    EXPECT_EQ(second.writes(), 0u);
    EXPECT_EQ(second.FingerprintPerMiB(), secondBefore);
  }
}

}  // namespace
}  // namespace korvane
