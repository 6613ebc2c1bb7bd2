// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/raw_test_thread.h"

#include <memory>
#include <vector>

#include "engine/map/map_feed.h"
#include "engine/run/stop_request.h"
#include "res/resource.h"
#include "ui/layer/afx_app.h"
#include "ui/main/stop_questions.h"
#include "ui/ui_words.h"

namespace korvane::ui {

unsigned ScanThreadProc(void* pParam) {
  std::unique_ptr<RawTestJob> job(static_cast<RawTestJob*>(pParam));
  TestControls* controls = job->controls;
  DiskCheckState* page = controls->pPage;
  page->m_bBusy.store(1, std::memory_order_relaxed);

  map::MapFeed* picture = controls->pMap;
  const raw::Invocation& invocation = job->invocation;
  unsigned ran = 0;  // the checks this job started, and how it ended: for the history
  int worst = raw::kExitOk;
  // A stop asked for before the worker got here holds as well.
  if (!StopRequested()) {
    const std::vector<RawCheck> checks = invocation.checks.Ordered();
    for (RawCheck check : checks) ran |= 1u << static_cast<unsigned>(check);
    if (picture != nullptr)
      for (RawCheck check : checks) picture->PostBeginRun(check);
    // Lines and progress wait for the interface thread, as the list must be in order; what the
    // picture is drawn from is only posted (the page takes it in batches, several a second).
    bool busy = false;
    const auto onMessage = [controls, picture, &busy](const raw::Message& m) {
      if (m.kind == raw::MessageKind::kBusy)
        busy = true;
      else if (m.kind == raw::MessageKind::kLine)
        controls->pList->AddString(m.text);
      else if (m.kind == raw::MessageKind::kProgress)
        controls->pProgress->SetWindowText(m.text);
      else if (m.kind == raw::MessageKind::kFraction && controls->pProgressBar != nullptr)
        controls->pProgressBar->SetPos(static_cast<int>(m.permille));
      else if (picture != nullptr)
        picture->PostMessage(m);
    };
    RawOutcome outcome = RunRawHelper(invocation, onMessage);
    // Programs hold the stick (the list names them): once they are closed it may go.
    while (busy && !StopRequested() &&
           AfxMessageBox(words::StickBusyTryAgain(), MB_RETRYCANCEL) == IDRETRY) {
      busy = false;
      outcome = RunRawHelper(invocation, onMessage);
    }
    worst = outcome.end == RawOutcome::End::kExited   ? outcome.status
            : outcome.end == RawOutcome::End::kKilled ? int{raw::kExitStopped}
                                                      : int{raw::kExitCannotRun};
    if (const std::string line = RawOutcomeLine(invocation, outcome); !line.empty()) {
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
  }
  if (picture != nullptr && ran != 0) picture->PostChecksEnded(ran, false, worst);
  // A fill stopped on the page leaves its files: the user says whether they go or stay.
  if (invocation.checks.Has(RawCheck::kVerify) && StoppedByUser())
    OfferToRemoveStoppedFill(invocation.targets.front(), [controls](const std::string& line) {
      controls->pList->AddString(line);
    });

  EndRawTestThread(controls);
  return 0;
}

void EndRawTestThread(TestControls* controls) {
  DiskCheckState* page = controls->pPage;
  page->KillTimer(1);
  controls->pProgress->SetWindowText("");
  if (controls->pProgressBar != nullptr) controls->pProgressBar->SetPos(-1);
  controls->pBtnRun->SetWindowText(words::RunButton());
  controls->pBtnRun->EnableWindow(true);
  controls->pChkBadBlock->EnableWindow(true);
  controls->pChkBlackBlock->EnableWindow(true);
  if (controls->pChkVerify != nullptr) controls->pChkVerify->EnableWindow(true);
  if (controls->pChkReadScan != nullptr) controls->pChkReadScan->EnableWindow(true);
  page->m_bBusy.store(0, std::memory_order_relaxed);
}

}  // namespace korvane::ui
