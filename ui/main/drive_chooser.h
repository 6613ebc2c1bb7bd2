// SPDX-License-Identifier: GPL-3.0-or-later
// The two small windows of the start when Korvane is not started from a stick: the chooser (which
// of the plugged-in sticks to test) and the waiting box (none is plugged in yet).
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "engine/drive/drive_list.h"

class QTreeWidget;
class QPushButton;

namespace korvane::ui {

using DriveLister = std::function<std::vector<OfferedDrive>()>;

// Lists the offered drives (label, size, file system, maker and model, mount point) and keeps the
// list current while it is open. Accepted with a drive chosen; rejected by 取消, Esc or its close
// box.
class CDriveChooser : public QDialog {
 public:
  CDriveChooser(DriveLister lister, std::vector<OfferedDrive> drives, QWidget* parent = nullptr);
  // The drive chosen (valid once accepted).
  const OfferedDrive& Chosen() const { return m_chosen; }
  int RowCount() const;
  // What exec() returns when 多盘测试 was pressed (shown while several sticks are offered).
  static constexpr int kStationChosen = 2;
  QPushButton* stationButton() const { return m_station; }

  void accept() override;

 private:
  void Refresh();
  void Fill();
  DriveLister m_lister;
  std::vector<OfferedDrive> m_drives;
  OfferedDrive m_chosen;
  QTreeWidget* m_list = nullptr;
  QPushButton* m_test = nullptr;
  QPushButton* m_station = nullptr;
  QTimer m_timer;
};

// "请插入要测试的 U 盘", until a drive is offered (accepted) or 取消 is pressed (rejected).
class CWaitForDrive : public QDialog {
 public:
  explicit CWaitForDrive(DriveLister lister, QWidget* parent = nullptr);
  // What was offered when the box ended.
  const std::vector<OfferedDrive>& Drives() const { return m_drives; }

 private:
  void Poll();
  DriveLister m_lister;
  std::vector<OfferedDrive> m_drives;
  QTimer m_timer;
};

// How often the two windows ask for the offered drives again.
inline constexpr int kDrivePollMs = 1000;

}  // namespace korvane::ui
