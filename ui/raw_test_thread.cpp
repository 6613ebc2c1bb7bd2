#include "ui/raw_test_thread.h"

#include <memory>

namespace korvane::ui {

unsigned ScanThreadProc(void* pParam) {
  std::unique_ptr<RawTestJob> job(static_cast<RawTestJob*>(pParam));
  TestControls* controls = job->controls;
  DiskCheckState* page = controls->pPage;
  page->m_bBusy.store(1, std::memory_order_relaxed);

  for (RawCommand command : job->commands) {
    // A stop asked for during one test also holds for the tests after it.
    if (StopRequested()) break;
    const RawOutcome outcome =
        RunRawHelper(command, job->target, job->verifyOptions, [controls](const raw::Message& m) {
          if (m.kind == raw::MessageKind::kLine)
            controls->pList->AddString(m.text);
          else if (m.kind == raw::MessageKind::kProgress)
            controls->pProgress->SetWindowText(m.text);
        });
    if (const std::string line = RawOutcomeLine(command, outcome); !line.empty())
      controls->pList->AddString(line);
    if (!RawOutcomeLetsNextRun(outcome)) break;
  }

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
