// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/disk_check.h"

#include <QWidget>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/i18n/tr.h"
#include "engine/run/stop_request.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_verify.h"
#include "res/resource.h"
#include "ui/layer/afx_app.h"
#include "ui/layer/afx_grow.h"
#include "ui/main/disk_info.h"
#include "ui/main/stop_questions.h"
#include "ui/map/answer_band.h"
#include "ui/ui_words.h"

namespace korvane::ui {

// Runs the test page: it keeps the choice of tests, lays out the answer band over the result list
// and follows the workers to their end. The check box handlers meet in OnCheck, which flips a bit
// of m_nTestMask and greys or frees the opposite side. OnInitDialog puts the controls into
// theTestControls for the workers and registers the listener that leads to OnWorkersEnded. A stop
// runs from OfferStop through StopCheck to OnWorkersEnded, with m_stopOffered marking a run that
// can be stopped.
std::span<const RawCheckBox> RawCheckBoxes() {
  // A run does them in the list's order, whatever the order here.
  static constexpr RawCheckBox kBoxes[] = {{IDC_CHK_BADBLOCK, RawCheck::kScan, 4},
                                           {IDC_CHK_BLACKBLOCK, RawCheck::kCapacity, 5},
                                           {IDC_CHK_VERIFY, RawCheck::kVerify, 6},
                                           {IDC_CHK_READSCAN, RawCheck::kReadScan, 7}};
  return kBoxes;
}

std::vector<int> RawCheckIds() {
  std::vector<int> ids;
  for (const RawCheckBox& box : RawCheckBoxes()) ids.push_back(box.id);
  return ids;
}

BEGIN_MESSAGE_MAP(CDiskCheck, CDialog)
ON_BN_CLICKED(IDC_BTN_DETAIL, OnDetailTest)
ON_BN_CLICKED(IDC_CHK_TINY, OnCheckTiny)
ON_BN_CLICKED(IDC_CHK_APP, OnCheckApp)
ON_BN_CLICKED(IDC_CHK_COPY, OnCheckCopy)
ON_BN_CLICKED(IDC_CHK_MEDIA, OnCheckMedia)
ON_BN_CLICKED(IDC_CHK_BADBLOCK, OnCheckBadBlock)
ON_BN_CLICKED(IDC_CHK_BLACKBLOCK, OnCheckBlackBlock)
ON_BN_CLICKED(IDC_CHK_VERIFY, OnCheckVerify)
ON_BN_CLICKED(IDC_CHK_READSCAN, OnCheckReadScan)
ON_BN_CLICKED(IDC_BTN_RUN, OnRunSelectedTests)
ON_BN_CLICKED(IDC_BTN_CANCEL, OnCancelExit)
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CDiskCheck::CDiskCheck() : CDialog(IDD_DISKCHECK) {}

// The listener holds this page's pointer, so it must be gone before the page is. Key 0 means that
// none was registered.
CDiskCheck::~CDiskCheck() {
  if (m_threadEndedKey != 0) AfxRemoveThreadEndedListener(m_threadEndedKey);
}

void CDiskCheck::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LIST_RESULT, m_listResult);
}

