// SPDX-License-Identifier: GPL-3.0-or-later
// The main window (two tab pages) and the about box.
#pragma once

#include <QIcon>
#include <QSize>

#include "ui/layer/afx_dialog.h"
#include "ui/main/disk_check.h"
#include "ui/main/disk_info.h"
#include "ui/map/disk_map.h"

namespace korvane::ui {

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

 protected:
  BOOL OnInitDialog() override;
};

class CKorvaneDlg : public CDialog {
 public:
  CKorvaneDlg();
  ~CKorvaneDlg() override;

  // Where both pages go: the tab control's client area less 4 pixels left, right and bottom
  // and 25 at the top (fixed pixels, not scaled).
  static CRect PageRect(const CRect& tabClient);
  // Moves the pages to the page rectangle of the tab control as it is now.
  void PlacePages();
  // The window's size as the user left it last time (empty: never resized), and keeping it.
  static QSize SavedSize();
  static void SaveSize(const QSize& size);

  QIcon m_hIcon;
  CTabCtrl m_tabCtrl;
  CDiskInfo m_pageInfo;
  CDiskCheck m_pageCheck;
  CDiskMap m_pageMap;  // the third page, "磁盘图": a picture of the drive

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnTabSelChange(NMHDR* pNMHDR, LRESULT* pResult);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  // Esc and the close box: asked first while a long check runs.
  void OnCancel() override;

  DECLARE_MESSAGE_MAP()

 private:
  QSize m_startSize;  // as it opened: kept only once it differs
};

}  // namespace korvane::ui
