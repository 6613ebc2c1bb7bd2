// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drive_map_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "ui/afx_app.h"
#include "ui/history_words.h"

namespace korvane::ui {

namespace {

const QColor kWriteColour(0x1f, 0x6f, 0xb4);
const QColor kReadColour(0xe8, 0x77, 0x0e);
const QColor kEdgeColour(0xb0, 0x00, 0x6e);
constexpr int kMinCellSide = 6;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// One point smaller than the widget's font but at least 6: 9 becomes 8, and a font sized in
// pixels, which reports -1, becomes 6. Measuring and painting both go through here, so the room
// reserved for labels fits the text drawn.
QFont SmallFont(const QWidget* w) {
  QFont f = w->font();
  f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
  return f;
}

// One decimal below 10, none from there on: 2.5 stays "2.5", 40.2 becomes "40".
QString Number(double v) {
  return QString::number(v, 'f', v < 10 ? 1 : 0);
}

// Axes with round labels, in `plot`: horizontal lines for the MB/s, the unit above.
void DrawSpeedAxis(QPainter& p, const QRect& plot, double top) {
  // `top` is divided by and must be above zero. A value sits at its share of the plot's height
  // above the bottom line: with a height of 100 and a top of 40, the line for 10 is 25 pixels up.
  // Labels end 4 pixels left of the plot, in the room SpeedAxisWidth reserves.
  const QFontMetrics fm = p.fontMetrics();
  for (double t : map::AxisTicks(top, 4)) {
    const int y = plot.bottom() - static_cast<int>(std::lround(plot.height() * t / top));
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(Qt::darkGray);
    const QString label = Number(t);
    p.drawText(plot.left() - 4 - fm.horizontalAdvance(label), y + fm.ascent() / 2, label);
  }
  p.setPen(Qt::darkGray);
  p.drawText(2, fm.ascent(), QStringLiteral("MB/s"));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
}

// The two series' keys, top right of `plot`, and the chart's title before them where there is
// room for it.
void DrawKeys(QPainter& p, const QRect& plot, const QString& title) {
  const QFontMetrics fm = p.fontMetrics();
  // Each key takes 24 pixels besides its word: 14 for the swatch and its space, 10 before the next
  // key. The loop below steps by the same numbers.
  const int keysWidth = fm.horizontalAdvance(QStringLiteral("写入读取")) + 2 * 24;
  if (plot.width() > keysWidth + fm.horizontalAdvance(title) + 16) {
    p.setPen(Qt::black);
    p.drawText(plot.left() + 4, fm.ascent(), title);
  }
  // Laid out from right to left, so the first entry of the list ends up rightmost.
  int x = plot.right();
  const std::pair<QColor, QString> keys[] = {{kReadColour, QStringLiteral("读取")},
                                             {kWriteColour, QStringLiteral("写入")}};
  for (const auto& [colour, text] : keys) {
    x -= fm.horizontalAdvance(text);
    p.setPen(Qt::black);
    p.drawText(x, fm.ascent(), text);
    x -= 14;
    p.fillRect(QRect(x, fm.ascent() / 2, 10, 4), colour);
    x -= 10;
  }
}

// Processor time of the calling thread alone. Set beside the wall clock, it tells a paint that
// worked long from one that was kept waiting.
int64_t ThreadCpuNs() {
  struct timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int SpeedAxisWidth(const QFontMetrics& fm) {
  return fm.horizontalAdvance(QStringLiteral("10000")) + 8;
}

// What assistive technology reads of the map: its name, the summary as its description, and
// the cell the keyboard is on as its value.
class AccessibleMapGrid : public QAccessibleWidget {
 public:
  // The factory below makes this for map grids only, which is what lets text() cast the widget
  // without a check.
  explicit AccessibleMapGrid(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      auto* grid = static_cast<const MapGrid*>(widget());
      return grid->focusCell() >= 0 ? grid->CellText(grid->focusCell()) : QString();
    }
    return QAccessibleWidget::text(t);
  }
};

// The name must match the class name in Qt's meta-object, namespace included; after a rename the
// grid would silently fall back to Qt's plain interface. Null lets Qt go on looking for other
// classes.
QAccessibleInterface* MapGridAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("korvane::ui::MapGrid") && object != nullptr &&
      object->isWidgetType())
    return new AccessibleMapGrid(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

QColor ClassColour(map::CellClass cls) {
  return QColor::fromRgb(map::StyleOf(cls).rgb);
}

// For the parts with nothing to compare: update() only schedules a paint, so several refreshes in
// a row fold into one.
void MapPart::Refresh() {
  update();
}

// ---- the grid ----

MapGrid::MapGrid(const map::DriveMap& model, QWidget* parent) : MapPart(model, parent) {
  // The static's initialiser runs once per process, when the first grid is made, and so before a
  // grid can be asked for its accessible interface.
  static const bool installed = [] {
    QAccessible::installFactory(MapGridAccessible);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("map"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("磁盘图"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Every pixel is painted here: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Brings the grid up to date with the model at the least cost: a hidden grid is only marked stale
// and laid out when it is next painted, a visible one is compared cell by cell with what it showed
// before.
void MapGrid::Refresh() {
  const QString description = Q(map::Summary(model_));
  if (accessibleDescription() != description) setAccessibleDescription(description);
  // A grid that is already stale has no layout that matches the screen, so there is nothing sound
  // to compare with; the next paint lays it out whole.
  if (!isVisible() || stale_) {
    stale_ = true;
    update();
    return;
  }
  // Only the cells whose colour changed are painted again: while a check runs that is a few
  // dozen a refresh, not thousands.
  const std::size_t count = grid_.cells;
  // The old cells are moved out for the comparison, which leaves cells_ without usable content
  // until Layout fills it again; nothing may read it in between.
  const std::vector<map::CellView> before = std::move(cells_);
  Layout();
  // With another number of cells the rectangles may have moved, so a comparison by index would
  // mean nothing.
  if (grid_.cells != count || cells_.size() != before.size()) {
    update();
    return;
  }
  QRegion changed;
  // The class alone decides the colour. A cell whose other facts changed needs no paint, since its
  // tip is worded from cells_ when asked for.
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].cls != before[i].cls) changed += CellRect(i);
  if (!changed.isEmpty()) update(changed);
}

// Sets grid_ and cells_ together; the drawing and hit-testing code relies on the two matching. The
// focused cell is pulled back into range: with 3 cells left, 5 becomes 2, and with none it becomes
// -1, which stands for no cell.
void MapGrid::Layout() {
  grid_ = map::FitGrid(model_.cellCount(), width(), height(), kMinCellSide, map::kMostGridCells);
  cells_ = model_.Cells(grid_.cells);
  if (focus_ >= static_cast<int>(cells_.size())) focus_ = static_cast<int>(cells_.size()) - 1;
  stale_ = false;
}

// Two flags because they are cleared apart: stale_ by whoever lays out first, resized_ by the next
// paint, which uses it to sort its timing.
void MapGrid::resizeEvent(QResizeEvent* e) {
  stale_ = true;
  resized_ = true;
  MapPart::resizeEvent(e);
}

// Cells run row by row from the top, centred across the width. With a width of 100, 12 columns and
// a side of 8, x0 is 2; cell 14 is column 2 of row 1, so it starts at (18, 8) and is 7 by 7, one
// pixel being left as the gap.
QRect MapGrid::CellRect(std::size_t i) const {
  if (grid_.cols <= 0) return {};
  const int side = grid_.side;
  const int gap = side >= 5 ? 1 : 0;
  const int x0 = (width() - grid_.cols * side) / 2;
  return {x0 + static_cast<int>(i % grid_.cols) * side, static_cast<int>(i / grid_.cols) * side,
          side - gap, side - gap};
}

// The reverse of CellRect, except that a gap counts as part of the cell before it. In the same
// example the point (20, 10) gives column 18 / 8 = 2 and row 1, again cell 14.
int MapGrid::CellAt(QPoint p) const {
  if (grid_.cols <= 0 || grid_.side <= 0) return -1;
  const int x0 = (width() - grid_.cols * grid_.side) / 2;
  // Tested before dividing: integer division rounds toward zero, so a point just left of the grid
  // would otherwise count as column 0.
  if (p.x() < x0 || p.y() < 0) return -1;
  const int col = (p.x() - x0) / grid_.side, row = p.y() / grid_.side;
  if (col >= grid_.cols) return -1;
  const std::size_t i = static_cast<std::size_t>(row) * grid_.cols + col;
  // The last row may be only partly filled; its empty places are no cell.
  return i < cells_.size() ? static_cast<int>(i) : -1;
}

// One wording for the mouse's tip, the keyboard's tip and the accessible value. The index belongs
// to the latest layout; one out of range gives an empty text.
QString MapGrid::CellText(int index) const {
  if (index < 0 || index >= static_cast<int>(cells_.size())) return {};
  return Q(map::DescribeCell(cells_[index]));
}

void MapGrid::paintEvent(QPaintEvent* e) {
  QElapsedTimer clock;
  clock.start();
  const int64_t cpuStart = ThreadCpuNs();
  const bool fresh = resized_;
  resized_ = false;
  // Layout is put off until here, so many refreshes or resizes between two paints cost one layout.
  if (stale_) Layout();
  QPainter p(this);
  // The widget promises to paint every pixel, so the margins and the gaps between cells must be
  // filled too.
  p.fillRect(e->rect(), palette().color(QPalette::Base));
  if (cells_.empty()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("还没有磁盘图。在“u盘测试”页运行坏块检测或黑块检测，"
                              "这里会随检测一格一格地画出整个u盘。"));
  } else {
    // The rows the repainted area touches, one fill call per colour.
    const int side = std::max(1, grid_.side);
    // Whole rows are taken, from the one holding the area's top to the one holding its bottom.
    // With a side of 8 and an area from y 20 to 35, these are rows 2 to 4: `first` is 2 * cols and
    // `end` is 5 * cols, or the number of cells if that is less.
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
    // Drawn after all cells because the frame reaches beyond its own cell, and the neighbours
    // would paint over it.
    if (hasFocus() && focus_ >= 0) {
      const QRect r = CellRect(focus_).adjusted(-1, -1, 1, 1);
      p.setPen(QPen(palette().color(QPalette::Highlight), 2));
      p.drawRect(r);
    }
  }
  lastPaintNs_ = clock.nsecsElapsed();
  ++paintCount_;
  totalPaintNs_ += lastPaintNs_;
  // The first paint at a new size also pays for the window's new pixel buffer (the kernel hands
  // its pages over on first touch): timed apart from the repaints that follow the checks.
  if (fresh) {
    longestFreshPaintNs_ = std::max(longestFreshPaintNs_, lastPaintNs_);
    return;
  }
  // Only repaints at an unchanged size get here. The processor time is kept beside the wall time,
  // and a paint of more than 8 ms counts as slow.
  longestPaintNs_ = std::max(longestPaintNs_, lastPaintNs_);
  longestPaintCpuNs_ = std::max(longestPaintCpuNs_, ThreadCpuNs() - cpuStart);
  if (lastPaintNs_ > 8'000'000) ++slowPaints_;
}

void MapGrid::ShowCellTip(int index) {
  if (index < 0) return;
  const QRect r = CellRect(index);
  // The cell's rectangle goes along so that Qt hides the tip once the mouse leaves that cell.
  QToolTip::showText(mapToGlobal(r.bottomRight() + QPoint(2, 2)), CellText(index), this, r);
}

// Clamps whatever it is given, so the key handler need not check the edges: with 300 cells in 40
// columns, Up from 5 asks for -35 and lands on 0, Down from 290 asks for 330 and lands on 299.
void MapGrid::MoveFocus(int index) {
  if (cells_.empty()) return;
  focus_ = std::clamp(index, 0, static_cast<int>(cells_.size()) - 1);
  // A full repaint, since the frame around the previous cell has to go as well.
  update();
  ShowCellTip(focus_);
  // Tells assistive technology of the new value, in the same words AccessibleMapGrid returns when
  // it is asked.
  QAccessibleValueChangeEvent changed(this, CellText(focus_));
  QAccessible::updateAccessibility(&changed);
}

bool MapGrid::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    // The pointer is matched against grid_, which must fit the current size first.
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
  // With no cell focused, 0 stands in for the position. Right and Down test for that case
  // themselves, as they would otherwise skip the first cell.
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
      // A page is a quarter of the rows, at least one: 10 rows of 42.
      MoveFocus(at - cols * std::max(1, grid_.rows / 4));
      break;
    case Qt::Key_PageDown:
      MoveFocus(at + cols * std::max(1, grid_.rows / 4));
      break;
    default:
      MapPart::keyPressEvent(e);
      // Returns before accept(), so a key the grid has no use for can still reach the parent.
      return;
  }
  e->accept();
}

void MapGrid::focusInEvent(QFocusEvent* e) {
  MapPart::focusInEvent(e);
  if (stale_) Layout();
  // The first focus lands on cell 0, so the keyboard has a visible place to start from. An empty
  // map keeps -1, which ShowCellTip ignores.
  if (focus_ < 0 && !cells_.empty()) focus_ = 0;
  update();
  // Only for arrival by keyboard; a mouse user gets tips from hovering.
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

// ---- the legend ----

MapLegend::MapLegend(const map::DriveMap& model, const MapGrid* grid, bool all, QWidget* parent)
    : MapPart(model, parent), grid_(grid), all_(all) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth(), and a legend that wraps to more
  // rows would be cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(QStringLiteral("图例"));
}

// Walks the entries once for both measuring and painting, so the height reported always fits what
// is drawn. Either list may be null when only the height is wanted.
int MapLegend::Place(int width, std::vector<QRect>* swatches, std::vector<QRect>* texts) const {
  const QFontMetrics fm(SmallFont(this));
  const int h = fm.height(), box = std::max(8, h * 2 / 3), gap = fm.horizontalAdvance(' ') * 2;
  int x = 0, y = 0;
  for (map::CellClass cls : shown_) {
    const int textW = fm.horizontalAdvance(Q(map::StyleOf(cls).label));
    const int w = box + 4 + textW;
    // An entry that does not fit starts a new row, unless it is first in its row: one wider than
    // the widget stays there instead of leaving an empty row above. With a width of 100, entries
    // of 50 and a gap of 10, the second would end at 110 and wraps.
    if (x > 0 && x + w > width) {
      x = 0;
      y += h + 2;
    }
    if (swatches != nullptr) swatches->push_back(QRect(x, y + (h - box) / 2, box, box));
    if (texts != nullptr) texts->push_back(QRect(x + box + 4, y, textW, h));
    x += w + gap;
  }
  // Each entry moves x on, so both are still 0 only when nothing was placed, and an empty legend
  // takes no height. Two rows of text 12 high give 14 + 12 + 2 = 28.
  return x == 0 && y == 0 ? 0 : y + h + 2;
}

int MapLegend::heightForWidth(int width) const {
  return Place(width, nullptr, nullptr);
}

QSize MapLegend::sizeHint() const {
  return {360, heightForWidth(360)};
}

QSize MapLegend::minimumSizeHint() const {
  // Measured at the present width, so the least height follows the number of rows the legend wraps
  // to now.
  return {100, heightForWidth(std::max(width(), 100))};
}

void MapLegend::Refresh() {
  std::vector<map::CellClass> shown;
  if (all_) {
    for (const map::ClassStyle& s : map::ClassStyles()) shown.push_back(s.cls);
  } else {
    // Only the classes on the map: the page has little room.
    std::array<bool, map::kClassCount> seen{};
    // Cells the grid has just laid out are used again; a stale grid holds old ones, so the model
    // is asked instead. This is why the panel refreshes the grid before the legend.
    const bool drawn = grid_ != nullptr && !grid_->stale();
    for (const map::CellView& c : drawn ? grid_->cells() : model_.Cells(map::kMostGridCells))
      seen[static_cast<std::size_t>(c.cls)] = true;
    // Collected in the order of the enumeration, not of appearance on the map, so entries keep
    // their order and the comparison below sees only real changes.
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i]) shown.push_back(static_cast<map::CellClass>(i));
  }
  if (shown != shown_) {
    shown_ = std::move(shown);
    // The number of rows may differ now, so the layout has to ask for the height again. Doing this
    // only on a change spares a new layout at every refresh.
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
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle at the right and
    // bottom; taking that off keeps it on the swatch.
    p.drawRect(swatches[i].adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(texts[i], Qt::AlignLeft | Qt::AlignVCenter, Q(map::StyleOf(shown_[i]).label));
  }
}

