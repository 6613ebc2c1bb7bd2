// SPDX-License-Identifier: GPL-3.0-or-later
// Button 1013, run the selected tests.
#include <memory>
#include <vector>

#include "res/resource.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_check.h"
#include "ui/main/raw_test_thread.h"
#include "ui/ui_words.h"

namespace korvane::ui {

void CDiskCheck::OnRunSelectedTests() {
  // While a long check runs, 1013 is its Stop.
  if (m_stopOffered) {
    if (AfxGetRunningThreadCount() > 0) StopCheck();
    return;
  }
  while (m_listResult.GetCount() > 0) m_listResult.DeleteString(0);
  ShowAnswer({});  // the last run's answer goes with its lines

  for (int id :
       {IDC_BTN_RUN, IDC_BTN_CANCEL, IDC_BTN_DETAIL, IDC_CHK_TINY, IDC_CHK_APP, IDC_CHK_COPY,
        IDC_CHK_MEDIA, IDC_CHK_BADBLOCK, IDC_CHK_BLACKBLOCK, IDC_CHK_VERIFY, IDC_CHK_READSCAN})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(FALSE);

  bool selected = false;
  auto rawJob = std::make_unique<RawTestJob>(RawTestJob{&theTestControls, {}});
  raw::Invocation& run = rawJob->invocation;
  run.targets = {helper_seam::Target().empty() ? m_strWorkFile : helper_seam::Target()};
  if (m_nTestMask & 0x0F) SayLinkCap();
  for (int bit = 0; bit <= 3; ++bit) {
    if (!(m_nTestMask & (1u << bit))) continue;
    selected = true;
    RunScenarioTest(bit);
  }
  // Bits 4 to 7: the raw checks.
  for (const RawCheckBox& box : RawCheckBoxes()) {
    if (!(m_nTestMask & (1u << box.bit))) continue;
    selected = true;
    run.checks.Add(box.check);
  }
  // The fill-and-verify check asks first how much to write, and about a stopped earlier run.
  if (run.checks.Has(RawCheck::kVerify) && !ConfirmVerify(&run))
    run.checks.Remove(RawCheck::kVerify);
  // The raw checks run in korvane-raw on one worker, in the list's order and in one helper run, so
  // that pkexec asks for the password once; the page says once that this takes a while.
  const bool rawChosen = !run.checks.empty();
  if (rawChosen) {
    OfferStop();
    m_listResult.AddString(words::SlowTestNote());
    m_listResult.AddString(words::DontInterruptNote());
    AfxBeginThread(ScanThreadProc, rawJob.release(), THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
  }
  if (!selected) MessageBox("please Select Item or Select The all file check..");

  if (m_nTestMask & kRawCheckBits) {
    // The worker's end gives back 1013 and the raw checks' boxes; the rest follow the selection
    // rules. Nothing started (the fill-and-verify box cancelled): the same, at once.
    if (!rawChosen) {
      std::vector<int> ids = RawCheckIds();
      ids.insert(ids.end(), {IDC_BTN_RUN, IDC_BTN_CANCEL});
      for (int id : ids)
        if (CWnd* control = GetDlgItem(id)) control->EnableWindow(TRUE);
    } else if (CWnd* cancel = GetDlgItem(IDC_BTN_CANCEL)) {
      cancel->EnableWindow(TRUE);
    }
  } else {
    for (int id :
         {IDC_BTN_RUN, IDC_BTN_CANCEL, IDC_CHK_TINY, IDC_CHK_APP, IDC_CHK_COPY, IDC_CHK_MEDIA})
      if (CWnd* control = GetDlgItem(id)) control->EnableWindow(TRUE);
  }
}

}  // namespace korvane::ui
