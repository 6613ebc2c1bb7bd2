// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the drive, drawn with QPainter from the engine's DriveMap: the map of cells,
// its legend, the speed curve, the block-size sweep's bars and the summary above them. The same
// panel sits small on the "磁盘图" page and large in a window of its own.
#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "engine/map/drive_map.h"
#include "engine/map/picture_layout.h"

class QBoxLayout;
class QScrollArea;

namespace korvane::ui {

QColor ClassColour(map::CellClass cls);

// A widget that draws part of a map; Refresh() after the map changed.
class MapPart : public QWidget {
 public:
  MapPart(const map::DriveMap& model, QWidget* parent) : QWidget(parent), model_(model) {}
  virtual void Refresh();

 protected:
  const map::DriveMap& model_;
};

// The whole drive as a grid of cells, row by row from the top left. Hover or keyboard focus on a
// cell shows its range, speeds and findings; its accessible description is the summary.
class MapGrid : public MapPart {
  Q_OBJECT  // its class name is what assistive technology's factory knows it by

      public : MapGrid(const map::DriveMap& model, QWidget* parent);
  void Refresh() override;

  // The stretches shown and where they are, as last laid out (for tests and tooltips).
  const std::vector<map::CellView>& cells() const { return cells_; }
  QRect CellRect(std::size_t index) const;
  // The stretch under `point`, or -1.
  int CellAt(QPoint point) const;
  int focusCell() const { return focus_; }
  // Whether cells() is out of date (the grid was hidden or resized since).
  bool stale() const { return stale_; }
  QString CellText(int index) const;
  // How long the last repaint took, the longest since the start (on the clock, and in this
  // thread's processor time: a busy machine stretches the one, not the other), how many there
  // were and how many took over 8 ms. The first paint at each new size counts only in its own
  // longest.
  int64_t lastPaintNs() const { return lastPaintNs_; }
  int64_t longestPaintNs() const { return longestPaintNs_; }
  int64_t longestPaintCpuNs() const { return longestPaintCpuNs_; }
  int64_t paintCount() const { return paintCount_; }
  int64_t totalPaintNs() const { return totalPaintNs_; }
  int64_t slowPaints() const { return slowPaints_; }
  int64_t longestFreshPaintNs() const { return longestFreshPaintNs_; }

  QSize minimumSizeHint() const override { return {120, 60}; }
  QSize sizeHint() const override { return {360, 160}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void Layout();
  void MoveFocus(int index);
  void ShowCellTip(int index);

  map::Grid grid_;
  std::vector<map::CellView> cells_;
  bool stale_ = true;
  bool resized_ = true;
  int focus_ = -1;
  int64_t lastPaintNs_ = 0, longestPaintNs_ = 0, longestPaintCpuNs_ = 0;
  int64_t paintCount_ = 0, totalPaintNs_ = 0, slowPaints_ = 0, longestFreshPaintNs_ = 0;
};

// The classes' colours and bounds; `all` shows every class, else only those on the map.
class MapLegend : public MapPart {
 public:
  // Without `all`, the classes shown are those of `grid`'s cells.
  MapLegend(const map::DriveMap& model, const MapGrid* grid, bool all, QWidget* parent);
  void Refresh() override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // Where each entry goes at `width`; returns the height used.
  int Place(int width, std::vector<QRect>* swatches, std::vector<QRect>* texts) const;
  const MapGrid* grid_;
  bool all_;
  std::vector<map::CellClass> shown_;
};

// Write and read speed against position, with the real-capacity and cache edges marked.
class SpeedCurve : public MapPart {
 public:
  using MapPart::MapPart;
  QSize minimumSizeHint() const override { return {160, 70}; }
  QSize sizeHint() const override { return {360, 120}; }
  // The stick's earlier run, evenly spaced along the drive: drawn faintly behind.
  void SetEarlier(std::vector<std::pair<float, float>> curve) {
    earlier_ = std::move(curve);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

 private:
  QRect Plot() const;
  std::vector<std::pair<float, float>> earlier_;
};

// The block-size sweep's write and read speeds as pairs of bars.
class SweepBars : public MapPart {
 public:
  using MapPart::MapPart;
  QSize minimumSizeHint() const override { return {160, 70}; }
  QSize sizeHint() const override { return {360, 120}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

 private:
  QRect Plot() const;
  int BarAt(QPoint p, bool* write) const;
};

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
