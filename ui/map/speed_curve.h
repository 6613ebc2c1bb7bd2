// SPDX-License-Identifier: GPL-3.0-or-later
// The speed along the drive.
#pragma once

#include <QRect>
#include <utility>
#include <vector>

#include "ui/map/map_part.h"

namespace korvane::ui {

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

}  // namespace korvane::ui
