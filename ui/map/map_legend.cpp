// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/map_legend.h"

#include <QPainter>
#include <algorithm>
#include <array>

#include "ui/ui_words.h"

namespace korvane::ui {

// Draws a swatch and label for each class, flowing into as many rows as the width needs. Refresh()
// decides which classes are in shown_, and Place() computes their positions both for the size
// hints and for painting, so the height asked for matches what is drawn. A compact legend borrows
// the grid's cells, so the grid is to be refreshed first.
MapLegend::MapLegend(const map::DriveMap& model, const MapGrid* grid, bool all, QWidget* parent)
    : MapPart(model, parent), grid_(grid), all_(all) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(Q(words::LegendName()));
}

int MapLegend::Place(int width, std::vector<QRect>* swatches, std::vector<QRect>* texts) const {
  const QFontMetrics fm(SmallFont(this));
  const int h = fm.height(), box = std::max(8, h * 2 / 3), gap = fm.horizontalAdvance(' ') * 2;
  int x = 0, y = 0;
  for (map::CellClass cls : shown_) {
    const int textW = fm.horizontalAdvance(Q(map::StyleOf(cls).label));
    const int w = box + 4 + textW;
    // An entry at the start of a row stays there even if it is too wide, so no empty row arises.
    // At width 100, two entries of 60 with a gap of 6 wrap: 66 + 60 exceeds 100.
    if (x > 0 && x + w > width) {
      x = 0;
      y += h + 2;
    }
    if (swatches != nullptr) swatches->push_back(QRect(x, y + (h - box) / 2, box, box));
    if (texts != nullptr) texts->push_back(QRect(x + box + 4, y, textW, h));
    x += w + gap;
  }
  // After any entry x is above zero, so both being zero means an empty legend with no height. Two
  // rows of 15-pixel text give 17 + 17 = 34.
  return x == 0 && y == 0 ? 0 : y + h + 2;
}

int MapLegend::heightForWidth(int width) const {
  return Place(width, nullptr, nullptr);
}

QSize MapLegend::sizeHint() const {
  return {360, heightForWidth(360)};
}

QSize MapLegend::minimumSizeHint() const {
  return {100, heightForWidth(std::max(width(), 100))};
}

void MapLegend::Refresh() {
  std::vector<map::CellClass> shown;
  if (all_) {
    for (const map::ClassStyle& s : map::ClassStyles()) shown.push_back(s.cls);
  } else {
    // Only the classes on the map: the page has little room.
    std::array<bool, map::kClassCount> seen{};
    // A stale grid's cells may not match the model, so the classes are then taken from the model
    // directly, at the grid's cell limit.
    const bool drawn = grid_ != nullptr && !grid_->stale();
    for (const map::CellView& c : drawn ? grid_->cells() : model_.Cells(map::kMostGridCells))
      seen[static_cast<std::size_t>(c.cls)] = true;
    // Goes by class value, not by place on the map, so entries keep their order as cells change.
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i]) shown.push_back(static_cast<map::CellClass>(i));
  }
  if (shown != shown_) {
    shown_ = std::move(shown);
    // Other entries may wrap into another number of rows, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
  }
}

void MapLegend::paintEvent(QPaintEvent*) {
  std::vector<QRect> swatches, texts;
  Place(width(), &swatches, &texts);
  QPainter p(this);
  p.setFont(SmallFont(this));
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    p.fillRect(swatches[i], ClassColour(shown_[i]));
    p.setPen(Qt::gray);
    // A one-pixel outline extends a pixel past the rectangle's width and height, hence the
    // shrinking by one.
    p.drawRect(swatches[i].adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(texts[i], Qt::AlignLeft | Qt::AlignVCenter, Q(map::StyleOf(shown_[i]).label));
  }
}

}  // namespace korvane::ui
