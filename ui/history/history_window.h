// SPDX-License-Identifier: GPL-3.0-or-later
// The history window: every stick tested, one row each (sortable, filterable), the chosen
// stick's runs with their figures and its speed over time, export to CSV, deleting a stick's
// history.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "engine/history/history_store.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;

namespace korvane::ui {

// The sticks table over the rows as read; DisplayRole the words, kSortRole numbers where a
// column is one (sizes, counts, times), kFilterRole what the filter looks in.
class StickTableModel : public QAbstractTableModel {
 public:
  static constexpr int kSortRole = Qt::UserRole;
  static constexpr int kFilterRole = Qt::UserRole + 1;
  static constexpr int kLastRunColumn = 6;

  using QAbstractTableModel::QAbstractTableModel;
  void SetSticks(std::vector<history::StickRow> sticks);
  const history::StickRow& stick(int row) const { return sticks_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<history::StickRow> sticks_;
};

// A stick's write and read speed at each of its runs, oldest on the left.
class SpeedHistoryChart : public QWidget {
 public:
  using QWidget::QWidget;
  void SetRuns(std::vector<history::RunRecord> runs);
  QSize minimumSizeHint() const override { return {180, 110}; }
  QSize sizeHint() const override { return {320, 160}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<history::RunRecord> runs_;
};

class HistoryWindow : public QWidget {
 public:
  // Reads the sticks from the window's history (HistoryKeeper) and selects `selectKey`'s row.
  HistoryWindow(const std::string& selectKey, QWidget* parent);

  QLineEdit* filter() const { return filter_; }
  QTableView* sticksView() const { return sticks_; }
  QSortFilterProxyModel* proxy() const { return proxy_; }
  QTableWidget* runsTable() const { return runs_; }
  SpeedHistoryChart* chart() const { return chart_; }
  QLabel* status() const { return status_; }
  QLabel* notice() const { return notice_; }

  // The stick in the selected row; empty when none is selected.
  std::string SelectedKey() const;
  void Select(const std::string& key);
  // Writes every run of the sticks the filter shows to `path`; `*message` says how it went.
  bool ExportTo(const std::string& path, std::string* message);
  // Forgets the selected stick (after asking, when `ask`).
  bool DeleteSelected(bool ask);
  // Called when a stick's history was deleted (the drive page's row reads it again).
  std::function<void()> changed;

 private:
  void Reload();
  void SetStatus(const std::string& text);
  void ShowRuns();
  void OnExport();

  StickTableModel* model_;
  QSortFilterProxyModel* proxy_;
  QLineEdit* filter_;
  QTableView* sticks_;
  QTableWidget* runs_;
  SpeedHistoryChart* chart_;
  QLabel* status_;
  QLabel* notice_;  // the file was found damaged and moved aside
  QPushButton* export_;
  QPushButton* delete_;
};

// Opens the history window over `owner` (one at a time: a second call raises it).
HistoryWindow* OpenHistoryWindow(QWidget* owner, const std::string& selectKey,
                                 std::function<void()> changed);

}  // namespace korvane::ui
