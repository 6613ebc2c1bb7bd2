// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/map_grid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Draws the drive as coloured cells and lets mouse, keyboard and assistive technology ask about
// each one. Layout() derives grid_ and cells_ from the model and the widget's size; stale_ says
// they no longer match. Resizing, or refreshing while hidden, only sets that flag, and painting,
// tooltips, keys and incoming focus lay out again before they use the cells. A refresh of a
// visible, current grid compares old and new cells to repaint little. focus_ is an index into
// cells_, or -1 while no cell has been chosen.
constexpr int kMinCellSide = 6;

// What assistive technology reads of the map: its name, the summary as its description, and
// the cell the keyboard is on as its value.
class AccessibleMapGrid : public QAccessibleWidget {
 public:
  explicit AccessibleMapGrid(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
  // The value is computed at each request, so it follows focus_; with no cell chosen it is empty.
  // Other kinds of text come from the base class.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      auto* grid = static_cast<const MapGrid*>(widget());
      return grid->focusCell() >= 0 ? grid->CellText(grid->focusCell()) : QString();
    }
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* MapGridAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("korvane::ui::MapGrid") && object != nullptr &&
      object->isWidgetType())
    return new AccessibleMapGrid(static_cast<QWidget*>(object));
  // Null tells Qt that this factory does not handle the object, so other factories get their turn.
  return nullptr;
}

}  // namespace

MapGrid::MapGrid(const map::DriveMap& model, QWidget* parent) : MapPart(model, parent) {
  // The static's initializer runs once per process, at the first grid built, however many panels
  // exist.
  static const bool installed = [] {
    QAccessible::installFactory(MapGridAccessible);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("map"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(Q(words::TabDriveMap()));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Every pixel is painted here: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapGrid::Refresh() {
  const QString description = Q(map::Summary(model_));
  if (accessibleDescription() != description) setAccessibleDescription(description);
  // A hidden grid puts the layout off until it is needed. A stale one has no valid old cells to
  // compare with, so it is repainted whole.
  if (!isVisible() || stale_) {
    stale_ = true;
    update();
    return;
  }
  // Only the cells whose colour changed are painted again: while a check runs that is a few
  // dozen a refresh, not thousands.
  const std::size_t count = grid_.cells;
  // Layout() overwrites both grid_ and cells_, so the old count and cells are set aside first.
  const std::vector<map::CellView> before = std::move(cells_);
  Layout();
  // With another count, index i stands for another stretch and place, so comparing cell by cell
  // would mean nothing. With the same count the rectangles still hold, since a resize would have
  // set stale_.
  if (grid_.cells != count || cells_.size() != before.size()) {
    update();
    return;
  }
  QRegion changed;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].cls != before[i].cls) changed += CellRect(i);
  if (!changed.isEmpty()) update(changed);
}

void MapGrid::Layout() {
  grid_ = map::FitGrid(model_.cellCount(), width(), height(), kMinCellSide, map::kMostGridCells);
  cells_ = model_.Cells(grid_.cells);
  // Keeps the focus inside a shrunken grid: with 50 cells left, focus 80 becomes 49; with none
  // left it becomes -1, meaning no cell.
  if (focus_ >= static_cast<int>(cells_.size())) focus_ = static_cast<int>(cells_.size()) - 1;
  stale_ = false;
}

void MapGrid::resizeEvent(QResizeEvent* e) {
  stale_ = true;
  // Kept apart from stale_, which a tooltip or key may clear before the next paint; the paint
  // counters still need to know that the size changed.
  resized_ = true;
  MapPart::resizeEvent(e);
}

// Cells run row by row, with the columns centred across the width. At width 130 with 12 columns of
// side 10, x0 is 5, and cell 14 (row 1, column 2) lies at (25, 10), 9 pixels square with its
// one-pixel gap left out.
QRect MapGrid::CellRect(std::size_t i) const {
  if (grid_.cols <= 0) return {};
  const int side = grid_.side;
  const int gap = side >= 5 ? 1 : 0;
  const int x0 = (width() - grid_.cols * side) / 2;
  return {x0 + static_cast<int>(i % grid_.cols) * side, static_cast<int>(i / grid_.cols) * side,
          side - gap, side - gap};
}

// The inverse of CellRect(), except that a gap pixel counts for the cell to its left or above. In
// a 130-pixel grid of 12 columns with side 10, point (30, 12) gives column 2, row 1, index 14.
int MapGrid::CellAt(QPoint p) const {
  if (grid_.cols <= 0 || grid_.side <= 0) return -1;
  const int x0 = (width() - grid_.cols * grid_.side) / 2;
  // Tested before dividing: integer division rounds toward zero, so a point just left of the grid
  // would otherwise land in column 0.
  if (p.x() < x0 || p.y() < 0) return -1;
  const int col = (p.x() - x0) / grid_.side, row = p.y() / grid_.side;
  if (col >= grid_.cols) return -1;
  const std::size_t i = static_cast<std::size_t>(row) * grid_.cols + col;
  // The last row may be only partly filled, and a point past its final cell hits nothing.
  return i < cells_.size() ? static_cast<int>(i) : -1;
}

QString MapGrid::CellText(int index) const {
  if (index < 0 || index >= static_cast<int>(cells_.size())) return {};
  return Q(map::DescribeCell(cells_[index]));
}

void MapGrid::paintEvent(QPaintEvent* e) {
  // Started before the layout, so the measured time includes it when the cells were stale.
  paints_.Start(resized_);
  resized_ = false;
  if (stale_) Layout();
  QPainter p(this);
  p.fillRect(e->rect(), palette().color(QPalette::Base));
  if (cells_.empty()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               Q(words::NoMapYet()));
  } else {
    // The rows the repainted area touches, one fill call per colour.
    const int side = std::max(1, grid_.side);
    // For side 10 and 12 columns, a repaint from y 25 to 47 touches rows 2 to 4, so cells 24 up to
    // but not including 60 are drawn. The end is capped at the number of cells.
    const std::size_t first =
        static_cast<std::size_t>(std::max(0, e->rect().top() / side)) * grid_.cols;
    const std::size_t end = std::min(
        cells_.size(), static_cast<std::size_t>(e->rect().bottom() / side + 1) * grid_.cols);
    std::array<std::vector<QRect>, map::kClassCount> byClass;
    for (std::size_t i = first; i < end; ++i)
      byClass[static_cast<std::size_t>(cells_[i].cls)].push_back(CellRect(i));
    p.setPen(Qt::NoPen);
    for (std::size_t c = 0; c < byClass.size(); ++c) {
      if (byClass[c].empty()) continue;
      p.setBrush(ClassColour(static_cast<map::CellClass>(c)));
      p.drawRects(byClass[c].data(), static_cast<int>(byClass[c].size()));
    }
    p.setBrush(Qt::NoBrush);
    if (hasFocus() && focus_ >= 0) {
      // The frame reaches outside its cell, which is why moving the focus repaints the whole
      // widget and not just two cells.
      const QRect r = CellRect(focus_).adjusted(-1, -1, 1, 1);
      p.setPen(QPen(palette().color(QPalette::Highlight), 2));
      p.drawRect(r);
    }
  }
  paints_.Stop();
}

