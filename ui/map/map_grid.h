// SPDX-License-Identifier: GPL-3.0-or-later
// The whole drive as a grid of cells.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

#include "engine/map/picture_layout.h"
#include "ui/map/map_part.h"
#include "ui/map/paint_counters.h"

namespace korvane::ui {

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
  int64_t lastPaintNs() const { return paints_.lastPaintNs(); }
  int64_t longestPaintNs() const { return paints_.longestPaintNs(); }
  int64_t longestPaintCpuNs() const { return paints_.longestPaintCpuNs(); }
  int64_t paintCount() const { return paints_.paintCount(); }
  int64_t totalPaintNs() const { return paints_.totalPaintNs(); }
  int64_t slowPaints() const { return paints_.slowPaints(); }
  int64_t longestFreshPaintNs() const { return paints_.longestFreshPaintNs(); }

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
  PaintCounters paints_;
};

}  // namespace korvane::ui
