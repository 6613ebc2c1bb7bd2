// SPDX-License-Identifier: GPL-3.0-or-later
// Button 1015, the detailed file test: the block-size sweep on a worker thread.
#include "engine/measure/block_size_sweep.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_check.h"

namespace korvane::ui {

void CDiskCheck::OnDetailTest() {
  while (m_listResult.GetCount() > 0) m_listResult.DeleteString(0);
  ShowAnswer({});  // the last raw run's answer goes with its lines
  for (int id :
       {IDC_BTN_RUN, IDC_BTN_CANCEL, IDC_BTN_DETAIL, IDC_CHK_TINY, IDC_CHK_APP, IDC_CHK_COPY,
        IDC_CHK_MEDIA, IDC_CHK_BADBLOCK, IDC_CHK_BLACKBLOCK, IDC_CHK_VERIFY, IDC_CHK_READSCAN}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(FALSE);
  }
  SayLinkCap();
  OfferStop();
  // The worker enables the controls again when it ends; the interface thread goes on serving.
  AfxBeginThread(SweepThreadProc, &theTestControls, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
}

}  // namespace korvane::ui
