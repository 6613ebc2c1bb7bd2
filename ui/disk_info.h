// The drive page: the test drive's facts, the maker's logo and link. Creating it creates the
// work file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/window_ops.h"
#include "ui/afx_dialog.h"

namespace korvane::ui {

// A byte count as the page shows it: "%.1f" in the largest of TB, GB, MB and KB that gives at
// least 1.0 (exact powers of 1024 in the larger unit), KB below 1 KiB.
std::string FormatSize(uint64_t bytes);

// Strictly inside: a point on any edge is outside.
bool LinkHit(const CRect& rect, CPoint point);

class CDiskInfo : public CDialog, public MessageOwner {
 public:
  CDiskInfo();
  ~CDiskInfo() override;

  using CWnd::MessageBox;
  void MessageBox(const std::string& text) override;  // the work file's failure message

  const CRect& LinkRect() const { return m_rcLink; }
  // The rows that name the drive (卷标, 文件系统, 设备) as name/value pairs, empty ones left out:
  // for the drive map's summary and report.
  std::vector<std::pair<std::string, std::string>> Facts() const;

 protected:
  BOOL OnInitDialog() override;
  void OnMouseMove(UINT nFlags, CPoint point);
  void OnLButtonDown(UINT nFlags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  void SetHandCursor(bool hand);
  CRect m_rcLink;
};

}  // namespace korvane::ui
