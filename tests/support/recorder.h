// SPDX-License-Identifier: GPL-3.0-or-later
// Recording stand-ins for windows and the test page, for engine tests without Qt. Thread-safe:
// workers call them while the test thread reads them.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/raw/raw_sink.h"
#include "engine/test_page_state.h"
#include "engine/window_ops.h"

namespace korvane::testing {

// Keeps what engine code shows its user, so that a test can compare it later. A WindowSink turns a
// raw check's lines and progress into calls on two windows and keeps the regions, edges and size
// itself; a RecordingPage does the same for message boxes, cursor calls and timers. Each object
// has its own mutex, and the logs are handed out as copies taken under it, so a worker may append
// while the test inspects an earlier snapshot. RecordingControls ties a page and its windows to
// the global theTestControls for as long as it lives, so it must outlast the workers that use
// them.
class RecordingWindow : public WindowOps {
 public:
  explicit RecordingWindow(std::string name = {}) : name_(std::move(name)) {}
  void AddString(const std::string& line) override {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
    // Adds and enable changes share one log, so a test can check their order, for example "add:x"
    // before "enable". Text changes go to texts_ instead, and DeleteString does not take an entry
    // back out.
    events_.push_back("add:" + line);
  }
  int GetCount() {
    std::lock_guard lock(mu_);
    return static_cast<int>(lines_.size());
  }
  void DeleteString(int index) {
    std::lock_guard lock(mu_);
    // An index outside the list is ignored, so deleting from an empty list changes nothing.
    if (index >= 0 && index < static_cast<int>(lines_.size())) lines_.erase(lines_.begin() + index);
  }
  void SetWindowText(const std::string& text) override {
    std::lock_guard lock(mu_);
    text_ = text;
    texts_.push_back(text);
  }
  void EnableWindow(bool enable) override {
    std::lock_guard lock(mu_);
    enabled_ = enable;
    events_.push_back(enable ? "enable" : "disable");
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  bool enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
  }
  // Needs no lock: the name is set in the constructor and not changed afterwards.
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_, texts_, events_;
  std::string text_;
  bool enabled_ = true;
};

// The raw checks' sink over two windows (the result list and the progress text), keeping the
// facts for a picture of the drive as well.
class WindowSink : public RawSink {
 public:
  // Both windows are held by reference and must outlive the sink. They do their own locking; mu_
  // guards just the facts kept here.
  WindowSink(WindowOps& list, WindowOps& progress) : list_(list), progress_(progress) {}
  void Line(const std::string& text) override { list_.AddString(text); }
  void Progress(const std::string& text) override { progress_.SetWindowText(text); }
  void Device(RawCheck, uint64_t deviceBytes, uint32_t) override {
    std::lock_guard lock(mu_);
    // A later call overwrites the size, so after several checks the last one reported is what
    // remains.
    deviceBytes_ = deviceBytes;
  }
  void Region(const RegionResult& region) override {
    std::lock_guard lock(mu_);
    regions_.push_back(region);
  }
  void Edge(RawCheck, EdgeKind kind, uint64_t offset) override {
    std::lock_guard lock(mu_);
    edges_.emplace_back(kind, offset);
  }
  std::vector<RegionResult> regions() const {
    std::lock_guard lock(mu_);
    return regions_;
  }
  std::vector<std::pair<EdgeKind, uint64_t>> edges() const {
    std::lock_guard lock(mu_);
    return edges_;
  }
  uint64_t deviceBytes() const {
    std::lock_guard lock(mu_);
    return deviceBytes_;
  }

 private:
  WindowOps& list_;
  WindowOps& progress_;
  mutable std::mutex mu_;
  std::vector<RegionResult> regions_;
  std::vector<std::pair<EdgeKind, uint64_t>> edges_;
  uint64_t deviceBytes_ = 0;
};

// The page: its result list is a RecordingWindow; message boxes are recorded and printed to
// stderr (so a death test can match the text of a fatal message).
class RecordingPage : public DiskCheckState {
 public:
  RecordingWindow list{"1012"};
  WindowOps& ResultList() override { return list; }
  void MessageBox(const std::string& text) override {
    std::fprintf(stderr, "MessageBox: %s\n", text.c_str());
    std::lock_guard lock(mu_);
    messages_.push_back(text);
  }
  void BeginWaitCursor() override {
    std::lock_guard lock(mu_);
    ++waitBegins_;
    // The counters cannot show order, but this string can: two calls in sequence give "BEBE",
    // nested ones "BBEE".
    cursorLog_ += 'B';
  }
  void EndWaitCursor() override {
    std::lock_guard lock(mu_);
    ++waitEnds_;
    cursorLog_ += 'E';
  }
  void SetTimer(int id, int periodMs) override {
    std::lock_guard lock(mu_);
    // Timer 2 with a period of 500 is logged as "set:2:500", and its end as "kill:2", in the same
    // list.
    timers_.push_back("set:" + std::to_string(id) + ":" + std::to_string(periodMs));
  }
  void KillTimer(int id) override {
    std::lock_guard lock(mu_);
    timers_.push_back("kill:" + std::to_string(id));
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }
  std::vector<std::string> timers() const {
    std::lock_guard lock(mu_);
    return timers_;
  }
  std::string cursorLog() const {
    std::lock_guard lock(mu_);
    return cursorLog_;
  }
  int waitBegins() const {
    std::lock_guard lock(mu_);
    return waitBegins_;
  }
  int waitEnds() const {
    std::lock_guard lock(mu_);
    return waitEnds_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> messages_, timers_;
  std::string cursorLog_;
  int waitBegins_ = 0, waitEnds_ = 0;
};

// A full set of recording controls wired into theTestControls, for worker-thread bodies.
struct RecordingControls {
  RecordingPage page;
  RecordingWindow btnRun{"1013"}, progress{"1020"}, btnCancel{"1014"}, chkApp{"1007"},
      chkCopy{"1008"}, chkMedia{"1009"}, chkBadBlock{"1010"}, chkBlackBlock{"1011"},
      chkTiny{"1006"}, btnDetail{"1015"};
  RecordingControls() {
    // The initialiser is positional, so its order must follow the fields of TestControls. The
    // pointers refer to members of this object.
    theTestControls =
        TestControls{&page.list, &btnRun,   &page,        &progress,      &btnCancel, &chkApp,
                     &chkCopy,   &chkMedia, &chkBadBlock, &chkBlackBlock, &chkTiny,   &btnDetail};
  }
  // Resets the global to empty instead of restoring what was there before, so keep one
  // RecordingControls alive at a time.
  ~RecordingControls() { theTestControls = TestControls{}; }
};

}  // namespace korvane::testing
