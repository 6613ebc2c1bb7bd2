// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/sweep_bars.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "engine/map/map_words.h"
#include "engine/map/picture_layout.h"
#include "ui/ui_words.h"

namespace korvane::ui {

// Draws a pair of bars, write then read, for each row of the block-size sweep and names the bar
// under the pointer in a tooltip. Plot() and the equal division into slots are shared by painting
// and by BarAt(), so the two must change together. The rows are read from the model at each call
// and nothing is cached.
QRect SweepBars::Plot() const {
  const QFontMetrics fm(SmallFont(this));
  return QRect(SpeedAxisWidth(fm), fm.height() + 4, width() - SpeedAxisWidth(fm) - 8,
               height() - 2 * fm.height() - 10);
}

int SweepBars::BarAt(QPoint pt, bool* write) const {
  const auto& rows = model_.sweep();
  const QRect plot = Plot();
  // The area reaches 20 pixels below the plot, so pointing at a block-size label also finds its
  // row. On -1, *write is left as it was.
  if (rows.empty() || !plot.adjusted(0, 0, 0, 20).contains(pt)) return -1;
  const double slot = static_cast<double>(plot.width()) / static_cast<double>(rows.size());
  // With 6 rows across 300 pixels a slot is 50 wide. A point 130 pixels in falls in row 2, 30
  // pixels into the slot, past its half of 25, so it means read.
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
  // A slot of 50 has 6 pixels before the bars, 18 for each bar and 8 after. Narrow slots still get
  // bars one pixel wide.
  const double bar = std::max(1.0, slot * 0.36);
  // A negative speed is held at zero height, so no bar is drawn below the axis.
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
    // With 38 pixels needed and slots of 20, every second label is drawn: of 6 rows, those at 5, 3
    // and 1. The last row thus has a label at every width.
    if ((rows.size() - 1 - i) % static_cast<std::size_t>(std::max(1, every)) != 0) continue;
    p.setPen(Qt::darkGray);
    // x + bar is where the two bars meet, so the label is centred under the pair.
    p.drawText(QPointF(x + bar - fm.horizontalAdvance(name) / 2.0, plot.bottom() + 4 + fm.ascent()),
               name);
  }
  DrawKeys(p, plot, Q(words::SweepTitle()));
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
  // The speed is given twice, in the row's own unit and divided by 1024: 51200 appears as 51200.00
  // and 50.0. The order of the arg() calls has to match the numbered places in the text.
  QToolTip::showText(help->globalPos(),
                     Q(words::SweepBarTip())
                         .arg(r.blockBytes / 1024)
                         .arg(Q(write ? map::words::Write() : map::words::Read()))
                         .arg(kbps, 0, 'f', 2)
                         .arg(kbps / 1024, 0, 'f', 1),
                     this);
  return true;
}

}  // namespace korvane::ui
