// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page: the test drive's facts (which stick it is among them), the maker's logo and
// link. Creating it creates the work file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/window_ops.h"
#include "ui/layer/afx_dialog.h"

class QLabel;

namespace korvane::ui {

// What the test drive is (its block device read through udev and sysfs); nullopt when its file
// system has no block device (then `fileSystem` names the file system, tmpfs say).
std::optional<DriveFacts> TestDriveFacts(std::string* fileSystem = nullptr);

// The row "设备：": what the drive is, and on a second line the link's cap where there is one.
std::string DeviceRowText(const std::optional<DriveFacts>& facts, const std::string& fileSystem);
// The row's tooltip (and accessible description): the facts as "name：value" lines.
std::string DeviceRowDetails(const std::optional<DriveFacts>& facts);

// Puts the row's text into `row` so that it fits: without the maker's name when the whole does
// not, else with the first line cut in the middle.
void FitDeviceRow(QLabel* row, const std::optional<DriveFacts>& facts,
                  const std::string& fileSystem);

// Strictly inside: a point on any edge is outside.
bool LinkHit(const CRect& rect, CPoint point);

class CDiskInfo : public CDialog, public MessageOwner {
 public:
  CDiskInfo();
  ~CDiskInfo() override;

  using CWnd::MessageBox;
  void MessageBox(const std::string& text) override;  // the work file's failure message

  const CRect& LinkRect() const { return m_rcLink; }
  // What names the drive, as name/value pairs for the drive map's summary and report: the rows
  // 卷标 and 文件系统, then what the stick is (设备 and the rest of its facts), empty ones left
  // out. The first three are the short form.
  std::vector<std::pair<std::string, std::string>> Facts() const;

  // The stick as the system names it (none where the drive is no block device), and its file
  // system: what its history is kept under.
  const std::optional<DriveFacts>& DriveFactsNow() const { return m_facts; }
  const std::string& FileSystemName() const { return m_fileSystem; }
  // Reads the stick's passport again and shows it in the row 历史 (a warning in red); returns
  // the latest speed curve the history keeps of it.
  std::vector<std::pair<float, float>> RefreshHistory();
  const std::vector<std::pair<float, float>>& LastCurve() const { return m_lastCurve; }
  // Reads the drive's rows again (free space, size, file system, what the stick is), as after a
  // run; the work file's own space counts as available, as when the page was first shown.
  void RefreshFacts();
  void OnHistory();  // the button 历史: the history window

 protected:
  BOOL OnInitDialog() override;
  void OnMouseMove(UINT nFlags, CPoint point);
  void OnLButtonDown(UINT nFlags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  void ShowDeviceRow();
  void SetHandCursor(bool hand);
  CRect m_rcLink;
  std::optional<DriveFacts> m_facts;
  std::string m_fileSystem;
  std::vector<std::pair<float, float>> m_lastCurve;
};

}  // namespace korvane::ui