void MapGrid::ShowCellTip(int index) {
  // Reached with -1 when an empty grid gets the focus by Tab.
  if (index < 0) return;
  const QRect r = CellRect(index);
  QToolTip::showText(mapToGlobal(r.bottomRight() + QPoint(2, 2)), CellText(index), this, r);
}

void MapGrid::MoveFocus(int index) {
  if (cells_.empty()) return;
  // Callers may pass an index beyond either end, so the keys stop there and do not wrap. Up from
  // cell 5 with 12 columns asks for -7 and gets 0.
  focus_ = std::clamp(index, 0, static_cast<int>(cells_.size()) - 1);
  update();
  ShowCellTip(focus_);
  // Sent after focus_ has changed, because a listener that answers by reading the value gets the
  // cell at focus_.
  QAccessibleValueChangeEvent changed(this, CellText(focus_));
  QAccessible::updateAccessibility(&changed);
}

bool MapGrid::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    // A tooltip can be asked for between a resize and the next paint, when the cells still have
    // their old places.
    if (stale_) Layout();
    const int i = CellAt(help->pos());
    if (i >= 0)
      QToolTip::showText(help->globalPos(), CellText(i), this, CellRect(i));
    else
      QToolTip::hideText();
    return true;
  }
  return MapPart::event(e);
}

void MapGrid::keyPressEvent(QKeyEvent* e) {
  if (stale_) Layout();
  const int cols = std::max(1, grid_.cols);
  // Without a chosen cell the keys count from 0, but Right and Down then select cell 0 itself and
  // do not step past it.
  const int at = std::max(0, focus_);
  switch (e->key()) {
    case Qt::Key_Left:
      MoveFocus(at - 1);
      break;
    case Qt::Key_Right:
      MoveFocus(focus_ < 0 ? 0 : at + 1);
      break;
    case Qt::Key_Up:
      MoveFocus(at - cols);
      break;
    case Qt::Key_Down:
      MoveFocus(focus_ < 0 ? 0 : at + cols);
      break;
    case Qt::Key_Home:
      MoveFocus(0);
      break;
    case Qt::Key_End:
      MoveFocus(static_cast<int>(cells_.size()) - 1);
      break;
    case Qt::Key_PageUp:
      // A page is a quarter of the rows, and at least one: 40 rows move by 10, while 3 rows would
      // give 0 and move by 1.
      MoveFocus(at - cols * std::max(1, grid_.rows / 4));
      break;
    case Qt::Key_PageDown:
      MoveFocus(at + cols * std::max(1, grid_.rows / 4));
      break;
    default:
      // Keys the grid has no use for go to the base class, and return skips the accept() below so
      // a parent can still handle them.
      MapPart::keyPressEvent(e);
      return;
  }
  e->accept();
}

void MapGrid::focusInEvent(QFocusEvent* e) {
  MapPart::focusInEvent(e);
  // Before the first paint cells_ is still empty, and the focus could not be put on the first
  // cell.
  if (stale_) Layout();
  if (focus_ < 0 && !cells_.empty()) focus_ = 0;
  update();
  // Only for focus that came by keyboard; a click would otherwise bring up a tip nobody asked for.
  if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)
    ShowCellTip(focus_);
}

void MapGrid::mousePressEvent(QMouseEvent* e) {
  const int i = CellAt(e->position().toPoint());
  if (i >= 0) {
    focus_ = i;
    update();
  }
  MapPart::mousePressEvent(e);
}

}  // namespace korvane::ui
