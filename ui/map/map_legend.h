// SPDX-License-Identifier: GPL-3.0-or-later
// The legend under the map.
#pragma once

#include <QRect>
#include <vector>

#include "ui/map/map_grid.h"
#include "ui/map/map_part.h"

namespace korvane::ui {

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

}  // namespace korvane::ui
