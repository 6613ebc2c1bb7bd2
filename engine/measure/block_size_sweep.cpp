// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/block_size_sweep.h"

#include <charconv>
#include <string>

#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/measure/measure_words.h"
#include "engine/measure/sweep_listener.h"
#include "engine/measure/throughput_probe.h"
#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"

namespace korvane {

namespace {

constexpr BlockPlan kSweepRows[] = {
    {1024, 200}, {2048, 200},  {4096, 150},  {8192, 100},  {16384, 80},   {32768, 80},
    {65536, 50}, {131072, 50}, {262144, 50}, {524288, 30}, {1048576, 20},
};

void AppendInt(std::string& line, int value) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc()) line.append(buf, end);
}

std::string RowLine(int printed, const ThroughputResult& result) {
  std::string count;
  AppendInt(count, printed);
  // The probe times KiB/s; the line speaks MiB/s as every other line does.
  const std::string write = SpeedFigure(result.dWriteSpeed * 1024);
  const std::string read = SpeedFigure(result.dReadSpeed * 1024);
  return FillIn(measure_words::SweepRow(), {count, write, read});
}

}  // namespace

std::size_t SweepRowCount() {
  return std::size(kSweepRows);
}

bool SweepWorkFile(
    const std::string& workFile, bool compressed,
    const std::function<void(const std::string& line, const measure::SweepFigures& row)>& onRow) {
  ThroughputResult result;
  int printed = 1;
  for (const BlockPlan& row : kSweepRows) {
    if (StopRequested()) break;
    if (!ProbeWorkFile(workFile, compressed, row, &result)) return false;
    onRow(RowLine(printed, result), {row.nBlockSize, result.dWriteSpeed, result.dReadSpeed});
    printed *= 2;
  }
  return true;
}

unsigned SweepThreadProc(void* pParam) {
  auto* controls = static_cast<TestControls*>(pParam);
  if (controls == nullptr || controls->pPage == nullptr || controls->pList == nullptr) return 0;
  DiskCheckState* page = controls->pPage;

  ThroughputResult result;  // not reset between rows

  page->m_bBusy.store(1, std::memory_order_relaxed);
  controls->pList->AddString(measure_words::SweepRunning());
  measure::SweepListener* picture = controls->pSweep;
  if (picture != nullptr) picture->SweepBegins();

  int printed = 1;
  for (const BlockPlan& row : kSweepRows) {
    // The program is ending (its window closed, a signal): stop at this row boundary; the
    // closing steps below still run so the controls and the busy flag are left consistent.
    if (StopRequested()) break;
    RunThroughputProbe(page, &row, &result);
    controls->pList->AddString(RowLine(printed, result));
    // The bar chart gets the figures the line was printed from.
    if (picture != nullptr)
      picture->SweepRowDone({row.nBlockSize, result.dWriteSpeed, result.dReadSpeed});
    printed *= 2;
  }
  if (picture != nullptr) picture->SweepEnds();

  for (WindowOps* control :
       {controls->pBtnRun, controls->pBtnCancel, controls->pBtnDetail, controls->pChkTiny,
        controls->pChkApp, controls->pChkCopy, controls->pChkMedia, controls->pChkBadBlock,
        controls->pChkBlackBlock, controls->pChkVerify, controls->pChkReadScan}) {
    if (control != nullptr) control->EnableWindow(true);
  }
  page->m_bBusy.store(0, std::memory_order_relaxed);
  return 0;
}

}  // namespace korvane
