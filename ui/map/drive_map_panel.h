// SPDX-License-Identifier: GPL-3.0-or-later
// The map's widgets put together, for the page and for the large window.
#pragma once

#include <QLabel>
#include <QWidget>

#include "engine/map/drive_map.h"
#include "ui/map/map_grid.h"
#include "ui/map/map_legend.h"
#include "ui/map/speed_curve.h"
#include "ui/map/sweep_bars.h"

class QBoxLayout;
class QScrollArea;

namespace korvane::ui {

// Everything together: the summary, the map, its legend, the curve and the bars (each chart
// only once there is something to draw). Compact: for the page; otherwise for a big window.
class DriveMapPanel : public QWidget {
 public:
  DriveMapPanel(const map::DriveMap& model, bool compact, QWidget* parent);
  void Refresh();

  MapGrid* grid() const { return grid_; }
  QLabel* summary() const { return summary_; }
  SpeedCurve* curve() const { return curve_; }
  SweepBars* bars() const { return bars_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The compact summary takes the height its text needs, up to seven lines; beyond, it scrolls.
  void FitSummary();
  const map::DriveMap& model_;
  QBoxLayout* column_ = nullptr;
  QBoxLayout* charts_ = nullptr;
  QLabel* summary_;
  QScrollArea* summaryArea_ = nullptr;
  MapGrid* grid_;
  MapLegend* legend_;
  SpeedCurve* curve_;
  SweepBars* bars_;
};

}  // namespace korvane::ui