BOOL CDiskCheck::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strWorkFile = GetWorkFilePath();
  // The invalid value has all its bits set, so without the first test a missing file would count
  // as compressed.
  const uint32_t attributes = GetFileAttributes(m_strWorkFile);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_COMPRESSED))
    m_bCompressed = 1;
  if (const auto facts = TestDriveFacts()) m_linkCap = FindLinkCap(*facts);

  if (QWidget* list = m_listResult.GetSafeHwnd())
    list->setAccessibleName(QString::fromStdString(words::ResultListName()));

  // The record is process-wide and the sweep's worker gets its address, so it must be filled
  // before a run starts. A control the page lacks may leave a null pointer here.
  TestControls& tc = theTestControls;
  tc.pList = &m_listResult;
  tc.pPage = this;
  tc.pProgress = GetDlgItem(IDC_PROGRESS);
  tc.pProgressBar = GetDlgItem(IDC_PROGRESS_BAR);
  tc.pBtnRun = GetDlgItem(IDC_BTN_RUN);
  tc.pBtnCancel = GetDlgItem(IDC_BTN_CANCEL);
  tc.pBtnDetail = GetDlgItem(IDC_BTN_DETAIL);
  tc.pChkTiny = GetDlgItem(IDC_CHK_TINY);
  tc.pChkApp = GetDlgItem(IDC_CHK_APP);
  tc.pChkCopy = GetDlgItem(IDC_CHK_COPY);
  tc.pChkMedia = GetDlgItem(IDC_CHK_MEDIA);
  tc.pChkBadBlock = GetDlgItem(IDC_CHK_BADBLOCK);
  tc.pChkBlackBlock = GetDlgItem(IDC_CHK_BLACKBLOCK);
  tc.pChkVerify = GetDlgItem(IDC_CHK_VERIFY);
  tc.pChkReadScan = GetDlgItem(IDC_CHK_READSCAN);
  // Each raw check's box is named as the check is everywhere else.
  for (const RawCheckBox& box : RawCheckBoxes())
    if (CWnd* control = GetDlgItem(box.id)) control->SetWindowText(checks::NameOf(box.check));

  // What an earlier fill-and-verify run left (stopped, or cut short by a crash or a pulled stick)
  // is never left there silently.
  if (const auto left = FindLeftoverFill(DriveRootOf(m_strWorkFile)))
    m_listResult.AddString(FillIn(words::LeftoverFill(), {SizeText(left->written)}));

  // The key keeps a second initialisation from registering the listener twice. The cursor is put
  // right here because it would otherwise wait for the next mouse move.
  if (m_threadEndedKey == 0)
    m_threadEndedKey = AfxAddThreadEndedListener([this] {
      UpdateBusyCursor();
      OnWorkersEnded();
    });

  // As the window grows the list takes the room; the commands stay below it, the choices above.
  if (QWidget* page = GetSafeHwnd(); page != nullptr && m_growth == nullptr) {
    m_growth = new AfxGrowth(page);
    auto follow = [this](int id, unsigned edges) {
      if (CWnd* control = GetDlgItem(id)) m_growth->Follow(control->GetSafeHwnd(), edges);
    };
    follow(IDC_PROGRESS, AfxGrowth::kRight);
    follow(IDC_PROGRESS_BAR, AfxGrowth::kRight);
    // Right and bottom alone stretch the list, while a control that follows with opposite edges
    // moves and keeps its size.
    follow(IDC_LIST_RESULT, AfxGrowth::kRight | AfxGrowth::kBottom);
    follow(IDC_BTN_DETAIL, AfxGrowth::kTop | AfxGrowth::kBottom);
    for (int id : {IDC_BTN_RUN, IDC_BTN_CANCEL})
      follow(id, AfxGrowth::kLeft | AfxGrowth::kRight | AfxGrowth::kTop | AfxGrowth::kBottom);
    m_band = new AnswerBand(page);
    m_band->SetRelayout([this] { PlaceBand(); });
    // Read before the list in the tab order, as on the page.
    if (QWidget* list = m_listResult.GetSafeHwnd()) QWidget::setTabOrder(m_band, list);
    // The growth gives the list its whole area again, so the band has to be fitted in after each
    // resize.
    m_growth->SetAfter([this] { PlaceBand(); });
  }
  return TRUE;
}

// Before OnInitDialog there is no band and the call does nothing. The layout is redone for an
// empty answer too, so the list gets back the room of a band that has gone.
void CDiskCheck::ShowAnswer(const map::Answer& answer) {
  if (!m_band) return;
  m_band->Show(answer);
  PlaceBand();
}

// The callback is stored in the band, so this has an effect only once OnInitDialog has made it.
void CDiskCheck::SetSaveReport(std::function<void()> save) {
  if (m_band) m_band->SetSaveReport(std::move(save));
}