// ---- the speed curve ----

QRect SpeedCurve::Plot() const {
  // Leaves room for the speed labels at the left, the keys above and the positions below. With
  // text 14 high in a widget of 100, the plot starts at 18 and is 62 high, which leaves 20
  // beneath. Painting and tips both use it, so a tip matches the curve under the pointer.
  const QFontMetrics fm(SmallFont(this));
  return QRect(SpeedAxisWidth(fm), fm.height() + 4, width() - SpeedAxisWidth(fm) - 8,
               height() - 2 * fm.height() - 10);
}

void SpeedCurve::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(SmallFont(this));
  // Comes before the early return because the panel marks this widget as opaque: an empty chart
  // must still cover its area.
  p.fillRect(rect(), palette().color(QPalette::Base));
  const QRect plot = Plot();
  if (!model_.HasSpeeds() || plot.width() < 20 || plot.height() < 10) return;
  // At most one point for every two pixels and no more than the model has cells: a plot 400 wide
  // gets up to 200 points. The tips ask for the same number, so they describe the steps drawn.
  const auto points = model_.Curve(std::min<std::size_t>(model_.cellCount(), plot.width() / 2));
  double most = 0;
  for (const map::SpeedPoint& s : points) most = std::max({most, s.writeMBps, s.readMBps});
  // The earlier run counts toward the top as well, so both runs share one scale and neither leaves
  // the plot.
  for (const auto& [w, r] : earlier_) most = std::max({most, double{w}, double{r}});
  const double top = map::NiceCeil(most);
  DrawSpeedAxis(p, plot, top);
  const double bytes = static_cast<double>(model_.deviceBytes());
  auto X = [&](double offset) { return plot.left() + plot.width() * offset / bytes; };
  auto Y = [&](double v) { return plot.bottom() - plot.height() * v / top; };
  const QFontMetrics fm = p.fontMetrics();
  // About one tick per 70 pixels, at least two, so that the labels have room: a width of 350 asks
  // for 5.
  for (uint64_t t : map::PositionTicks(model_.deviceBytes(), std::max(2, plot.width() / 70))) {
    const double x = X(static_cast<double>(t));
    p.setPen(Qt::darkGray);
    p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
    const QString label = Q(map::PositionLabel(t));
    p.drawText(QPointF(x - fm.horizontalAdvance(label) / 2.0, plot.bottom() + 4 + fm.ascent()),
               label);
  }
  p.setRenderHint(QPainter::Antialiasing);
  for (const map::EdgeMark& e : model_.edges()) {
    const double x = X(static_cast<double>(e.offset));
    p.setPen(QPen(kEdgeColour, 1.5, Qt::DashLine));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.setPen(kEdgeColour);
    const QString label =
        Q(std::string(map::EdgeName(e.kind)) + " " + map::PositionLabel(e.offset));
    // A label that would run past the right edge goes to the left of its line instead.
    const double tx = x + 3 + fm.horizontalAdvance(label) > plot.right()
                          ? x - 3 - fm.horizontalAdvance(label)
                          : x + 3;
    // The end of the cache is labelled one line lower, so its words do not cover those of another
    // mark close by.
    p.drawText(
        QPointF(tx, plot.top() + fm.ascent() + (e.kind == EdgeKind::kCacheEnd ? fm.height() : 0)),
        label);
  }
  // The earlier run first, faint, so this run's lines stay on top.
  for (int write = 1; write >= 0 && !earlier_.empty(); --write) {
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < earlier_.size(); ++i) {
      const double v = write ? earlier_[i].first : earlier_[i].second;
      // The earlier run has speeds but no offsets, so its values are spread evenly, each in the
      // middle of its share: four values over 200 pixels lie at 25, 75, 125 and 175.
      const QPointF at(plot.left() + plot.width() * (i + 0.5) / earlier_.size(), Y(v));
      if (v > 0 && open) path.lineTo(at);
      if (v > 0 && !open) path.moveTo(at);
      open = v > 0;
    }
    QColor faint = write ? kWriteColour : kReadColour;
    faint.setAlpha(70);
    p.setPen(QPen(faint, 2.0));
    p.drawPath(path);
  }
  for (int write = 1; write >= 0; --write) {
    QPainterPath path;
    bool open = false;
    for (const map::SpeedPoint& s : points) {
      const double v = write ? s.writeMBps : s.readMBps;
      // Zero means no speed was measured there. The line is broken, not drawn down to the axis,
      // and starts afresh at the next measured point.
      if (v <= 0) {
        open = false;
        continue;
      }
      const QPointF at(X(static_cast<double>(s.offset) + static_cast<double>(s.length) / 2), Y(v));
      if (open)
        path.lineTo(at);
      else
        path.moveTo(at);
      open = true;
    }
    p.setPen(QPen(write ? kWriteColour : kReadColour, 1.4));
    p.drawPath(path);
  }
  // Switched off again so that the keys' small swatches get sharp edges.
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawKeys(p, plot,
           earlier_.empty() ? QStringLiteral("各位置的写入和读取速度")
                            : QStringLiteral("各位置的写入和读取速度（%1）")
                                  .arg(QString::fromUtf8(history_words::kEarlierCurve)));
}

