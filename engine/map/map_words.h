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

// ---- the answer band (answer.h); %1, %2 sizes as SizeText gives them, or a reason
const char* AnswerGenuineAll();     // %1 the drive's size
const char* AnswerGenuineClaim();   // %1 the claimed size
const char* AnswerSpotChecked();    // %1 the scan's name
const char* AnswerGenuineFilled();  // %1 what the fill wrote
const char* AnswerAllGood();        // %1 the drive's size
const char* AnswerAllReadable();    // %1 the drive's size
const char* AnswerNoFakeCheck();    // %1 the capacity check's name
const char* AnswerFake();           // %1 claimed, %2 real
const char* AnswerFakeNoSize();     // %1 claimed
const char* AnswerFakeAdvice();     // %1 real
const char* AnswerFakeNoSizeAdvice();
const char* AnswerUnreadable();  // %1 how much
const char* AnswerBad();         // %1 how much
const char* AnswerBadAdvice();
const char* AnswerNotRestored();  // %1 how much
const char* AnswerNotRestoredAdvice();
const char* AnswerStopped();
const char* AnswerStoppedAdvice();
const char* AnswerNotTested();   // %1 the reason
const char* AnswerUnfinished();  // %1 the reason
const char* AnswerNoReason();
const char* AnswerFaults();  // %1 what the check said
const char* AnswerSlow();    // %1 how much
const char* AnswerSlowAdvice();

}  // namespace korvane::map::words