// Starts from the area the growth gives the list and not from its present geometry, or each call
// would cut off another band's height. With the area's top at 100 and a band 40 high, the list
// starts at 143; its bottom edge stays.
void CDiskCheck::PlaceBand() {
  QWidget* list = m_listResult.GetSafeHwnd();
  if (list == nullptr || m_growth == nullptr) return;
  QRect area = m_growth->Placed(list);
  if (m_band && !m_band->isHidden()) {
    const int height = m_band->heightForWidth(area.width());
    m_band->setGeometry(area.left(), area.top(), area.width(), height);
    area.setTop(area.top() + height + 3);
  }
  list->setGeometry(area);
}

// The state is flipped from the mask and not read from the box, so each click must arrive here
// exactly once. Example with the raw checks: bit 4 makes 0x10 and greys the other side, bit 5
// makes 0x30. Clearing bit 4 leaves 0x20, which meets its restMask 0xE0, so the other side stays
// grey; clearing bit 5 leaves 0 and frees it.
void CDiskCheck::OnCheck(uint8_t bit, uint8_t restMask, const std::vector<int>& otherSide) {
  const uint8_t value = static_cast<uint8_t>(1u << bit);
  bool enable;
  if (!(m_nTestMask & value)) {
    m_nTestMask = static_cast<uint8_t>(m_nTestMask | value);
    enable = false;
  } else {
    m_nTestMask = static_cast<uint8_t>(m_nTestMask - value);
    if (m_nTestMask & restMask) return;
    enable = true;
  }
  for (int id : otherSide)
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

// The scenario tests on one side, the raw checks on the other: choosing one side greys out the
// other (and the detailed test) until nothing of it is chosen.
namespace {

// Built from the table of raw checks, so a check added there is greyed by the scenarios without a
// change here.
std::vector<int> BesideTheScenarios() {
  std::vector<int> ids = RawCheckIds();
  ids.insert(ids.begin(), IDC_BTN_DETAIL);
  return ids;
}

}  // namespace

// The mask of each scenario handler is 0x0F without its own bit: bit 0 leaves 0x0E, bit 3 leaves
// 0x07.
void CDiskCheck::OnCheckTiny() {
  OnCheck(0, 0x0E, BesideTheScenarios());
}
void CDiskCheck::OnCheckApp() {
  OnCheck(1, 0x0D, BesideTheScenarios());
}
void CDiskCheck::OnCheckCopy() {
  OnCheck(2, 0x0B, BesideTheScenarios());
}
void CDiskCheck::OnCheckMedia() {
  OnCheck(3, 0x07, BesideTheScenarios());
}
// Looks up the bit in the table and takes it out of the raw bits: for kCapacity, bit 5, 0xF0
// without 0x20 is 0xD0.
void CDiskCheck::OnRawCheck(RawCheck check) {
  for (const RawCheckBox& box : RawCheckBoxes())
    if (box.check == check)
      OnCheck(box.bit, static_cast<uint8_t>(kRawCheckBits & ~(1u << box.bit)),
              {IDC_BTN_DETAIL, IDC_CHK_TINY, IDC_CHK_APP, IDC_CHK_COPY, IDC_CHK_MEDIA});
}
void CDiskCheck::OnCheckBadBlock() {
  OnRawCheck(RawCheck::kScan);
}
void CDiskCheck::OnCheckBlackBlock() {
  OnRawCheck(RawCheck::kCapacity);
}
void CDiskCheck::OnCheckVerify() {
  OnRawCheck(RawCheck::kVerify);
}
void CDiskCheck::OnCheckReadScan() {
  OnRawCheck(RawCheck::kReadScan);
}

// The frames repeat every four ticks: tick 6 shows frame 2, "wait(|)".
void CDiskCheck::OnTimer(UINT_PTR) {
  static const char* const kSpinner[] = {"wait(-)", "wait(/)", "wait(|)", "wait(\\)"};
  if (CWnd* run = GetDlgItem(IDC_BTN_RUN)) run->SetWindowText(kSpinner[m_nTick % 4]);
  ++m_nTick;
}

void CDiskCheck::OnMouseMove(UINT, CPoint) {
  UpdateBusyCursor();
}

// Relaxed order is enough, as only the flag itself is read and no other data depends on it.
void CDiskCheck::UpdateBusyCursor() {
  QWidget* w = GetSafeHwnd();
  if (w == nullptr) return;
  if (m_bBusy.load(std::memory_order_relaxed))
    w->setCursor(Qt::WaitCursor);
  else if (w->testAttribute(Qt::WA_SetCursor))
    w->unsetCursor();
}

void CDiskCheck::SayLinkCap() {
  if (m_linkCap) m_listResult.AddString(LinkCapLine(*m_linkCap));
}

// Must come after the controls are disabled, since it enables the run button again as the stop
// button.
void CDiskCheck::OfferStop() {
  m_stopOffered = true;
  if (CWnd* run = GetDlgItem(IDC_BTN_RUN)) {
    run->SetWindowText(words::StopButton());
    run->EnableWindow(TRUE);
  }
}

// Only asks: the worker ends later, at a point of its own. A second call returns at once, so the
// line is added once.
void CDiskCheck::StopCheck() {
  if (StoppedByUser()) return;
  StopByUser();
  m_listResult.AddString(words::StoppingLine());
  if (CWnd* run = GetDlgItem(IDC_BTN_RUN)) {
    run->SetWindowText(words::StoppingButton());
    run->EnableWindow(FALSE);
  }
}

// Called when a worker ends, but acts only when none is left. A user's stop is cleared here, or it
// would still stand at the next run. m_runEnded comes last and finds the caption and the flags
// already reset.
void CDiskCheck::OnWorkersEnded() {
  if (AfxGetRunningThreadCount() > 0) return;
  if (m_stopOffered) {
    m_stopOffered = false;
    // The sweep gives 1013 back enabled but says nothing of its text.
    if (CWnd* run = GetDlgItem(IDC_BTN_RUN)) run->SetWindowText(words::RunButton());
    // The page's own stop ends with the run; one by a signal or a close holds.
    if (StoppedByUser()) {
      ForgetStopByUser();
      ClearStopRequest();
    }
  }
  if (m_runEnded) m_runEnded();
}

// Closes without a question if no stoppable run is going. If the user has already pressed stop, it
// skips the question and just waits. The stop is requested again after the wait because
// OnWorkersEnded may have cleared it meanwhile.
bool CDiskCheck::MayQuit() {
  if (!m_stopOffered || AfxGetRunningThreadCount() == 0) return true;
  if (!StoppedByUser()) {
    // A signal has asked already: no question then.
    if (StopRequested()) return true;
    if (!AskQuitDuringCheck(GetSafeHwnd())) return false;
    StopCheck();
  }
  // The window stays while the step in hand ends (and a stopped fill asks about its files).
  AfxWaitForThreadsServingEvents();
  // The program is ending: whatever would still start stops too.
  RequestStop();
  return true;
}

// The work file is deleted only after MayQuit agrees; a refused quit leaves it for the running
// test.
void CDiskCheck::OnCancelExit() {
  if (!MayQuit()) return;
  DeleteFile(m_strWorkFile);
  if (CWnd* main = AfxGetMainWnd()) main->DestroyWindow();
}

void CDiskCheck::MessageBox(const std::string& text) {
  CWnd::MessageBox(text);
}

void CDiskCheck::BeginWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
}

void CDiskCheck::EndWaitCursor() {
  if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
}

// The base class must be named: the plain name would find this method again and recurse without
// end. The same goes for KillTimer.
void CDiskCheck::SetTimer(int id, int periodMs) {
  CWnd::SetTimer(static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs));
}

void CDiskCheck::KillTimer(int id) {
  CWnd::KillTimer(static_cast<UINT_PTR>(id));
}

}  // namespace korvane::ui