bool SpeedCurve::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return MapPart::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  const QRect plot = Plot();
  if (!model_.HasSpeeds() || !plot.contains(help->pos())) {
    QToolTip::hideText();
    return true;
  }
  const auto points = model_.Curve(std::min<std::size_t>(model_.cellCount(), plot.width() / 2));
  // The reverse of X in paintEvent: a pointer halfway across stands for the offset at half the
  // device's size.
  const double at = static_cast<double>(help->pos().x() - plot.left()) / plot.width() *
                    static_cast<double>(model_.deviceBytes());
  for (const map::SpeedPoint& s : points) {
    // The end is exclusive, so an offset on the border of two points belongs to the later one
    // only.
    if (at < static_cast<double>(s.offset) || at >= static_cast<double>(s.offset + s.length))
      continue;
    std::string text = map::Extent(s.offset, s.length);
    if (s.writeMBps > 0) text += "\n写入 " + map::Speed(s.writeMBps);
    if (s.readMBps > 0) text += "\n读取 " + map::Speed(s.readMBps);
    if (s.writeMBps <= 0 && s.readMBps <= 0) text += "\n未测速";
    QToolTip::showText(help->globalPos(), Q(text), this);
    return true;
  }
  QToolTip::hideText();
  return true;
}

// ---- the sweep's bars ----

