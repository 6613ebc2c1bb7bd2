// SPDX-License-Identifier: GPL-3.0-or-later
// The station window (many sticks at once): every plugged stick in a row of its own, the chosen
// checks run on all ticked sticks at once through one korvane-raw run (one password), each row with
// its progress, its verdict in words and colour, and a small map of the stick. Sticks plugged in
// while it is open get their rows (and, with testing on plug-in, start by themselves).
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/station/station_rows.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace korvane::ui {

class DriveWatch;
class MapGrid;

using StickLister = std::function<std::vector<StationStick>()>;

// What the batches' workers hand the window: lines posted from any thread, taken by the window
// a batch at a time (so that eight sticks reporting cost one redraw per refresh, not one a line).
class StationFeed {
 public:
  struct Item {
    int batch = -1;
    bool end = false;       // the helper of `batch` has ended
    std::string line;       // a line it printed; at the end, why it could not run (may be empty)
    int status = 0;         // at the end: the RawExit its sticks take when they did not say
    bool sweepRow = false;  // a row of the block-size sweep of `batch`: `figures`
    map::SweepRow figures;
  };
  static Item Line(int batch, std::string line) {
    return {batch, false, std::move(line), 0, {}, {}};
  }
  static Item End(int batch, int status, std::string why) {
    return {batch, true, std::move(why), status, {}, {}};
  }
  void Post(Item item);
  std::vector<Item> Take();
  void SetWake(std::function<void()> wake);
  // Stops of one stick, asked for on the interface thread, taken by the batch's worker.
  void AskStop(int batch, const raw::StopRequest& request);
  std::vector<raw::StopRequest> TakeStops(int batch);

 private:
  std::mutex mu_;
  std::vector<Item> items_;
  std::function<void()> wake_;
  std::map<int, std::vector<raw::StopRequest>> stops_;
};

// The sticks plugged in now: the offered drives with their facts.
std::vector<StationStick> StationSticksNow();

class CStationWindow : public QDialog {
 public:
  explicit CStationWindow(StickLister lister = StationSticksNow, QWidget* parent = nullptr);
  ~CStationWindow() override;

  // How often the window takes what the workers posted while they run.
  static constexpr int kRefreshMs = 100;

  StationModel& model() { return m_model; }
  QTableWidget* table() const { return m_table; }
  QCheckBox* autoStart() const { return m_auto; }
  // Lists the sticks again (the watch calls it when something changed).
  void Relist();
  // Starts the ticked rows (the start button).
  void StartTicked();
  void StopAll();
  // Stops one stick's run (its row's menu), the others go on.
  void StopRow(const std::string& key);
  // Takes what the workers posted and redraws the rows that changed.
  void TakeFeed();
  // The window with a row's full map and lines (double-click); null when the row is unknown.
  QWidget* OpenStick(const std::string& key);
  // The table row of `key`, or -1.
  int TableRow(const std::string& key) const;
  raw::CheckSet ChosenChecks() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void Start(const std::vector<std::string>& keys);
  void Rebuild();
  void ShowRow(int tableRow, const StationRow& row);
  void RecordEnded();
  void UpdateButtons();
  // The columns fitted to the table's width (see the wanted and least widths).
  void FitColumns();

  StickLister m_lister;
  StationModel m_model;
  std::shared_ptr<StationFeed> m_feed = std::make_shared<StationFeed>();
  // A box for each check of the list, in the order a run does them.
  std::vector<std::pair<RawCheck, QCheckBox*>> m_checks;
  QCheckBox* m_sweep = nullptr;
  QCheckBox* m_auto = nullptr;
  QTableWidget* m_table = nullptr;
  QLabel* m_empty = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_stop = nullptr;
  QPushButton* m_tickAll = nullptr;
  QTimer* m_refresh = nullptr;
  DriveWatch* m_watch = nullptr;
  std::vector<std::string> m_keys;          // the table's rows, in order
  std::map<std::string, uint64_t> m_shown;  // the revision each row was last drawn at
  // The stick windows, each with the map it draws (which outlives a row that went).
  struct OpenStickWindow {
    QPointer<QWidget> window;
    std::shared_ptr<map::DriveMap> map;
  };
  std::map<std::string, OpenStickWindow> m_open;
  bool m_filling = false;
  std::array<int, 9> m_wanted{}, m_least{};  // per column, in pixels
};

}  // namespace korvane::ui
