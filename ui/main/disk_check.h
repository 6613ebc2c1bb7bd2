// SPDX-License-Identifier: GPL-3.0-or-later
// The test page: the six test selections, the three commands, the result list, the progress text.
// It holds the state the engine and the worker threads share with it (DiskCheckState) and fills
// the process-wide control record for them.
#pragma once

#include <QPointer>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/checks/check_list.h"
#include "engine/map/answer.h"
#include "engine/test_page_state.h"
#include "ui/layer/afx_dialog.h"
#include "ui/map/answer_band.h"

namespace korvane::raw {
struct Invocation;
}  // namespace korvane::raw

namespace korvane::ui {

class AfxGrowth;

// The raw checks' boxes on the page, one for each check of the list; selection bits 4 to 7.
struct RawCheckBox {
  int id;
  RawCheck check;
  uint8_t bit;
};
std::span<const RawCheckBox> RawCheckBoxes();
inline constexpr uint8_t kRawCheckBits = 0xF0;
// The ids of the raw checks' boxes.
std::vector<int> RawCheckIds();

class CDiskCheck : public CDialog, public DiskCheckState {
 public:
  CDiskCheck();
  ~CDiskCheck() override;

  CListBox m_listResult;

  // DiskCheckState; callable from any thread.
  WindowOps& ResultList() override { return m_listResult; }
  using CWnd::MessageBox;
  void MessageBox(const std::string& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void SetTimer(int id, int periodMs) override;
  void KillTimer(int id) override;

  // The answer to the last run of the raw checks, above the result list (none: hidden).
  void ShowAnswer(const map::Answer& answer);
  AnswerBand* Band() const { return m_band.data(); }
  // What the band's 保存报告 does.
  void SetSaveReport(std::function<void()> save);

  // Runs the scenario test of selection bit `bit` (0 to 3) on this page.
  void RunScenarioTest(int bit);

  // Selection handlers (check boxes 1006 to 1011, 1016 and 1027) and commands.
  void OnCheckTiny();
  void OnCheckApp();
  void OnCheckCopy();
  void OnCheckMedia();
  void OnCheckBadBlock();
  void OnCheckBlackBlock();
  void OnCheckVerify();
  void OnCheckReadScan();
  void OnDetailTest();        // 1015: the block-size sweep
  void OnRunSelectedTests();  // 1013: the selected tests
  void OnCancelExit();        // 1014
  // Whether the window may close now: when a long check runs, asks first, and on "stop and quit"
  // stops it and waits for its end (serving the window meanwhile).
  bool MayQuit();
  // Called on the interface thread each time the page is back after a run (its workers ended).
  void SetRunEnded(std::function<void()> ended) { m_runEnded = std::move(ended); }
  void OnTimer(UINT_PTR nIDEvent);
  void OnMouseMove(UINT nFlags, CPoint point);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

  DECLARE_MESSAGE_MAP()

 private:
  void OnCheck(uint8_t bit, uint8_t restMask, const std::vector<int>& otherSide);
  void OnRawCheck(RawCheck check);
  // Asks what the fill-and-verify check should do on this drive (how much, continue or not);
  // false when the user cancels it.
  bool ConfirmVerify(raw::Invocation* invocation);
  // Before speed tests: the line that says the link caps the speed, where it does.
  void SayLinkCap();
  // The wait cursor over the page while a worker runs; the normal one once it has ended.
  void UpdateBusyCursor();
  // The band takes the list's top; the list keeps the rest.
  void PlaceBand();
  // 1013 reads 停止 while a long check runs; pressed, it asks the check to stop.
  void OfferStop();
  void StopCheck();
  void OnWorkersEnded();
  bool m_stopOffered = false;
  std::function<void()> m_runEnded;
  int m_threadEndedKey = 0;
  QPointer<AnswerBand> m_band;
  AfxGrowth* m_growth = nullptr;
};

}  // namespace korvane::ui
