// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/speed_curve.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

#include "engine/i18n/tr.h"
#include "engine/map/map_words.h"
#include "engine/map/picture_layout.h"
#include "ui/ui_words.h"

namespace korvane::ui {

// Draws write and read speed against position on the drive and answers tooltips with the stretch
// under the pointer. Plot() gives both the same area, and both ask the model for the same number
// of points, so a tip describes a stretch as it was drawn. No points are kept between calls; only
// the earlier run's values are stored. Painting goes from back to front: axes, edges, the earlier
// run, this run, then the keys.
QRect SpeedCurve::Plot() const {
  const QFontMetrics fm(SmallFont(this));
  // One text line is left above for title and keys and one below for positions. At height 120 with
  // a 14-pixel font, the plot starts at 18, is 82 high and leaves 20 beneath.
  return QRect(SpeedAxisWidth(fm), fm.height() + 4, width() - SpeedAxisWidth(fm) - 8,
               height() - 2 * fm.height() - 10);
}

void SpeedCurve::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(SmallFont(this));
  p.fillRect(rect(), palette().color(QPalette::Base));
  const QRect plot = Plot();
  // The background is already filled by now, as an opaque widget must do even when there is no
  // curve to draw.
  if (!model_.HasSpeeds() || plot.width() < 20 || plot.height() < 10) return;
  // At most one point for every two pixels: a plot 300 wide asks for no more than 150, and never
  // more than the map has cells.
  const auto points = model_.Curve(std::min<std::size_t>(model_.cellCount(), plot.width() / 2));
  double most = 0;
  for (const map::SpeedPoint& s : points) most = std::max({most, s.writeMBps, s.readMBps});
  // The earlier run counts toward the scale too, or a faster one would be drawn above the plot.
  for (const auto& [w, r] : earlier_) most = std::max({most, double{w}, double{r}});
  const double top = map::NiceCeil(most);
  DrawSpeedAxis(p, plot, top);
  const double bytes = static_cast<double>(model_.deviceBytes());
  // Maps bytes to pixels in proportion: on a plot 320 wide, an offset a quarter of the way along
  // the drive lies 80 pixels from the left.
  auto X = [&](double offset) { return plot.left() + plot.width() * offset / bytes; };
  auto Y = [&](double v) { return plot.bottom() - plot.height() * v / top; };
  const QFontMetrics fm = p.fontMetrics();
  // Asks for about one tick per 70 pixels and at least two, so 350 pixels give 5 and the labels
  // have room.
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
    // The label goes right of its line unless it would pass the plot's edge. With x at 290, a
    // label 60 wide and the edge at 340, 353 is too far, so it starts at 227.
    const double tx = x + 3 + fm.horizontalAdvance(label) > plot.right()
                          ? x - 3 - fm.horizontalAdvance(label)
                          : x + 3;
    // The cache edge's label sits one line lower, so it does not cover another edge's label close
    // by.
    p.drawText(
        QPointF(tx, plot.top() + fm.ascent() + (e.kind == EdgeKind::kCacheEnd ? fm.height() : 0)),
        label);
  }
  // The earlier run first, faint, so this run's lines stay on top.
  for (int write = 1; write >= 0 && !earlier_.empty(); --write) {
    QPainterPath path;
    // Tells whether the previous value was drawn. A value of zero breaks the line, and the next
    // positive one starts a new piece.
    bool open = false;
    for (std::size_t i = 0; i < earlier_.size(); ++i) {
      const double v = write ? earlier_[i].first : earlier_[i].second;
      // These values carry no offsets, so each is placed in the middle of an equal share: four
      // values across 200 pixels lie at 25, 75, 125 and 175.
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
  // Write goes first and read second, so read lies on top where the two cross.
  for (int write = 1; write >= 0; --write) {
    QPainterPath path;
    bool open = false;
    for (const map::SpeedPoint& s : points) {
      const double v = write ? s.writeMBps : s.readMBps;
      // Zero means that nothing was measured there, so the line is left open and does not drop to
      // the bottom.
      if (v <= 0) {
        open = false;
        continue;
      }
      // Placed at the middle of the stretch, since the speed belongs to its whole length.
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
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawKeys(p, plot, Q(earlier_.empty() ? words::CurveTitle() : words::CurveTitleWithEarlier()));
}

bool SpeedCurve::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return MapPart::event(e);
  auto* help = static_cast<QHelpEvent*>(e);
  const QRect plot = Plot();
  // An empty plot contains no point, so the division by its width below is not reached with zero.
  if (!model_.HasSpeeds() || !plot.contains(help->pos())) {
    QToolTip::hideText();
    return true;
  }
  const auto points = model_.Curve(std::min<std::size_t>(model_.cellCount(), plot.width() / 2));
  // The reverse of the mapping used in painting: 80 pixels into a plot 320 wide is a quarter of
  // the device's bytes.
  const double at = static_cast<double>(help->pos().x() - plot.left()) / plot.width() *
                    static_cast<double>(model_.deviceBytes());
  for (const map::SpeedPoint& s : points) {
    // The end is exclusive, so a position on a boundary belongs to the following stretch alone.
    if (at < static_cast<double>(s.offset) || at >= static_cast<double>(s.offset + s.length))
      continue;
    std::string text = map::Extent(s.offset, s.length);
    if (s.writeMBps > 0) text += "\n" + FillIn(map::words::WriteSpeed(), {map::Speed(s.writeMBps)});
    if (s.readMBps > 0) text += "\n" + FillIn(map::words::ReadSpeed(), {map::Speed(s.readMBps)});
    if (s.writeMBps <= 0 && s.readMBps <= 0) text += std::string("\n") + map::words::NotMeasured();
    QToolTip::showText(help->globalPos(), Q(text), this);
    return true;
  }
  QToolTip::hideText();
  return true;
}

}  // namespace korvane::ui
