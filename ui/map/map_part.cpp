// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/map_part.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine/map/map_words.h"
#include "engine/map/picture_layout.h"

namespace korvane::ui {

// Holds the colours, fonts and painting helpers that the map's widgets share, and the default
// refresh, a plain repaint. The helpers keep no state and measure text with the painter's current
// font, so a chart sets its font before calling them. A chart leaves SpeedAxisWidth() free at its
// left, and DrawSpeedAxis() writes its labels into that margin.
const QColor kWriteColour(0x1f, 0x6f, 0xb4);
const QColor kReadColour(0xe8, 0x77, 0x0e);
const QColor kEdgeColour(0xb0, 0x00, 0x6e);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QFont SmallFont(const QWidget* w) {
  QFont f = w->font();
  // A 9-point font becomes 8. A font sized in pixels reports -1 point, so it too ends at the floor
  // of 6.
  f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
  return f;
}

namespace {

QString Number(double v) {
  return QString::number(v, 'f', v < 10 ? 1 : 0);
}

}  // namespace

// Axes with round labels, in `plot`: horizontal lines for the MB/s, the unit above.
void DrawSpeedAxis(QPainter& p, const QRect& plot, double top) {
  const QFontMetrics fm = p.fontMetrics();
  for (double t : map::AxisTicks(top, 4)) {
    // The top must be above zero, as it divides here. With a top of 100 and a plot 200 high, the
    // tick at 25 lies 50 pixels above the bottom.
    const int y = plot.bottom() - static_cast<int>(std::lround(plot.height() * t / top));
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(Qt::darkGray);
    const QString label = Number(t);
    // Right-aligned to end 4 pixels before the plot; half the ascent lowers the baseline so the
    // digits centre on their line.
    p.drawText(plot.left() - 4 - fm.horizontalAdvance(label), y + fm.ascent() / 2, label);
  }
  p.setPen(Qt::darkGray);
  p.drawText(2, fm.ascent(), QStringLiteral("MiB/s"));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
}

// The two series' keys, top right of `plot`, and the chart's title before them where there is
// room for it.
void DrawKeys(QPainter& p, const QRect& plot, const QString& title) {
  const QFontMetrics fm = p.fontMetrics();
  // The 24 for each key is the 14 and 10 pixels stepped over in the loop below.
  const int keysWidth =
      fm.horizontalAdvance(Q(std::string(map::words::Write()) + map::words::Read())) + 2 * 24;
  if (plot.width() > keysWidth + fm.horizontalAdvance(title) + 16) {
    p.setPen(Qt::black);
    p.drawText(plot.left() + 4, fm.ascent(), title);
  }
  // Works leftward from the right edge, so the first key in the list ends up rightmost.
  int x = plot.right();
  const std::pair<QColor, QString> keys[] = {{kReadColour, Q(map::words::Read())},
                                             {kWriteColour, Q(map::words::Write())}};
  for (const auto& [colour, text] : keys) {
    x -= fm.horizontalAdvance(text);
    p.setPen(Qt::black);
    p.drawText(x, fm.ascent(), text);
    x -= 14;
    p.fillRect(QRect(x, fm.ascent() / 2, 10, 4), colour);
    x -= 10;
  }
}

int SpeedAxisWidth(const QFontMetrics& fm) {
  // Room for five digits whatever the scale, so the plot does not shift sideways when the speeds
  // grow.
  return fm.horizontalAdvance(QStringLiteral("10000")) + 8;
}

QColor ClassColour(map::CellClass cls) {
  return QColor::fromRgb(map::StyleOf(cls).rgb);
}

void MapPart::Refresh() {
  update();
}

}  // namespace korvane::ui
