// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/raw_test_thread.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/map/map_feed.h"

namespace korvane::ui {

namespace {

// The checks a helper run does, in the order it does them.
std::vector<RawCheck> ChecksOf(RawCommand command) {
  switch (command) {
    case RawCommand::kScan:
      return {RawCheck::kScan};
    case RawCommand::kCapacity:
      return {RawCheck::kCapacity};
    case RawCommand::kScanAndCapacity:
      return {RawCheck::kScan, RawCheck::kCapacity};
    case RawCommand::kVerify:
      return {RawCheck::kVerify};
    case RawCommand::kScanAndVerify:
      return {RawCheck::kScan, RawCheck::kVerify};
    case RawCommand::kCapacityAndVerify:
      return {RawCheck::kCapacity, RawCheck::kVerify};
    case RawCommand::kScanCapacityAndVerify:
      return {RawCheck::kScan, RawCheck::kCapacity, RawCheck::kVerify};
    case RawCommand::kRepair:
      break;
  }
  return {};
}

}  // namespace

unsigned ScanThreadProc(void* pParam) {
  std::unique_ptr<RawTestJob> job(static_cast<RawTestJob*>(pParam));
  TestControls* controls = job->controls;
  DiskCheckState* page = controls->pPage;
  page->m_bBusy.store(1, std::memory_order_relaxed);

  map::MapFeed* picture = controls->pMap;
  unsigned ran = 0;  // the checks this job started, and how the worst ended: for the history
  int worst = raw::kExitOk;
  for (RawCommand command : job->commands) {
    // A stop asked for during one test also holds for the tests after it.
    if (StopRequested()) break;
    const std::vector<RawCheck> checks = ChecksOf(command);
    for (RawCheck check : checks) ran |= 1u << static_cast<unsigned>(check);
    if (picture != nullptr)
      for (RawCheck check : checks) picture->PostBeginRun(check);
    // Lines and progress wait for the interface thread, as the list must be in order; what the
    // picture is drawn from is only posted (the page takes it in batches, several a second).
    const auto onMessage = [controls, picture](const raw::Message& m) {
      if (m.kind == raw::MessageKind::kLine)
        controls->pList->AddString(m.text);
      else if (m.kind == raw::MessageKind::kProgress)
        controls->pProgress->SetWindowText(m.text);
      else if (picture != nullptr)
        picture->PostMessage(m);
    };
    const RawOutcome outcome = RunRawHelper(command, job->target, job->verifyOptions, onMessage);
    if (const std::string line = RawOutcomeLine(command, outcome); !line.empty()) {
      controls->pList->AddString(line);
      // Said by the window, not the helper: the checks' verdict all the same.
      if (picture != nullptr) {
        for (RawCheck check : checks) {
          raw::Message verdict;
          verdict.kind = raw::MessageKind::kVerdict;
          verdict.check = check;
          verdict.text = line;
          picture->PostMessage(verdict);
        }
      }
    }
    worst = std::max(worst, outcome.end == RawOutcome::End::kExited   ? outcome.status
                            : outcome.end == RawOutcome::End::kKilled ? int{raw::kExitStopped}
                                                                      : int{raw::kExitCannotRun});
    if (!RawOutcomeLetsNextRun(outcome)) break;
  }
  if (picture != nullptr && ran != 0) picture->PostChecksEnded(ran, false, worst);

  EndRawTestThread(controls);
  return 0;
}

void EndRawTestThread(TestControls* controls) {
  DiskCheckState* page = controls->pPage;
  page->KillTimer(1);
  controls->pProgress->SetWindowText("");
  controls->pBtnRun->SetWindowText("选择测试");
  controls->pBtnRun->EnableWindow(true);
  controls->pChkBadBlock->EnableWindow(true);
  controls->pChkBlackBlock->EnableWindow(true);
  if (controls->pChkVerify != nullptr) controls->pChkVerify->EnableWindow(true);
  page->m_bBusy.store(0, std::memory_order_relaxed);
}

}  // namespace korvane::ui