QRect SweepBars::Plot() const {
  const QFontMetrics fm(SmallFont(this));
  return QRect(SpeedAxisWidth(fm), fm.height() + 4, width() - SpeedAxisWidth(fm) - 8,
               height() - 2 * fm.height() - 10);
}

// Finds the row whose slot holds the point, and which half of it: left for writing, right for
// reading. With 10 rows over 300 pixels a slot is 30 wide; 100 pixels in is row 3 with 10 left
// over, less than 15, so the write bar. `write` is set only on a hit.
int SweepBars::BarAt(QPoint pt, bool* write) const {
  const auto& rows = model_.sweep();
  const QRect plot = Plot();
  // The area reaches 20 pixels below the plot, so pointing at a block size's label works too.
  if (rows.empty() || !plot.adjusted(0, 0, 0, 20).contains(pt)) return -1;
  const double slot = static_cast<double>(plot.width()) / static_cast<double>(rows.size());
  const int i = static_cast<int>((pt.x() - plot.left()) / slot);
  if (i < 0 || i >= static_cast<int>(rows.size())) return -1;
  *write = (pt.x() - plot.left() - slot * i) < slot / 2;
  return i;
}

void SweepBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(SmallFont(this));
  p.fillRect(rect(), palette().color(QPalette::Base));
  const auto& rows = model_.sweep();
  const QRect plot = Plot();
  if (rows.empty() || plot.width() < 20 || plot.height() < 10) return;
  double most = 0;
  for (const map::SweepRow& r : rows)
    most = std::max({most, r.writeKBps / 1024, r.readKBps / 1024});
  const double top = map::NiceCeil(most);
  DrawSpeedAxis(p, plot, top);
  const QFontMetrics fm = p.fontMetrics();
  const double slot = static_cast<double>(plot.width()) / static_cast<double>(rows.size());
  // A slot is split into 12% margin, two bars of 36% each and 16% of space. For 30 pixels that is
  // 3.6, twice 10.8 and 4.8. The least width of one pixel keeps the bars visible in a narrow plot.
  const double bar = std::max(1.0, slot * 0.36);
  // The rows are in KB/s and the axis in MB/s, hence the 1024. A negative speed gives no bar
  // instead of one below the axis.
  auto H = [&](double kbps) { return plot.height() * std::max(0.0, kbps / 1024) / top; };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double x = plot.left() + slot * static_cast<double>(i) + slot * 0.12;
    p.fillRect(QRectF(x, plot.bottom() - H(rows[i].writeKBps), bar, H(rows[i].writeKBps)),
               kWriteColour);
    p.fillRect(QRectF(x + bar, plot.bottom() - H(rows[i].readKBps), bar, H(rows[i].readKBps)),
               kReadColour);
    const QString name = QString::number(rows[i].blockBytes / 1024) + QStringLiteral("K");
    // Where the labels would touch, every second or third one, counted from the last.
    const int every = static_cast<int>(
        std::ceil((fm.horizontalAdvance(QStringLiteral("1024K")) + 4) / std::max(1.0, slot)));
    // With 40 pixels needed per label and slots of 30, `every` is 2; of ten rows, 9, 7, 5, 3 and 1
    // are labelled. The largest index keeps its label whatever the width.
    if ((rows.size() - 1 - i) % static_cast<std::size_t>(std::max(1, every)) != 0) continue;
    p.setPen(Qt::darkGray);
    p.drawText(QPointF(x + bar - fm.horizontalAdvance(name) / 2.0, plot.bottom() + 4 + fm.ascent()),
               name);
  }
  DrawKeys(p, plot, QStringLiteral("详细文件测试：各种块大小"));
}

