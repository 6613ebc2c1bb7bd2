// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the drive map and its report: every sentence the picture, its summary and the
// report's HTML show, each once. Places for what changes are %1, %2, ... (FillIn).
// CheckName, VerdictName, EdgeName, DescribeCell and Summary (drive_map.h) are made here too.
#pragma once

#include <cstdint>

#include "engine/map/drive_map.h"

namespace korvane::map::words {

// The legend's name of each class, with the MB/s bounds where there are any.
const char* ClassLabel(CellClass cls);

const char* Write();        // "写入": the charts' keys
const char* Read();         // "读取"
const char* WriteSpeed();   // "写入 %1": %1 a speed
const char* ReadSpeed();    // "读取 %1"
const char* NotMeasured();  // a stretch with no timed transfer

// ---- the report's pictures
const char* MapPictureTitle();  // %1 the summary
const char* CurvePictureTitle();
const char* SweepPictureTitle();
const char* SweepBarWrite();  // %1 block size ("64K"), %2 MiB/s
const char* SweepBarRead();

// ---- the report's page
const char* ReportTitle();  // %1 the date
const char* ReportHeading();
const char* ReportDevice();  // %1 human size, %2 bytes
const char* HeadingSummary();
const char* HeadingDrive();
const char* HeadingMap();
const char* MapExplained();
const char* HeadingCurve();
const char* HeadingSweep();
const char* ColumnBlockSize();
const char* ColumnWriteKs();
const char* ColumnReadKs();
const char* HeadingLines();
const char* LinesOmitted(int64_t lines);  // %1 how many
const char* CellTableTitle();
const char* ColumnStart();
const char* ColumnLength();
const char* ColumnWriteMBps();
const char* ColumnReadMBps();
const char* ColumnFound();

}  // namespace korvane::map::words
