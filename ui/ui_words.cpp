// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ui_words.h"

#include <QCoreApplication>

#include "engine/i18n/tr.h"

namespace korvane::ui::words {

// Through Qt's translators once the application is made; before that (--help) through the
// engine's catalog, made from the same .ts file.
std::string Tr(const char* context, const char* source) {
  // Asked on each call, so the same function can use the engine's catalog first and Qt's
  // translators later. Callers should not keep a sentence fetched before the application was made.
  if (QCoreApplication::instance() == nullptr) return i18n::Tr(context, source);
  // Without a matching translation Qt returns the source text itself, so the Chinese source
  // doubles as the fallback.
  return QCoreApplication::translate(context, source).toStdString();
}

// The unnamed parameter is there for the call's shape only: both branches pass nullptr in its
// place, so the lookup goes by context and source alone.
std::string TrN(const char* context, const char* source, const char*, int64_t n) {
  if (QCoreApplication::instance() == nullptr) return i18n::TrN(context, source, nullptr, n);
  // Qt takes the count as an int, hence the cast. Places such as %1 are still in the returned
  // text.
  return QCoreApplication::translate(context, source, nullptr, static_cast<int>(n)).toStdString();
}

// Here and below, the literal is also the key under which the translation is found, together with
// the context "ui". Changing even one character of it cuts off the existing translations until the
// .ts file follows. It must stay a literal inside the call, since lupdate reads it from the
// source.
std::string TabDriveInfo() {
  return Tr("ui", "u盘信息");
}
std::string TabDriveTest() {
  return Tr("ui", "u盘测试");
}
std::string TabDriveMap() {
  return Tr("ui", "磁盘图");
}
std::string Copy() {
  return Tr("ui", "复制");
}

std::string LanguageMenu() {
  return Tr("ui", "Language / 语言");
}
std::string LanguageFollowDesktop() {
  return Tr("ui", "跟随桌面的语言");
}
std::string LanguageNextStart() {
  return Tr("ui", "下次启动 Korvane 时使用所选的语言。");
}

// The text makes a promise: choosing later writes nothing, keeps the recovery record and asks
// again at the next start. Code acting on the answer has to keep to it.
std::string RepairOffer() {
  return Tr("ui",
            "上次的检测被意外中断，下列 U 盘上还有数据没有恢复：%1\n\n"
            "现在恢复（可能需要输入管理员密码），还是以后再说？以后再说时什么也不写，"
            "数据留在恢复记录里，下次启动时再问。");
}
std::string RepairNow() {
  return Tr("ui", "现在恢复");
}
std::string RepairLater() {
  return Tr("ui", "以后再说");
}
std::string RepairDrive() {
  return Tr("ui", "%1（%2，%3）");
}
// A sentence of its own, because leaving %2 empty in RepairDrive would show a stray comma before
// the size.
std::string RepairDriveSizeOnly() {
  return Tr("ui", "%1（%2）");
}
std::string RepairResults() {
  return Tr("ui", "数据恢复的结果：");
}

// The adjoining literals form one string, and only the \n marks break lines in the output. The
// source itself is in two languages, so the help stays readable for more users when no translation
// is found.
std::string HelpDescription() {
  return Tr("ui",
            "测试 U 盘：驱动器信息、四种日常文件操作的速度、块大小测速、坏块和黑块检测。\n"
            "Korvane tests the USB flash drive that holds PATH (its mount point or any folder on "
            "it).\n"
            "Without PATH it tests the stick it is started from; started from anywhere else "
            "(installed, "
            "for instance) it offers the plugged-in sticks, or waits for one. It never tests the "
            "system disk.\n"
            "Qt 的选项照常可用 (Qt's own options work as usual), e.g. -platform xcb|wayland, "
            "-display :0.");
}
std::string HelpOptionHelp() {
  return Tr("ui", "显示此帮助并退出 (show this help and end)");
}
std::string HelpOptionVersion() {
  return Tr("ui", "显示版本并退出 (show the version and end)");
}
std::string HelpPath() {
  return Tr("ui",
            "要测试的 U 盘上的文件夹或挂载点 (a folder on the stick to test, or its mount point)");
}
// %1 stands twice and both places take the program's name. The closing newline is part of the
// text, as in the other command line messages.
std::string BadOption() {
  return Tr("ui", "%1: %2\n用 “%1 --help” 查看可用的选项 (see %1 --help).\n");
}
std::string OnePathOnly() {
  return Tr("ui",
            "%1: 只能给出一个路径 (one PATH only): '%2'.\n用 “%1 --help” 查看可用的选项 (see %1 "
            "--help).\n");
}
std::string NoSuchPath() {
  return Tr(
      "ui",
      "%1: 找不到 (no such file or folder) '%2': %3\n用 “%1 --help” 查看用法 (see %1 --help).\n");
}

std::string DriveName() {
  return Tr("ui", "U 盘 %1");
}
std::string DriveNameWithWhat() {
  return Tr("ui", "U 盘 %1（%2）");
}
// The text names the retry button by its label, so the two have to be changed together, in
// translations too.
std::string StickBusyTryAgain() {
  return Tr("ui",
            "U 盘正被其他程序使用，检测没有进行。\n结果列表里列出了这些程序。\n"
            "关闭它们里 U 盘上的文件后，按“重试”再检测一次。");
}
// %1 runs straight on into the sentence, so it wants a phrase like DriveName's; %2 is followed by
// a full stop and wants a clause without one.
std::string NoWorkFile() {
  return Tr("ui",
            "无法在%1的根目录里建立测试用的工作文件：%2。\n请换一个 U 盘，或者由能写入它的用户运行 "
            "Korvane。");
}
std::string DeviceNotMounted() {
  return Tr("ui", "%1 没有挂载。请先挂载它（例如在文件管理器里打开它），再启动 Korvane。");
}
std::string PathNotFound() {
  return Tr("ui", "找不到“%1”（%2）。");
}
std::string PathOnSystemDisk() {
  return Tr("ui",
            "“%1”在系统盘（%2）上。\nKorvane 只测试 U 盘，不在系统盘上做测试。请给出 U "
            "盘上的一个文件夹（例如它的"
            "挂载点），或者不带参数启动 Korvane，从插入的 U 盘中选择。");
}
std::string PathWithoutDevice() {
  return Tr("ui",
            "“%1”不在磁盘上（%2 文件系统没有磁盘设备），无法测试。请给出 U 盘上的一个文件夹。");
}
std::string ChosenOnSystemDisk() {
  return Tr("ui", "%1 在系统盘上，Korvane 不测试系统盘。");
}
std::string ChosenGone() {
  return Tr("ui", "U 盘 %1 已经不在了（可能已拔出）。");
}
// This and the next two are clauses without a full stop, to be set as the reason into a sentence
// such as NoWorkFile.
std::string MountedReadOnly() {
  return Tr("ui", "它是只读挂载的");
}
std::string DriveReadOnly() {
  return Tr("ui", "它是只读的");
}
std::string NoWritePermission() {
  return Tr("ui", "用户 %1 没有在那里写文件的权限（根目录属于 %2，权限 %3）");
}

std::string ChooserTitle() {
  return Tr("ui", "Korvane - Choose a USB Drive");
}
std::string ChooserPrompt() {
  return Tr("ui", "插着几个 U 盘，请选择要测试的一个：");
}
std::string ChooserListName() {
  return Tr("ui", "U 盘");
}
std::string ColumnLabel() {
  return Tr("ui", "卷标");
}
std::string ColumnCapacity() {
  return Tr("ui", "容量");
}
std::string ColumnFileSystem() {
  return Tr("ui", "文件系统");
}
std::string ColumnMakerModel() {
  return Tr("ui", "厂商和型号");
}
std::string ColumnMountPoint() {
  return Tr("ui", "挂载点");
}
std::string TestButton() {
  return Tr("ui", "测试");
}
std::string CancelButton() {
  return Tr("ui", "取消");
}
std::string WaitTitle() {
  return Tr("ui", "Korvane - Insert a USB Drive");
}
std::string WaitPrompt() {
  return Tr("ui", "请插入要测试的 U 盘");
}
std::string WaitNote() {
  return Tr("ui", "Korvane 不测试系统盘。插入 U 盘、桌面把它挂载后，测试会自动开始。");
}

std::string DeviceRowName() {
  return Tr("ui", "设备");
}
std::string NotADiskDevice() {
  return Tr("ui", "不是磁盘设备（%1）");
}
std::string NoVolumeLabel() {
  return Tr("ui", "（无卷标）");
}

// The colon is part of the translatable text, so a language can use its own. StationVerdictWith
// has the same source in the same context, so both share one translation and cannot be worded
// apart.
std::string NamedFact() {
  return Tr("ui", "%1：%2");
}

std::string ResultListName() {
  return Tr("ui", "测试结果");
}
// It quotes RunButton's label and the name of the fill-and-verify check; if either changes, this
// sentence has to change with it.
std::string LeftoverFill() {
  return Tr("ui",
            "u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 "
            "%1）：勾选“全盘写满校验”后按“选择测试”，"
            "可以继续或删除");
}
std::string RunButton() {
  return Tr("ui", "选择测试");
}
std::string SlowTestNote() {
  return Tr("ui", "测试过程会比较慢请耐心等候");
}
std::string DontInterruptNote() {
  return Tr("ui", "同时不要按其它按钮，避免中断....");
}
std::string StopButton() {
  return Tr("ui", "停止");
}
std::string StoppingButton() {
  return Tr("ui", "正在停止…");
}
// Tells the user why the test does not end at once: the step in hand is finished and overwritten
// data is put back before the stop takes effect.
std::string StoppingLine() {
  return Tr("ui", "正在停止：先做完手头的一步（写过的数据先恢复），然后结束");
}
std::string QuitDuringCheck() {
  return Tr("ui",
            "检测还在进行。\n"
            "现在退出，会先做完手头的一步（写过的数据先恢复）再停止检测。");
}
std::string StopAndQuit() {
  return Tr("ui", "停止检测并退出");
}
std::string KeepChecking() {
  return Tr("ui", "继续检测");
}
std::string StoppedFillQuestion() {
  return Tr("ui",
            "全盘写满校验已停止，u盘上留着已写入的 %1 填充文件。\n"
            "删除它们，还是留着下次接着做？");
}
std::string DeleteFillFiles() {
  return Tr("ui", "删除填充文件");
}
std::string KeepFillFiles() {
  return Tr("ui", "留着下次继续");
}

std::string VerifyBoxTitle() {
  return Tr("ui", "全盘写满校验");
}
// This states the order of the run: the capacity check first, then filling and reading back only
// when the capacity is genuine, and removal of the fill files last. It also promises that the
// files already on the stick are not changed.
std::string VerifyBoxFacts() {
  return Tr("ui",
            "可用空间 %1，可以写入 %2（保留 %3 给文件系统）。\n"
            "先做黑块检测；u盘没有虚标容量时，写满可用空间再全部读回校验，\n"
            "最后删除填充文件，u盘上原有的文件不会被改动。");
}
std::string VerifyAmount() {
  return Tr("ui", "测试的数据量：");
}
std::string VerifyAmountName() {
  return Tr("ui", "测试的数据量");
}
// Leaving the box unticked is not neutral: it deletes the earlier fill files and starts over,
// which is why the text says so.
std::string VerifyResume() {
  return Tr("ui", "继续上次的全盘校验（已写入 %1）？不勾选则删除上次的填充文件，重新开始");
}
std::string VerifyEstimate() {
  return Tr("ui", "预计用时%1：黑块检测%2，写入%3，读回校验%4。");
}
// It has the same four places in the same order as VerifyEstimate, so the same values fit either.
// No space follows the words before each place; a phrase like AboutSeconds's reads on directly.
std::string VerifyRoughEstimate() {
  return Tr("ui", "粗略估计用时%1：黑块检测%2，写入%3，读回校验%4。");
}
std::string VerifyBasisPastCache() {
  return Tr("ui", "试写超出了u盘的缓存：前 %1 写入 %2 MB/s，之后 %3 MB/s。");
}
// Explains why the estimate is only rough: a trial that never left the cache has not seen the
// slower speed that may follow.
std::string VerifyBasisInCache() {
  return Tr("ui",
            "试写 %1 秒一直是 %2 MB/s，没有写到u盘缓存的尽头；缓存用完后可能慢得多，"
            "所以只是粗略的估计。");
}
std::string VerifyBasisWholeTrial() {
  return Tr("ui", "试写写了这次要写的全部 %1：写入 %2 MB/s。");
}
std::string VerifyBasisHistory() {
  return Tr("ui", "写入 %1 MB/s：这个u盘上次全盘写满校验时缓存之后的速度。");
}
std::string VerifyBasisRead() {
  return Tr("ui", "读取 %1 MB/s。");
}
std::string VerifyBasisNoRead() {
  return Tr("ui", "读取速度没能测到，按写入速度估计。");
}
std::string VerifyNoEstimate() {
  return Tr("ui", "无法估计用时");
}
std::string VerifyDontPull() {
  return Tr("ui", "写满期间不要拔出u盘；可以随时停止，下次接着做。");
}
// "开始" is also StationStart's source and "取消" below is also CancelButton's, so each pair shares
// one translation.
std::string VerifyStart() {
  return Tr("ui", "开始");
}
std::string VerifyCancel() {
  return Tr("ui", "取消");
}
std::string VerifyTrialNote() {
  return Tr("ui", "正在试写几秒钟，估计用时…");
}
// Rounds down to whole units, which the word for "about" covers: 119 seconds gives 1 minute, and
// 3599 gives 59 minutes. 0 gets its own wording, so that no "0 seconds" is shown.
std::string AboutSeconds(uint64_t s) {
  if (s < 1) return Tr("ui", "不到 1 秒");
  if (s < 60) return FillIn(Tr("ui", "约 %1 秒"), {std::to_string(s)});
  if (s < 3600) return FillIn(Tr("ui", "约 %1 分钟"), {std::to_string(s / 60)});
  // 7325 seconds: 7325 / 3600 is 2 hours, the remainder 125 / 60 is 2 minutes. A full hour still
  // shows its minutes, as 1 hour 0 minutes.
  return FillIn(Tr("ui", "约 %1 小时 %2 分钟"),
                {std::to_string(s / 3600), std::to_string(s % 3600 / 60)});
}

std::string NoMapYet() {
  return Tr(
      "ui",
      "还没有磁盘图。在“u盘测试”页运行坏块检测或黑块检测，这里会随检测一格一格地画出整个u盘。");
}
std::string LegendName() {
  return Tr("ui", "图例");
}
std::string SummaryName() {
  return Tr("ui", "概要");
}
std::string AnswerName() {
  return Tr("ui", "检测结论");
}
std::string CurveName() {
  return Tr("ui", "速度曲线");
}
std::string SweepName() {
  return Tr("ui", "详细文件测试的速度");
}
std::string CurveTitle() {
  return Tr("ui", "各位置的写入和读取速度");
}
std::string CurveTitleWithEarlier() {
  return Tr("ui", "各位置的写入和读取速度（浅色：上次测试）");
}
std::string SweepTitle() {
  return Tr("ui", "详细文件测试：各种块大小");
}
// The letters after %1 and %3 are units and belong to the text; the values are filled in as bare
// numbers.
std::string SweepBarTip() {
  return Tr("ui", "%1K 的块，%2 %3k/s（%4 MB/s）");
}
std::string LargeMapTitle() {
  return Tr("ui", "Korvane Drive Map");
}
std::string SaveReport() {
  return Tr("ui", "保存报告");
}
// The form of Qt's file dialogs: ";;" parts the filters and the brackets hold the patterns. A
// translation may change the words but has to keep both, or the dialog no longer offers the two
// file types.
std::string ReportFilter() {
  return Tr("ui", "网页报告 (*.html);;JSON 数据 (*.json)");
}
std::string CloseButton() {
  return Tr("ui", "关闭");
}
std::string ReportNotSaved() {
  return Tr("ui", "报告未能保存到 %1（%2）");
}
std::string ReportSaved() {
  return Tr("ui", "报告已保存：\n%1");
}

std::string StationTitle() {
  return Tr("ui", "多盘测试");
}
std::string HelpOptionAll() {
  return Tr("ui", "同时测试插入的所有 U 盘（多盘测试窗口）。");
}
// "--all" is the option as typed, so it stays untranslated.
std::string AllWithPath() {
  return Tr("ui", "%1：--all 不能与 PATH 同时使用\n");
}
std::string StationCheckSweep() {
  return Tr("ui", "块大小测速");
}
std::string StationSweepNoFile() {
  return Tr("ui", "块大小测速没有进行：不能在 U 盘上建立测试文件");
}
std::string StationAutoStart() {
  return Tr("ui", "插入即测");
}
std::string StationTickAll() {
  return Tr("ui", "全选");
}
std::string StationStart() {
  return Tr("ui", "开始");
}
std::string StationStop() {
  return Tr("ui", "全部停止");
}
std::string StationStopOne() {
  return Tr("ui", "停止这个 U 盘");
}
std::string StationListName() {
  return Tr("ui", "插入的 U 盘");
}
std::string StationNoSticks() {
  return Tr("ui", "请插入要测试的 U 盘：每个 U 盘一行。");
}
std::string ColumnSerial() {
  return Tr("ui", "序列号");
}
std::string ColumnPort() {
  return Tr("ui", "USB 接口");
}
std::string ColumnLink() {
  return Tr("ui", "连接速度");
}
std::string ColumnProgress() {
  return Tr("ui", "进度");
}
std::string ColumnVerdict() {
  return Tr("ui", "结论");
}
// The same source as TabDriveMap, and so the same translation; a wording too long for a column
// heading would show up here as well.
std::string ColumnMap() {
  return Tr("ui", "磁盘图");
}
std::string StationDuplicateSerial() {
  return Tr("ui", "与另一个 U 盘的序列号相同（假货常共用一个序列号）");
}
// This and the three refusals after it are whole sentences rather than a shared beginning with a
// reason added, so a translation can order each one freely.
std::string StationOnSystemDisk() {
  return Tr("ui", "不能测试：这是系统盘");
}
std::string StationReadOnly() {
  return Tr("ui", "不能测试：U 盘是只读的");
}
std::string StationAlreadyTesting() {
  return Tr("ui", "不能测试：正在检测中");
}
std::string StationGone() {
  return Tr("ui", "不能测试：U 盘已拔出");
}
std::string StationWaiting() {
  return Tr("ui", "等待开始");
}
// The last % is a plain per cent sign, as no digit follows it: with 45 for %2 the text ends in
// "45%".
std::string StationRunning() {
  return Tr("ui", "%1 %2%");
}
std::string StationPassed() {
  return Tr("ui", "通过");
}
std::string StationFaults() {
  return Tr("ui", "有问题");
}
std::string StationStopped() {
  return Tr("ui", "已停止");
}
std::string StationCannotRun() {
  return Tr("ui", "未能检测");
}
std::string StationNotRestored() {
  return Tr("ui", "数据未恢复");
}
std::string StationEndUnknown() {
  return Tr("ui", "结束（状态 %1）");
}
// While the stick is away this only announces that the data will be put back;
// StationPulledRepaired says that it has been. In both, "%1%" is a place followed by a per cent
// sign, so 60 shows as "60%".
std::string StationPulled() {
  return Tr("ui", "检测中被拔出（已完成 %1%）；插回后数据会被放回原处");
}
std::string StationPulledRepaired() {
  return Tr("ui", "检测中被拔出（已完成 %1%）；数据已放回原处");
}
std::string StationVerdictWith() {
  return Tr("ui", "%1：%2");
}
std::string StationStickWindow() {
  return Tr("ui", "%1 的磁盘图");
}
std::string StationLines() {
  return Tr("ui", "检测结果");
}

}  // namespace korvane::ui::words
