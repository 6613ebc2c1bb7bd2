// SPDX-License-Identifier: GPL-3.0-or-later
// What the drive map's widgets share: the classes' colours, the charts' axes and keys, and the
// base of every widget that draws part of a map.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "engine/map/drive_map.h"

class QPainter;

namespace korvane::ui {

QColor ClassColour(map::CellClass cls);

// A widget that draws part of a map; Refresh() after the map changed.
class MapPart : public QWidget {
 public:
  MapPart(const map::DriveMap& model, QWidget* parent) : QWidget(parent), model_(model) {}
  virtual void Refresh();

 protected:
  const map::DriveMap& model_;
};

// The chart colours of the two series and of the edges marked on the curve.
extern const QColor kWriteColour;
extern const QColor kReadColour;
extern const QColor kEdgeColour;

QString Q(const std::string& s);
// The charts' font: one point smaller than the widget's.
QFont SmallFont(const QWidget* w);
// Room left of a chart for its speed labels.
int SpeedAxisWidth(const QFontMetrics& fm);
// Axes with round labels, in `plot`: horizontal lines for the MB/s, the unit above.
void DrawSpeedAxis(QPainter& p, const QRect& plot, double top);
// The two series' keys, top right of `plot`, and the chart's title before them where there is
// room for it.
void DrawKeys(QPainter& p, const QRect& plot, const QString& title);

}  // namespace korvane::ui
