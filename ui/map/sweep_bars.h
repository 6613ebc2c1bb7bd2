// SPDX-License-Identifier: GPL-3.0-or-later
// The block-size sweep as bars.
#pragma once

#include <QPoint>
#include <QRect>

#include "ui/map/map_part.h"

namespace korvane::ui {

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

}  // namespace korvane::ui
