// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the drive, drawn with QPainter from the engine's DriveMap: the map of cells,
// its legend, the speed curve, the block-size sweep's bars and the summary above them. The same
// panel sits small on the "磁盘图" page and large in a window of its own.
#pragma once

#include "ui/map/drive_map_panel.h"
#include "ui/map/map_grid.h"
#include "ui/map/map_legend.h"
#include "ui/map/map_part.h"
#include "ui/map/speed_curve.h"
#include "ui/map/sweep_bars.h"
