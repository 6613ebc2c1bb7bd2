// SPDX-License-Identifier: GPL-3.0-or-later
// Every sentence the window shows, by page, each once. Places for what changes are %1, %2, ...
// (filled with FillIn, or QString::arg on the Qt side), so that a translation can order them as
// its grammar wants.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::ui::words {

// A window sentence in the chosen language (context "ui" for the window's words files); TrN picks
// the plural form for n, the caller fills in the count (FillIn). The third argument is lupdate's.
std::string Tr(const char* context, const char* source);
std::string TrN(const char* context, const char* source, const char* unused, int64_t n);

// ---- the main window
std::string TabDriveInfo();  // "u盘信息"
std::string TabDriveTest();  // "u盘测试"
std::string TabDriveMap();   // "磁盘图", also the map's accessible name
std::string Copy();          // the result list's context menu

// ---- the language, in the about box
std::string LanguageMenu();           // "Language / 语言": readable whatever the language is
std::string LanguageFollowDesktop();  // the choice that follows the desktop's language
std::string LanguageNextStart();      // said after a choice

// ---- at start: pending repairs
std::string RepairOffer();  // %1: the sticks, each on a line of its own
std::string RepairNow();
std::string RepairLater();
std::string RepairDrive();          // %1 the device, %2 what it is, %3 its size
std::string RepairDriveSizeOnly();  // %1 the device, %2 its size
std::string RepairResults();        // the lines follow, each on a line of its own

// ---- the command line
std::string HelpDescription();
std::string HelpOptionHelp();
std::string HelpOptionVersion();
std::string HelpPath();
std::string BadOption();    // %1 program, %2 the parser's complaint
std::string OnePathOnly();  // %1 program, %2 the second path
std::string NoSuchPath();   // %1 program, %2 the path, %3 the reason

// ---- choosing the drive
std::string DriveName();           // %1 mount point
std::string DriveNameWithWhat();   // %1 mount point, %2 what the stick is
std::string NoWorkFile();          // %1 the drive's name, %2 why
std::string StickBusyTryAgain();   // programs hold the stick: Retry or Cancel
std::string DeviceNotMounted();    // %1 the device
std::string PathNotFound();        // %1 the path, %2 the reason
std::string PathOnSystemDisk();    // %1 the path, %2 the system disk
std::string PathWithoutDevice();   // %1 the path, %2 the file system
std::string ChosenOnSystemDisk();  // %1 mount point
std::string ChosenGone();          // %1 mount point
std::string MountedReadOnly();
std::string DriveReadOnly();
std::string NoWritePermission();  // %1 user, %2 the root folder's owner, %3 its permissions

// ---- the chooser and the waiting box
std::string ChooserTitle();
std::string ChooserPrompt();
std::string ChooserListName();
std::string ColumnLabel();
std::string ColumnCapacity();
std::string ColumnFileSystem();
std::string ColumnMakerModel();
std::string ColumnMountPoint();
std::string TestButton();
std::string CancelButton();
std::string WaitTitle();
std::string WaitPrompt();
std::string WaitNote();

// ---- the drive page
std::string DeviceRowName();
std::string NotADiskDevice();  // %1 file system
std::string NoVolumeLabel();   // the label row of a volume that has none
std::string NamedFact();       // %1 a fact's name, %2 its value: the device row's tooltip

// ---- the test page
std::string ResultListName();
std::string LeftoverFill();  // %1 how much was written
std::string RunButton();     // 1013 when no test runs
std::string SlowTestNote();  // the two lines before a raw test starts
std::string DontInterruptNote();
// 1013 while a long check runs, and once it was asked to stop; the line then
std::string StopButton();
std::string StoppingButton();
std::string StoppingLine();
// Quitting while a check runs: the question and its two answers
std::string QuitDuringCheck();
std::string StopAndQuit();
std::string KeepChecking();
// A stopped fill-and-verify's files: the question (%1 how much was written) and its two answers
std::string StoppedFillQuestion();
std::string DeleteFillFiles();
std::string KeepFillFiles();

// ---- the fill-and-verify box
std::string VerifyBoxTitle();
std::string VerifyBoxFacts();    // %1 free, %2 what can be written, %3 kept for the file system
std::string VerifyAmount();      // the amount's caption
std::string VerifyAmountName();  // and its accessible name
std::string VerifyResume();      // %1 how much the earlier run wrote
// %1 the whole time, %2 the capacity check's part, %3 writing's, %4 reading back's
std::string VerifyEstimate();
std::string VerifyRoughEstimate();
// What the estimate goes by: the trial saw the cache end (%1 its size, %2 its MB/s, %3 the MB/s
// after); the trial stayed fast (%1 seconds, %2 MB/s); the trial wrote as much as the run will;
// the stick's last fill (%1 MB/s).
std::string VerifyBasisPastCache();
std::string VerifyBasisInCache();
std::string VerifyBasisWholeTrial();  // %1 what the run writes, %2 MB/s
std::string VerifyBasisHistory();
std::string VerifyBasisRead();  // %1 MB/s
std::string VerifyBasisNoRead();
std::string VerifyNoEstimate();
std::string VerifyDontPull();
std::string VerifyStart();
std::string VerifyCancel();
std::string VerifyTrialNote();
std::string AboutSeconds(uint64_t seconds);  // "约 5 秒", "约 3 分钟", …

// ---- the drive map page and its pictures
std::string NoMapYet();
std::string LegendName();
std::string SummaryName();
std::string AnswerName();  // the answer band, for assistive technology
std::string CurveName();
std::string SweepName();
std::string CurveTitle();
// The same, when the last run's curve is drawn faintly behind.
std::string CurveTitleWithEarlier();
std::string SweepTitle();
std::string SweepBarTip();  // %1 block KiB, %2 写入/读取, %3 k/s, %4 MB/s
std::string LargeMapTitle();
std::string SaveReport();
std::string ReportFilter();
std::string CloseButton();
std::string ReportNotSaved();  // %1 file, %2 reason
std::string ReportSaved();     // %1 the files, one a line

// ---- the station window (many sticks at once)
std::string StationTitle();  // also the chooser's button and the desktop action
std::string HelpOptionAll();
std::string AllWithPath();  // %1 program
std::string StationCheckSweep();
std::string StationSweepNoFile();
std::string StationAutoStart();
std::string StationTickAll();
std::string StationStart();
std::string StationStop();
std::string StationStopOne();
std::string StationListName();
std::string StationNoSticks();
std::string ColumnSerial();
std::string ColumnPort();
std::string ColumnLink();
std::string ColumnProgress();
std::string ColumnVerdict();
std::string ColumnMap();
std::string StationDuplicateSerial();
std::string StationOnSystemDisk();
std::string StationReadOnly();
std::string StationAlreadyTesting();
std::string StationGone();
std::string StationWaiting();
std::string StationRunning();  // %1 the check, %2 per cent
std::string StationPassed();
std::string StationFaults();
std::string StationStopped();
std::string StationCannotRun();
std::string StationNotRestored();
std::string StationEndUnknown();      // %1 the status
std::string StationPulled();          // %1 per cent done
std::string StationPulledRepaired();  // %1 per cent done
std::string StationVerdictWith();     // %1 the verdict's word, %2 the check's own verdict
std::string StationStickWindow();     // %1 the stick's label
std::string StationLines();

}  // namespace korvane::ui::words
