// SPDX-License-Identifier: GPL-3.0-or-later
// The test page's state that the engine and the worker threads share with the page, and the
// process-wide record of control pointers through which the workers reach the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/drive/device_identity.h"
#include "engine/window_ops.h"

namespace korvane {

namespace measure {
class SweepListener;
}
namespace map {
class MapFeed;
}

// The engine's view of the test page. The Qt page (CDiskCheck) derives from it.
class DiskCheckState : public MessageOwner {
 public:
  uint8_t m_nTestMask = 0;
  std::string m_strWorkFile;
  int32_t m_nTick = 0;
  int32_t m_bCompressed = 0;
  // The link holds the drive back (a USB 3 stick on a USB 2 port): said before speed tests and in
  // a slow verdict. Set by the page's initialisation.
  std::optional<LinkCap> m_linkCap;
  // Written by a worker, read by the interface thread's mouse handler: atomic, relaxed.
  std::atomic<int32_t> m_bBusy{0};

  virtual WindowOps& ResultList() = 0;  // m_listResult
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  virtual void SetTimer(int id, int periodMs) = 0;
  virtual void KillTimer(int id) = 0;
};

struct TestControls {
  WindowOps* pList = nullptr;                // list box 1012
  WindowOps* pBtnRun = nullptr;              // button 1013
  DiskCheckState* pPage = nullptr;           // the page
  WindowOps* pProgress = nullptr;            // static 1020
  WindowOps* pBtnCancel = nullptr;           // button 1014
  WindowOps* pChkApp = nullptr;              // check box 1007
  WindowOps* pChkCopy = nullptr;             // check box 1008
  WindowOps* pChkMedia = nullptr;            // check box 1009
  WindowOps* pChkBadBlock = nullptr;         // check box 1010
  WindowOps* pChkBlackBlock = nullptr;       // check box 1011
  WindowOps* pChkTiny = nullptr;             // check box 1006
  WindowOps* pBtnDetail = nullptr;           // button 1015
  WindowOps* pChkVerify = nullptr;           // check box 1016, the fill-and-verify check
  WindowOps* pChkReadScan = nullptr;         // check box 1027, the read-only scan
  map::MapFeed* pMap = nullptr;              // the drive-map page's inbox (null: no picture)
  measure::SweepListener* pSweep = nullptr;  // the same inbox, as the sweep knows it
  WindowOps* pProgressBar = nullptr;         // progress bar 1026 (null: none)
};

// The one instance, filled once by the page's initialisation before any worker starts.
extern TestControls theTestControls;

}  // namespace korvane