bool SweepBars::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return MapPart::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  bool write = true;
  const int i = BarAt(help->pos(), &write);
  if (i < 0) {
    QToolTip::hideText();
    return true;
  }
  const map::SweepRow& r = model_.sweep()[i];
  const double kbps = write ? r.writeKBps : r.readKBps;
  QToolTip::showText(help->globalPos(),
                     QStringLiteral("%1K 的块，%2 %3k/s（%4 MB/s）")
                         .arg(r.blockBytes / 1024)
                         .arg(write ? QStringLiteral("写入") : QStringLiteral("读取"))
                         .arg(kbps, 0, 'f', 2)
                         .arg(kbps / 1024, 0, 'f', 1),
                     this);
  return true;
}

// ---- the panel ----

DriveMapPanel::DriveMapPanel(const map::DriveMap& model, bool compact, QWidget* parent)
    : QWidget(parent), model_(model) {
  // Set before the children are made, so they take it over, and the heights worked out from font()
  // below fit their text.
  setFont(AfxDialogFont());
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setWordWrap(true);
  // The summary is shown as it stands; nothing in it can be taken for markup.
  summary_->setTextFormat(Qt::PlainText);
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setAccessibleName(QStringLiteral("概要"));
  grid_ = new MapGrid(model, this);
  // Made after the grid because it reads the grid's cells. The compact form lists only the classes
  // on the map, the full one lists them all.
  legend_ = new MapLegend(model, grid_, !compact, this);
  curve_ = new SpeedCurve(model, this);
  curve_->setObjectName(QStringLiteral("curve"));
  curve_->setAttribute(Qt::WA_OpaquePaintEvent);
  curve_->setAccessibleName(QStringLiteral("速度曲线"));
  bars_ = new SweepBars(model, this);
  bars_->setObjectName(QStringLiteral("sweep"));
  bars_->setAttribute(Qt::WA_OpaquePaintEvent);
  bars_->setAccessibleName(QStringLiteral("详细文件测试的速度"));

  auto* column = new QVBoxLayout(this);
  column_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? 4 : 8);
  if (compact) {
    // The page is small: the summary scrolls where it is long, the charts stay low.
    summaryArea_ = new QScrollArea(this);
    summaryArea_->setWidget(summary_);
    summaryArea_->setWidgetResizable(true);
    summaryArea_->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area out of the Tab order, so the keyboard goes to the grid.
    summaryArea_->setFocusPolicy(Qt::NoFocus);
    summaryArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(summaryArea_);
    column->addWidget(grid_, 1);
    column->addWidget(legend_);
    // Side by side; the one there is nothing for yet gives its room to the other.
    auto* charts = new QHBoxLayout;
    charts->setSpacing(6);
    charts->addWidget(curve_, 3);
    charts->addWidget(bars_, 2);
    charts_ = charts;
    curve_->setFixedHeight(QFontMetrics(font()).lineSpacing() * 6);
    bars_->setFixedHeight(QFontMetrics(font()).lineSpacing() * 6);
    column->addLayout(charts);
  } else {
    column->addWidget(summary_);
    column->addWidget(grid_, 3);
    column->addWidget(legend_);
    auto* charts = new QHBoxLayout;
    charts->setSpacing(12);
    charts->addWidget(curve_, 3);
    charts->addWidget(bars_, 2);
    charts_ = charts;
    column->addLayout(charts, 2);
  }
  // Comes last because it touches each child and the layouts.
  Refresh();
}

void DriveMapPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FitSummary();
}

// Gives the compact summary the height its wrapped text needs, within two to seven lines; beyond
// that it scrolls. With lines of 16 and 50 needed it gets 54, and never less than 32 or more than
// 116. The full form has no scroll area and is left to its layout.
void DriveMapPanel::FitSummary() {
  if (summaryArea_ == nullptr) return;
  const int line = QFontMetrics(font()).lineSpacing();
  const int needed = summary_->heightForWidth(std::max(1, width() - 4));
  summaryArea_->setFixedHeight(std::clamp(needed + 4, 2 * line, 7 * line + 4));
}

void DriveMapPanel::Refresh() {
  const QString text = Q(map::Summary(model_));
  // An unchanged text is not set again, so a selection the user is making in it is left alone.
  if (summary_->text() != text) summary_->setText(text);
  grid_->Refresh();
  legend_->Refresh();
  // Hidden charts give up their room. The stretch below asks isVisibleTo(this), not isVisible(),
  // because the latter is false for every child while the panel itself is not shown.
  curve_->setVisible(model_.HasSpeeds());
  bars_->setVisible(!model_.sweep().empty());
  // Charts not drawn yet leave their room to the map.
  if (summaryArea_ == nullptr)
    column_->setStretchFactor(charts_,
                              curve_->isVisibleTo(this) || bars_->isVisibleTo(this) ? 2 : 0);
  curve_->Refresh();
  bars_->Refresh();
  // After the text is set, since a longer summary may need more lines.
  FitSummary();
}

}  // namespace korvane::ui
